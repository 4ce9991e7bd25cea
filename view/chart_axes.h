#pragma once
// What the charts of a recording and of a series share: raw values 0..127
// upright with an axis in the user's unit, the limits as dashed lines, ticks
// along the bottom, and the step of a time axis.

#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>

#include <cstdint>
#include <optional>

#include "core/quantity.h"
#include "view/value_span.h"

namespace velmar::view {

constexpr int MaxValue = 127;
// What lies beyond a limit, in every chart and in the live value.
constexpr QRgb BeyondLimitColor = qRgb(0xD0, 0x10, 0x10);

// The part of `area` a chart is drawn in, without the axes' labels.
QRectF plotRect(const QRectF& area, const QFontMetricsF& metrics);

// The smallest of the time steps (doubled beyond the largest) whose labels,
// `labelWidth` wide, do not overlap.
std::int64_t timeAxisStep(double secondsPerPixel, double labelWidth);

// 1, 2, 5 times a power of ten, at least `least`.
double roundStep(double least);
// The height of a raw value in `plot`, on the axis of all raw values.
double yOf(const QRectF& plot, double raw);
// The height of a value in the axis' unit, on an axis spanning `span`.
double yOf(const QRectF& plot, const ValueSpan& span, double value);
// Round values of the axis' own unit: raw values, or the quantity's; over
// all raw values, or over `span`.
void drawValueAxis(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics,
                   const std::optional<Quantity>& quantity);
void drawValueAxis(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics,
                   const std::optional<Quantity>& quantity, const ValueSpan& span);
// The limits as dashed lines, so that they show without colour too. Drawn
// before the data, which they must never hide.
void drawLimits(QPainter& painter, const QRectF& plot, const std::optional<Quantity>& quantity);
void drawLimits(QPainter& painter, const QRectF& plot, const std::optional<Quantity>& quantity, const ValueSpan& span);
void drawTick(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics, double x, const QString& label);

}  // namespace velmar::view
