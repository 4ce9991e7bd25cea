#pragma once
// The flash chart: one pixel column per sample from x = 20, bars rising from
// the base line 20 pixels above the bottom, a black line and a
// "weekday/hh:mm" label at every sample that follows a complete time stamp,
// and a grid every 20 pixels with its heights on the left.

#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

#include "flash/sample_stream.h"

namespace velmar::chart {

constexpr int Width = 481;
constexpr int Height = 160;
constexpr int FirstColumn = 20;
constexpr int BaseLineAbove = 20;  // base line y = H - 20
constexpr int GridSpacing = 20;
// Shown when the start lies past the end: the last 100 bytes before the
// erased run (0xFF) that ends the file, if it ends in one.
constexpr int TailBytes = 100;
constexpr QRgb BarColor = qRgb(0x01, 0xA9, 0x0A);  // also the measurement bar and the view's samples
constexpr QRgb LineColor = qRgb(0, 0, 0);

// 481×160 logical pixels; more of its own for a screen of higher density.
QImage blankImage(double devicePixelRatio = 1);

// Redraws the whole image from a flash stream (seekable), starting `offset`
// bytes in; with no stream (no working file) the image stays blank. The
// geometry is in logical pixels, whatever the image's devicePixelRatio.
// Returns the sample drawn in each column, from x = 20 on.
std::vector<Sample> drawFlashChart(QImage& image, QIODevice* flash, std::int64_t offset, std::int32_t minValue,
                                   const QFont& font);

}  // namespace velmar::chart
