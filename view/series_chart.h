#pragma once
// The points of a measurement series, kept compact (16 bytes a point, a day
// at 1 s in 1.4 MB), and drawn against the PC's time: a line through the
// values, broken at every gap, whose place is shaded; beyond a pixel column's
// worth of points, the column's smallest and largest.

#include <QPainter>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/quantity.h"
#include "link/measurement_series.h"

namespace velmar::view {

struct SeriesSample {
  qint64 msecs;        // since the epoch
  std::int16_t value;  // raw; Gap: no value
  static constexpr std::int16_t Gap = -1;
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

void drawSeriesChart(QPainter& painter, const QRectF& area, std::span<const SeriesSample> samples, qint64 fromMs,
                     qint64 toMs, const std::optional<Quantity>& quantity);

}  // namespace velmar::view
