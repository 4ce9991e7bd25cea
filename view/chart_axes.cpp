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
  const double left = metrics.horizontalAdvance(QStringLiteral("1270"));
  return area.adjusted(left, metrics.height() / 2, -metrics.horizontalAdvance(QStringLiteral("00:00")) / 2,
                       -metrics.height() * 1.6);
}

std::int64_t timeAxisStep(double secondsPerPixel, double labelWidth) {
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
  const double power = std::pow(10.0, std::floor(std::log10(std::max(least, 1e-9))));
  for (const double factor : {1.0, 2.0, 5.0, 10.0})
    if (factor * power >= least) return factor * power;
  return 10 * power;
}

double yOf(const QRectF& plot, double raw) { return plot.bottom() - raw / MaxValue * plot.height(); }

void drawValueAxis(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics,
                   const std::optional<Quantity>& quantity) {
  const bool scaled = quantity && quantity->value1 != quantity->value2;
  const double low = scaled ? std::min(quantity->valueOf(0), quantity->valueOf(MaxValue)) : 0;
  const double high = scaled ? std::max(quantity->valueOf(0), quantity->valueOf(MaxValue)) : MaxValue;
  const double step = roundStep((high - low) * 2.5 * metrics.height() / std::max(plot.height(), 1.0));
  for (double value = std::ceil(low / step) * step; value <= high + step * 1e-9; value += step) {
    const double y = yOf(plot, scaled ? quantity->rawOf(value) : value);
    painter.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 0));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(QPen(Qt::black, 0));
    const QString label = scaled ? QLocale(QLocale::German).toString(value, 'g', 6) : QString::number(value);
    painter.drawText(QRectF(0, y - metrics.height() / 2, plot.left() - metrics.averageCharWidth(), metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, label);
  }
}

void drawLimits(QPainter& painter, const QRectF& plot, const std::optional<Quantity>& quantity) {
  if (!quantity || quantity->value1 == quantity->value2) return;
  for (const auto& limit : {quantity->lower, quantity->upper}) {
    if (!limit) continue;
    // Over the bars, and seen on red ones too: a white line under the dashes.
    const double y = yOf(plot, quantity->rawOf(*limit));
    painter.setPen(QPen(Qt::white, 3));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(QPen(QColor(0xC0, 0x00, 0x00), 1.5, Qt::DashLine));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }
}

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
