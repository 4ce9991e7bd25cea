#include "view/series_chart.h"

#include <QDateTime>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include "view/chart_axes.h"
#include "view/page_chart.h"

namespace velmar::view {

void SeriesData::add(const SeriesPoint& point) {
  samples_.push_back(SeriesSample::of(point.time.toMSecsSinceEpoch(), point.value ? *point.value : SeriesSample::Gap));
}

std::span<const SeriesSample> SeriesData::within(qint64 fromMs, qint64 toMs) const {
  const auto earlier = [](const SeriesSample& sample, qint64 ms) { return sample.msecs() < ms; };
  const auto first = std::lower_bound(samples_.begin(), samples_.end(), fromMs, earlier);
  const auto last = std::lower_bound(first, samples_.end(), toMs + 1, earlier);
  return {first, last};
}

SeriesSummary summarize(std::span<const SeriesSample> samples) {
  SeriesSummary summary{0, MaxValue, 0, 0};
  qint64 sum = 0;
  for (const SeriesSample& sample : samples) {
    if (sample.value() == SeriesSample::Gap) continue;
    ++summary.values;
    summary.min = std::min(summary.min, sample.value());
    summary.max = std::max(summary.max, sample.value());
    sum += sample.value();
  }
  if (summary.values > 0) summary.mean = double(sum) / double(summary.values);
  return summary;
}

namespace {

void drawTimeAxis(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics, qint64 fromMs, qint64 toMs) {
  const double secondsPerPixel = double(toMs - fromMs) / 1000.0 / plot.width();
  const double labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00")) * 1.5;
  qint64 step = TimeSteps.back();
  for (const qint64 candidate : TimeSteps)
    if (double(candidate) / secondsPerPixel >= labelWidth) {
      step = candidate;
      break;
    }
  // Ticks at round local times.
  const qint64 offset = QDateTime::fromMSecsSinceEpoch(fromMs).offsetFromUtc();
  const qint64 firstLocal = (fromMs / 1000 + offset + step - 1) / step * step;
  for (qint64 local = firstLocal; (local - offset) * 1000 <= toMs; local += step) {
    const qint64 ms = (local - offset) * 1000;
    const double x = plot.left() + double(ms - fromMs) / double(toMs - fromMs) * plot.width();
    const QString format = step < 60 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    drawTick(painter, plot, metrics, x, QDateTime::fromMSecsSinceEpoch(ms).toString(format));
  }
}

}  // namespace

void drawSeriesChart(QPainter& painter, const QRectF& area, std::span<const SeriesSample> samples, qint64 fromMs,
                     qint64 toMs, const std::optional<Quantity>& quantity) {
  const QFontMetricsF metrics(painter.font(), painter.device());
  const QRectF plot = area.adjusted(metrics.horizontalAdvance(QStringLiteral("1270")), metrics.height() / 2,
                                    -metrics.horizontalAdvance(QStringLiteral("00:00")) / 2, -metrics.height() * 1.6);
  painter.save();
  painter.fillRect(area, Qt::white);
  if (toMs > fromMs && plot.width() > 0 && plot.height() > 0) {
    drawValueAxis(painter, plot, metrics, quantity);
    drawTimeAxis(painter, plot, metrics, fromMs, toMs);
    painter.setClipRect(plot);
    // One pass: each pixel column gets the smallest and largest value of
    // its points, or is a gap; then the columns are joined.
    const int columns = std::max(1, int(std::ceil(plot.width())));
    struct Column {
      int min = MaxValue + 1, max = -1;
      bool gap = false;
    };
    std::vector<Column> column(static_cast<std::size_t>(columns));
    const double columnsPerMs = double(columns) / double(toMs - fromMs);
    for (const SeriesSample& sample : samples) {
      const auto c = std::size_t(std::clamp(int(double(sample.msecs() - fromMs) * columnsPerMs), 0, columns - 1));
      if (sample.value() == SeriesSample::Gap) {
        column[c].gap = true;
      } else {
        column[c].min = std::min(column[c].min, sample.value());
        column[c].max = std::max(column[c].max, sample.value());
      }
    }
    const QColor gapShade(0xE8, 0xE8, 0xE8);
    painter.setPen(QPen(QColor(chart::BarColor), 1.5));
    QPointF previous;
    bool joined = false;  // a point to join from
    for (int c = 0; c < columns; ++c) {
      const Column& here = column[std::size_t(c)];
      const double x = plot.left() + c + 0.5;
      if (here.gap) {
        painter.fillRect(QRectF(x - 0.5, plot.top(), 1, plot.height()), gapShade);
        joined = false;  // the line breaks at a gap
      }
      if (here.max < 0) continue;
      const QPointF top(x, yOf(plot, here.max)), bottom(x, yOf(plot, here.min));
      if (joined) painter.drawLine(previous, QPointF(x, (top.y() + bottom.y()) / 2));
      if (here.max != here.min)
        painter.drawLine(top, bottom);
      else
        painter.drawPoint(top);
      previous = QPointF(x, (top.y() + bottom.y()) / 2);
      joined = true;
    }
    drawLimits(painter, plot, quantity);
    painter.setClipping(false);
  }
  painter.setPen(QPen(Qt::black, 0));
  painter.drawRect(plot);
  painter.restore();
}

}  // namespace velmar::view
