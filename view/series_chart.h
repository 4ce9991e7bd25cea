#pragma once
// The points of a measurement series, kept compact (8 bytes a point, a day
// at 1 s in 0.7 MB), and drawn against the PC's time: a line through the
// values, broken at every gap, whose place is shaded; beyond a pixel column's
// worth of points, the column's smallest and largest. What lies beyond a
// limit is red, and the curve is drawn over the limit lines, never under.

#include <QPainter>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/quantity.h"
#include "link/measurement_series.h"
#include "view/chart_axes.h"
#include "view/value_span.h"

namespace velmar::view {

// The time in milliseconds since the epoch and the raw value, in one word.
struct SeriesSample {
  static constexpr int Gap = -1;  // no value
  static SeriesSample of(qint64 msecs, int value) { return {msecs * 0x10000 + (value + 1)}; }
  qint64 msecs() const { return packed >> 16; }
  int value() const { return int(packed & 0xFFFF) - 1; }
  std::int64_t packed;
};

class SeriesData {
 public:
  void add(const SeriesPoint& point);
  void clear() { samples_.clear(); }
  std::span<const SeriesSample> samples() const { return samples_; }
  // The samples with times in [fromMs, toMs].
  std::span<const SeriesSample> within(qint64 fromMs, qint64 toMs) const;
  std::size_t memoryBytes() const { return samples_.capacity() * sizeof(SeriesSample); }

 private:
  std::vector<SeriesSample> samples_;
};

struct SeriesSummary {
  qint64 values = 0;  // gaps not counted
  int min = 0, max = 0;
  double mean = 0;
};
SeriesSummary summarize(std::span<const SeriesSample> samples);

// How long and how often the samples were beyond a limit: an excursion
// goes on across a gap, and each of its valued points counts up to the next
// point; a gap's time is not counted.
struct SeriesExcursions {
  qint64 outsideMs = 0;
  int count = 0;
};
SeriesExcursions excursionsIn(std::span<const SeriesSample> samples, const Quantity& quantity);

// One pixel column's worth of points: their smallest and largest value,
// and where the line through them breaks.
struct SeriesColumn {
  int min = MaxValue + 1, max = -1;  // max < 0: no value
  bool gap = false;                  // a gap among its points, shaded
  bool breakBefore = false;          // a gap before its first value: not joined to the column before
  bool breakAfter = false;           // its last point is a gap: not joined to the column after
  bool hasValue() const { return max >= 0; }
};
std::vector<SeriesColumn> seriesColumns(std::span<const SeriesSample> samples, qint64 fromMs, qint64 toMs, int columns);

// The value axis for `samples` (see value_span.h): `shown` kept while it
// fits them, else fitted to them; all raw values where none has a value.
ValueSpan seriesValueSpan(std::span<const SeriesSample> samples, const std::optional<Quantity>& quantity,
                          const std::optional<ValueSpan>& shown = std::nullopt);

// `axis`: the value axis' span; none: fitted to the samples.
void drawSeriesChart(QPainter& painter, const QRectF& area, std::span<const SeriesSample> samples, qint64 fromMs,
                     qint64 toMs, const std::optional<Quantity>& quantity,
                     const std::optional<ValueSpan>& axis = std::nullopt);

}  // namespace velmar::view
