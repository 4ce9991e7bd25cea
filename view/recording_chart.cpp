#include "view/recording_chart.h"

#include <QFontMetricsF>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/time_text.h"
#include "view/chart_axes.h"
#include "view/page_chart.h"
#include "view/value_span.h"

namespace velmar::view {

namespace {

constexpr double GapWidth = 6;  // in the painter's units

double xOf(const QRectF& plot, const ChartRange& range, double sample) {
  return plot.left() + (sample - range.from) / range.span() * plot.width();
}

// Raw values beyond a limit lie strictly inside one of these.
struct RawBand {
  double from, to;
  bool holds(double raw) const { return raw > from && raw < to; }
};

std::vector<RawBand> outsideBands(const std::optional<Quantity>& quantity) {
  std::vector<RawBand> bands;
  if (!scales(quantity)) return bands;
  const bool rising = quantity->rising();
  constexpr double Far = 1e9;
  if (quantity->upper) {
    const double raw = quantity->rawOf(*quantity->upper);
    bands.push_back(rising ? RawBand{raw, Far} : RawBand{-Far, raw});
  }
  if (quantity->lower) {
    const double raw = quantity->rawOf(*quantity->lower);
    bands.push_back(rising ? RawBand{-Far, raw} : RawBand{raw, Far});
  }
  return bands;
}

void drawTimeAxis(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics, const Recording& recording,
                  const ChartRange& range) {
  if (recording.samples() == 0) return;  // an empty axis
  const RecordingTimes& times = recording.times;
  const auto first = times.timeOf(qint64(std::ceil(range.from)));
  const auto last = times.timeOf(qint64(std::ceil(range.to)) - 1);
  const double labelWidth = metrics.horizontalAdvance(QStringLiteral("Mi 30.12. 00:00")) * 1.4;
  if (times.intervalSeconds() && first && last && *last > *first) {
    // The axis runs over samples: where it spans gaps (between the
    // read-outs of a long view), their samples set the labels' density,
    // and a time inside a gap, which no sample shows, gets none.
    const WallSeconds interval = *times.intervalSeconds();
    const double secondsPerPixel = std::min(double(*last - *first), range.span() * double(interval)) / plot.width();
    const WallSeconds step = timeAxisStep(secondsPerPixel, labelWidth);
    double lastX = -labelWidth;
    for (WallSeconds t = (*first + step - 1) / step * step; t <= *last; t += step) {
      const qint64 sample = times.sampleAt(t);
      auto shown = times.timeOf(sample);
      if (!shown) {  // a read-out's samples before its first stamp: on to that stamp
        const auto stamped = recording.index->nextStamp(sample);
        shown = stamped ? times.timeOf(stamped->sample) : std::nullopt;
        if (!shown) break;
      }
      if (*shown - t >= std::max(step, 2 * interval)) {
        t = std::max(t, *shown / step * step);  // on past the gap at once, whatever its length
        continue;
      }
      const double x = xOf(plot, range, double(sample));
      if (x - lastX < labelWidth * 0.75) continue;  // never a label over another
      lastX = x;
      const QString label = step < 60 ? timeOfDayText(fromWallSeconds(t)) : shortDateTimeLabel(t);
      drawTick(painter, plot, metrics, x, label);
    }
    return;
  }
  // Times cannot be told: sample numbers, and the logger's own stamps where they fit.
  // Whole sample numbers only, however far in the view is zoomed.
  const double step = std::max(1.0, roundStep(range.span() * labelWidth / plot.width()));
  for (double sample = std::ceil(range.from / step) * step; sample < range.to; sample += step)
    drawTick(painter, plot, metrics, xOf(plot, range, sample), QString::number(qint64(sample) + 1));
  painter.setPen(QPen(QColor(0x80, 0x40, 0x00), 0));
  // From one label on to the first stamp past its end: the stamps it would
  // cover are never visited, however many the stream holds.
  const RecordingIndex& index = *recording.index;
  for (auto stamped = index.nextStamp(qint64(std::ceil(range.from)) - 1);
       stamped && double(stamped->sample) < range.to;) {
    const double x = xOf(plot, range, double(stamped->sample));
    const QString label = stamped->stamp.label();
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    painter.drawText(QPointF(x + 2, plot.top() + metrics.ascent()), label);
    const double labelEnd = x + metrics.horizontalAdvance(label) + 6;
    const double coveredUpTo = range.from + (labelEnd - plot.left()) / plot.width() * range.span();
    stamped = index.nextStamp(std::max(stamped->sample, qint64(std::ceil(coveredUpTo)) - 1));
  }
}

void drawSamples(QPainter& painter, const QRectF& plot, const Recording& recording, const ChartRange& range) {
  const RecordingIndex& index = *recording.index;
  const QColor green(chart::BarColor);
  // What lies beyond a limit: red, and hatched or thick, which shows without colour.
  const QColor red(BeyondLimitColor);
  const std::vector<RawBand> outside = outsideBands(recording.quantity);
  const double samplesPerUnit = range.span() / plot.width();
  if (samplesPerUnit <= 1) {
    // Bars, one per sample, with a gap once they are wide enough to show one.
    // They rise (or fall) from the unit's 0, or from the axis' edge nearest
    // to it where 0 is not on it; only the part beyond a limit is red.
    const double zero = scales(recording.quantity) ? recording.quantity->rawOf(0) : 0;
    const double base = std::clamp(zero, 0.0, double(MaxValue));  // the edge nearest 0 where 0 is off the axis
    const double width = plot.width() / range.span();
    const double gap = width >= 4 ? width / 5 : 0;
    for (qint64 sample = std::max<qint64>(0, qint64(std::floor(range.from)));
         sample < std::min<qint64>(index.sampleCount(), qint64(std::ceil(range.to))); ++sample) {
      const double x = xOf(plot, range, double(sample));
      const double raw = index.value(sample);
      const auto part = [&](double from, double to) {
        return QRectF(QPointF(x + gap / 2, yOf(plot, std::max(from, to))),
                      QPointF(x + width - gap / 2, yOf(plot, std::min(from, to))));
      };
      painter.fillRect(part(base, raw), green);
      for (const RawBand& band : outside) {
        if (!band.holds(raw)) continue;
        const double low = std::max(std::min(base, raw), band.from), high = std::min(std::max(base, raw), band.to);
        if (high <= low) continue;
        painter.fillRect(part(low, high), red);
        painter.fillRect(part(low, high), QBrush(Qt::white, Qt::BDiagPattern));
      }
    }
    return;
  }
  // The envelope: the smallest and the largest sample of every column.
  painter.setPen(QPen(green, 0));
  const int columns = int(std::ceil(plot.width()));
  for (int column = 0; column < columns; ++column) {
    const qint64 from = qint64(std::floor(range.from + column * samplesPerUnit));
    const qint64 to = qint64(std::floor(range.from + (column + 1) * samplesPerUnit));
    const SampleRange values = index.range(from, std::max(to, from + 1));
    if (values.empty()) continue;
    const double x = plot.left() + column + 0.5;
    painter.drawLine(QPointF(x, yOf(plot, values.max)), QPointF(x, yOf(plot, values.min) + 0.5));
    for (const RawBand& band : outside) {
      const double low = std::max<double>(values.min, band.from), high = std::min<double>(values.max, band.to);
      if (low > high || !(band.holds(values.min) || band.holds(values.max))) continue;
      painter.setPen(QPen(red, 3));
      painter.drawLine(QPointF(x, yOf(plot, high)), QPointF(x, yOf(plot, low) + 0.5));
      painter.setPen(QPen(green, 0));
    }
  }
}

}  // namespace

double sampleAtX(const QRectF& plot, const ChartRange& range, double x) {
  return range.from + (x - plot.left()) / plot.width() * range.span();
}

void drawRecordingChart(QPainter& painter, const QRectF& area, const Recording& recording, const ChartRange& range,
                        std::optional<std::pair<qint64, qint64>> band) {
  const QFontMetricsF metrics(painter.font(), painter.device());
  const QRectF plot = plotRect(area, metrics);
  painter.save();
  painter.fillRect(area, Qt::white);
  if (range.span() > 0 && plot.width() > 0 && plot.height() > 0) {
    if (band && band->second > band->first) {
      const double left = std::max(plot.left(), xOf(plot, range, double(band->first)));
      const double right = std::min(plot.right(), xOf(plot, range, double(band->second)));
      if (right > left)
        painter.fillRect(QRectF(left, plot.top(), std::max(right - left, 1.0), plot.height()),
                         QColor(0xFF, 0xE0, 0x80));
    }
    // The gaps between the read-outs of a long view: shaded, as in a
    // series, and nothing drawn across them.
    for (const qint64 gap : recording.gapsBefore()) {
      const double x = xOf(plot, range, double(gap));
      if (x >= plot.left() && x <= plot.right())
        painter.fillRect(QRectF(x - GapWidth / 2, plot.top(), GapWidth, plot.height()), QColor(0xD8, 0xD8, 0xD8));
    }
    drawValueAxis(painter, plot, metrics, recording.quantity);
    drawTimeAxis(painter, plot, metrics, recording, range);
    painter.setClipRect(plot);
    drawLimits(painter, plot, recording.quantity);
    drawSamples(painter, plot, recording, range);
    painter.setClipping(false);
    if (recording.quantity) {
      // The axis' name and unit, in the plot's top left corner.
      const QString title = recording.quantity->title();
      const QRectF box(plot.left() + 2, plot.top() + 2, metrics.horizontalAdvance(title) + 6, metrics.height());
      painter.fillRect(box, QColor(255, 255, 255, 220));
      painter.setPen(QPen(Qt::black, 0));
      painter.drawText(box, Qt::AlignCenter, title);
    }
  }
  painter.setPen(QPen(Qt::black, 0));
  painter.drawRect(plot);
  painter.restore();
}

}  // namespace velmar::view
