/*
 * Prints one page: the title in bold 14 point, the date below it in 11 point, and the chart scaled
 * into the space left, keeping its aspect ratio.
 */
#include "app/chart_print.h"

#include <QPainter>

namespace velmar {

bool printChart(QPagedPaintDevice& printer, const QImage& chart, const QString& title, const QString& date) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRect page = painter.viewport();

  QFont heading = painter.font();
  heading.setPointSizeF(14);
  heading.setBold(true);
  painter.setFont(heading);
  const int lineHeight = painter.fontMetrics().height();
  painter.drawText(QRect(page.left(), page.top(), page.width(), lineHeight), Qt::AlignLeft, title);
  heading.setBold(false);
  heading.setPointSizeF(11);
  painter.setFont(heading);
  painter.drawText(QRect(page.left(), page.top() + lineHeight, page.width(), lineHeight), Qt::AlignLeft, date);

  // The chart starts three heading-line heights down, which leaves one blank line below the date.
  const int top = page.top() + 3 * lineHeight;
  QSize size = chart.size().scaled(page.width(), page.height() - 3 * lineHeight, Qt::KeepAspectRatio);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRect(QPoint(page.left(), top), size), chart);
  return painter.end();
}

}  // namespace velmar
