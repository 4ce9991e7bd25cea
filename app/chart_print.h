#pragma once
#include <QImage>
#include <QPagedPaintDevice>
#include <QString>

namespace velmar {

// One page: the heading (the current file, then the date) and the chart
// below it across the page's width, its pixels kept sharp. False when the
// printer cannot be started.
bool printChart(QPagedPaintDevice& printer, const QImage& chart, const QString& title, const QString& date);

}  // namespace velmar
