#pragma once
// The points of a series as the monitor keeps them, compact (8 bytes a
// point, a day at 1 s in 0.7 MB), and what is said of any stretch of them:
// smallest, largest and mean value, and the time spent beyond a limit.

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/quantity.h"
#include "monitor/monitor_point.h"

namespace velmar {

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
  void add(const MonitorPoint& point);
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

}  // namespace velmar
