/*
 * Lays out and paints the charts' axes: a plot rectangle inset for labels, round tick spacings
 * chosen from the pixels one label needs, and heights taken either from the raw scale or from a
 * given value span. It draws grey grid lines, labels and dashed red limit lines with the caller's
 * QPainter.
 */
#include "view/chart_axes.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace velmar::view {

namespace {
// Steps of a time axis, in seconds.
constexpr std::array<std::int64_t, 17> TimeSteps = {1,       5,         10,        30,         60,        5 * 60,
                                                    10 * 60, 30 * 60,   3600,      3 * 3600,   6 * 3600,  12 * 3600,
                                                    86400,   2 * 86400, 7 * 86400, 14 * 86400, 28 * 86400};
}  // namespace

QRectF plotRect(const QRectF& area, const QFontMetricsF& metrics) {
  // Room on the left for a four-digit label and below for a line of time labels; the right edge
  // keeps half a time label, so one centred on it is not cut.
  const double left = metrics.horizontalAdvance(QStringLiteral("1270"));
  return area.adjusted(left, metrics.height() / 2, -metrics.horizontalAdvance(QStringLiteral("00:00")) / 2,
                       -metrics.height() * 1.6);
}

std::int64_t timeAxisStep(double secondsPerPixel, double labelWidth) {
  // The first table step at least one label wide wins: at 2 s per pixel and 40 px labels, 60 s
  // spans 30 px and 300 s spans 150 px, so the step is 300 s.
  std::int64_t step = TimeSteps.back();
  for (const std::int64_t candidate : TimeSteps)
    if (double(candidate) / secondsPerPixel >= labelWidth) {
      step = candidate;
      break;
    }
  while (double(step) / secondsPerPixel < labelWidth) step *= 2;  // recordings of years
  return step;
}

double roundStep(double least) {
  // Smallest 1, 2 or 5 times a power of ten not below least, so 0.37 gives 0.5; least is held at
  // 1e-9 so that log10 stays finite.
  const double power = std::pow(10.0, std::floor(std::log10(std::max(least, 1e-9))));
  for (const double factor : {1.0, 2.0, 5.0, 10.0})
    if (factor * power >= least) return factor * power;
  return 10 * power;
}

double yOf(const QRectF& plot, double raw) { return plot.bottom() - raw / MaxValue * plot.height(); }

double yOf(const QRectF& plot, const ValueSpan& span, double value) {
  return plot.bottom() - (value - span.low) / span.size() * plot.height();
}

namespace {

// Ticks at round values from `low` to `high`, in the axis' unit, each at the height `heightOf` gives.
template <typename HeightOf>
void drawValueTicks(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics, bool scaled, double low,
                    double high, HeightOf heightOf) {
  // Aims for about 2.5 line heights between ticks: a span of 32 on a 320 px plot with 16 px lines
  // asks for 4, rounded to 5; the height is held at 1 to avoid dividing by zero.
  double step = roundStep((high - low) * 2.5 * metrics.height() / std::max(plot.height(), 1.0));
  if (!scaled) step = std::max(step, 1.0);  // raw values are whole numbers
  // Starts at the first multiple of step at or above low; the small tolerance keeps high itself
  // despite rounding in the sums.
  for (double value = std::ceil(low / step) * step; value <= high + step * 1e-9; value += step) {
    const double y = heightOf(value);
    painter.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 0));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(QPen(Qt::black, 0));
    // 'g' with a few digits: 4.8999999999 is told as 4,9.
    const QString label = scaled ? QLocale(QLocale::German).toString(value, 'g', 6) : QString::number(value);
    painter.drawText(QRectF(0, y - metrics.height() / 2, plot.left() - metrics.averageCharWidth(), metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, label);
  }
}

void drawLimitLine(QPainter& painter, const QRectF& plot, double y) {
  painter.setPen(QPen(QColor(0xC0, 0x00, 0x00), 1.5, Qt::DashLine));
  painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
}

}  // namespace

void drawValueAxis(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics,
                   const std::optional<Quantity>& quantity) {
  // Ticks run over the whole span in the quantity's units and are placed through rawOf on the raw
  // scale; without scaling the values are raw already.
  const ValueSpan whole = wholeSpan(quantity);
  const bool scaled = scales(quantity);
  drawValueTicks(painter, plot, metrics, scaled, whole.low, whole.high,
                 [&](double value) { return yOf(plot, scaled ? quantity->rawOf(value) : value); });
}

void drawValueAxis(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics,
                   const std::optional<Quantity>& quantity, const ValueSpan& span) {
  drawValueTicks(painter, plot, metrics, scales(quantity), span.low, span.high,
                 [&](double value) { return yOf(plot, span, value); });
}

void drawLimits(QPainter& painter, const QRectF& plot, const std::optional<Quantity>& quantity) {
  for (const double limit : axisLimits(quantity)) drawLimitLine(painter, plot, yOf(plot, quantity->rawOf(limit)));
}

void drawLimits(QPainter& painter, const QRectF& plot, const std::optional<Quantity>& quantity, const ValueSpan& span) {
  for (const double limit : axisLimits(quantity)) drawLimitLine(painter, plot, yOf(plot, span, limit));
}

// A grey grid line over the whole height, a short black mark below the plot and its label centred
// under it.
void drawTick(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics, double x, const QString& label) {
  painter.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 0));
  painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
  painter.setPen(QPen(Qt::black, 0));
  painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + metrics.height() / 3));
  const double width = metrics.horizontalAdvance(label);
  painter.drawText(QRectF(x - width / 2, plot.bottom() + metrics.height() / 3, width + 1, metrics.height()),
                   Qt::AlignCenter, label);
}

}  // namespace velmar::view
