#pragma once
// What the charts of a recording and of a series share: raw values 0..127
// upright with an axis in the user's unit, the limits as dashed lines, ticks
// along the bottom, and the steps a time axis may take.

#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>

#include <array>
#include <cstdint>
#include <optional>

#include "core/quantity.h"

namespace velmar::view {

constexpr int MaxValue = 127;

// Steps of a time axis, in seconds.
constexpr std::array<std::int64_t, 17> TimeSteps = {1,       5,         10,        30,         60,        5 * 60,
                                                    10 * 60, 30 * 60,   3600,      3 * 3600,   6 * 3600,  12 * 3600,
                                                    86400,   2 * 86400, 7 * 86400, 14 * 86400, 28 * 86400};

// 1, 2, 5 times a power of ten, at least `least`.
double roundStep(double least);
// The height of a raw value in `plot`.
double yOf(const QRectF& plot, double raw);
// Round values of the axis' own unit: raw values, or the quantity's.
void drawValueAxis(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics,
                   const std::optional<Quantity>& quantity);
// The limits as dashed lines, so that they show without colour too.
void drawLimits(QPainter& painter, const QRectF& plot, const std::optional<Quantity>& quantity);
void drawTick(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics, double x, const QString& label);

}  // namespace velmar::view
