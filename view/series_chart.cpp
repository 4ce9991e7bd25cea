/*
 * Draws a series of timed samples into a plot, one column per pixel. seriesColumns sorts the
 * samples into columns, keeping each column's minimum and maximum and where gaps cut the line.
 * drawSeriesChart takes a given value span or one from seriesValueSpan, then draws the axes, the
 * gap shading, the limits, and finally the curve through the column middles with each column's
 * min..max stroke. Ticks on the time axis fall on round local times.
 */
#include "view/series_chart.h"

#include <QDateTime>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include "core/time_text.h"
#include "view/chart_axes.h"
#include "view/page_chart.h"

namespace velmar::view {

std::vector<SeriesColumn> seriesColumns(std::span<const SeriesSample> samples, qint64 fromMs, qint64 toMs,
                                        int columns) {
  std::vector<SeriesColumn> column(static_cast<std::size_t>(columns));
  // Clamped to at least 1 ms to avoid dividing by zero. For example, 1000 columns over 60000 ms
  // puts a sample at 30000 ms into column 500.
  const double columnsPerMs = double(columns) / double(std::max<qint64>(toMs - fromMs, 1));
  for (const SeriesSample& sample : samples) {
    SeriesColumn& here =
        column[std::size_t(std::clamp(int(double(sample.msecs() - fromMs) * columnsPerMs), 0, columns - 1))];
    // A gap ends the line after this column, and also before it if no value has come yet. A value
    // after the gap in the same column clears breakAfter, so the flags follow the samples' order.
    if (sample.value() == SeriesSample::Gap) {
      here.gap = true;
      here.breakAfter = true;
      if (!here.hasValue()) here.breakBefore = true;
    } else {
      here.min = std::min(here.min, sample.value());
      here.max = std::max(here.max, sample.value());
      here.breakAfter = false;
    }
  }
  return column;
}

namespace {

void drawTimeAxis(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics, qint64 fromMs, qint64 toMs) {
  // Seconds shown per pixel, which with the label width picks the tick step.
  const double secondsPerPixel = double(toMs - fromMs) / 1000.0 / plot.width();
  const double labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00")) * 1.5;
  const qint64 step = timeAxisStep(secondsPerPixel, labelWidth);
  const auto label = [step](const QDateTime& time) {
    // Steps of a day or more show dates, steps of a minute or more show hours and minutes, and
    // shorter steps add seconds.
    return step >= 86400 ? dayText(time) : step >= 60 ? hourMinuteText(time) : timeOfDayText(time);
  };
  // Ticks at round local times, each with its own offset from UTC, so that
  // they stay on the hour across a daylight-saving change.
  const auto offsetAt = [](qint64 utcSeconds) {
    return qint64(QDateTime::fromSecsSinceEpoch(utcSeconds).offsetFromUtc());
  };
  // Rounds the start's local time up to a whole step. For example, with a step of 3600, 10:20
  // local becomes 11:00.
  const qint64 firstLocal = (fromMs / 1000 + offsetAt(fromMs / 1000) + step - 1) / step * step;
  for (qint64 local = firstLocal;; local += step) {
    // Estimates the tick's UTC time with the start's offset, then corrects it with the offset at
    // that estimate, so ticks past a daylight-saving change stay on the hour.
    const qint64 utc = local - offsetAt(local - offsetAt(fromMs / 1000));
    if (utc * 1000 > toMs) break;
    // The offset correction can put a tick just before the start; it is skipped, not drawn
    // outside.
    if (utc * 1000 < fromMs) continue;
    const double x = plot.left() + double(utc * 1000 - fromMs) / double(toMs - fromMs) * plot.width();
    drawTick(painter, plot, metrics, x, label(QDateTime::fromSecsSinceEpoch(utc)));
  }
}

}  // namespace

ValueSpan seriesValueSpan(std::span<const SeriesSample> samples, const std::optional<Quantity>& quantity,
                          const std::optional<ValueSpan>& shown) {
  const SeriesSummary summary = summarize(samples);
  // With no values, the quantity's whole span is used.
  if (summary.values == 0) return wholeSpan(quantity);
  // On a falling scale the largest raw value is the smallest in the unit.
  const double first = axisValueOf(quantity, summary.min), last = axisValueOf(quantity, summary.max);
  const std::vector<double> limits = axisLimits(quantity);
  // The last argument is one raw step in axis units, which is negative on a falling scale.
  return nextValueSpan(shown, std::min(first, last), std::max(first, last), limits,
                       axisValueOf(quantity, 1) - axisValueOf(quantity, 0));
}

void drawSeriesChart(QPainter& painter, const QRectF& area, std::span<const SeriesSample> samples, qint64 fromMs,
                     qint64 toMs, const std::optional<Quantity>& quantity, const std::optional<ValueSpan>& axis) {
  // Measured against the painter's device, so that sizes are right on screen and printer alike.
  const QFontMetricsF metrics(painter.font(), painter.device());
  const QRectF plot = plotRect(area, metrics);
  painter.save();
  painter.fillRect(area, Qt::white);
  // An empty time range, or a plot with no room, gets only the white fill and the frame.
  if (toMs > fromMs && plot.width() > 0 && plot.height() > 0) {
    const ValueSpan span = axis ? *axis : seriesValueSpan(samples, quantity);
    drawValueAxis(painter, plot, metrics, quantity, span);
    drawTimeAxis(painter, plot, metrics, fromMs, toMs);
    painter.setClipRect(plot);
    // Rounded up so that a fractional last pixel still has a column.
    const int columns = std::max(1, int(std::ceil(plot.width())));
    const std::vector<SeriesColumn> column = seriesColumns(samples, fromMs, toMs, columns);
    // Columns are centred on half pixels.
    const auto xOf = [&](int c) { return plot.left() + c + 0.5; };
    // Under everything: the gaps' shade, then the limits; the curve over both.
    const QColor gapShade(0xE8, 0xE8, 0xE8);
    bool inGap = false;  // shaded on through the columns without points, up to the next value
    for (int c = 0; c < columns; ++c) {
      const SeriesColumn& here = column[std::size_t(c)];
      // Shading runs on from a gap through the empty columns after it, until a column with a
      // value.
      if (here.gap || (inGap && !here.hasValue()))
        painter.fillRect(QRectF(xOf(c) - 0.5, plot.top(), 1, plot.height()), gapShade);
      if (here.hasValue())
        inGap = here.breakAfter;
      else if (here.gap)
        inGap = true;
    }
    drawLimits(painter, plot, quantity, span);
    const QPen inside(QColor(chart::BarColor), 1.5), beyond(QColor(BeyondLimitColor), 1.5);
    // Without a quantity, nothing counts as beyond a limit.
    const auto isOutside = [&](int raw) { return quantity && quantity->sideOf(raw) != Quantity::Side::Inside; };
    const auto yOfRaw = [&](int raw) { return yOf(plot, span, axisValueOf(quantity, raw)); };
    QPointF previous;
    bool joined = false;  // a point to join from
    for (int c = 0; c < columns; ++c) {
      const SeriesColumn& here = column[std::size_t(c)];
      // A column that starts after a gap is not joined to the one before.
      if (here.breakBefore) joined = false;
      if (!here.hasValue()) continue;
      const QPointF top(xOf(c), yOfRaw(here.max)), bottom(xOf(c), yOfRaw(here.min));
      const QPointF middle(xOf(c), (top.y() + bottom.y()) / 2);
      // A column, and the segment that leads to it, red where a value lies beyond a limit.
      painter.setPen(isOutside(here.max) || isOutside(here.min) ? beyond : inside);
      if (joined) painter.drawLine(previous, middle);
      // A column holding only one value is drawn as a point.
      if (here.max != here.min)
        painter.drawLine(top, bottom);
      else
        painter.drawPoint(top);
      previous = middle;
      joined = !here.breakAfter;
    }
    // The frame below is drawn outside the clip, over the plot's edge.
    painter.setClipping(false);
  }
  painter.setPen(QPen(Qt::black, 0));
  painter.drawRect(plot);
  painter.restore();
}

}  // namespace velmar::view
