/*
 * Keeps a series' points in one time-ordered vector of packed samples and answers questions about
 * any slice of it. add never lets a time go backwards, so within can find a range by binary
 * search; summarize and excursionsIn then walk any span, whole or sliced, and skip the gaps.
 */
#include "monitor/series_data.h"

#include <algorithm>
#include <limits>

namespace velmar {

void SeriesData::add(const MonitorPoint& point) {
  // Kept in order even when the PC's clock is set back, for the look-ups by time.
  qint64 msecs = point.time.toMSecsSinceEpoch();
  // A point stamped 900 ms after one stored at 1000 ms is stored at 1000 ms.
  if (!samples_.empty()) msecs = std::max(msecs, samples_.back().msecs());
  samples_.push_back(SeriesSample::of(msecs, point.raw ? *point.raw : SeriesSample::Gap));
}

std::span<const SeriesSample> SeriesData::within(qint64 fromMs, qint64 toMs) const {
  const auto earlier = [](const SeriesSample& sample, qint64 ms) { return sample.msecs() < ms; };
  const auto first = std::lower_bound(samples_.begin(), samples_.end(), fromMs, earlier);
  // Searching for toMs + 1 makes the end inclusive: with samples at 10, 20 and 30 ms, within(10,
  // 20) returns the first two.
  const auto last = std::lower_bound(first, samples_.end(), toMs + 1, earlier);
  return {first, last};
}

SeriesSummary summarize(std::span<const SeriesSample> samples) {
  // A span without values keeps min at int's largest, with max and mean 0.
  SeriesSummary summary{0, std::numeric_limits<int>::max(), 0, 0};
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

SeriesExcursions excursionsIn(std::span<const SeriesSample> samples, const Quantity& quantity) {
  SeriesExcursions excursions;
  bool outside = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const int value = samples[i].value();
    if (value != SeriesSample::Gap) {
      const bool now = quantity.sideOf(value) != Quantity::Side::Inside;
      // Counts only the step from inside to outside.
      if (now && !outside) ++excursions.count;
      outside = now;
    }
    // A gap goes on with the excursion, but its time is not known to be outside.
    if (outside && value != SeriesSample::Gap && i + 1 < samples.size())
      excursions.outsideMs += samples[i + 1].msecs() - samples[i].msecs();
  }
  return excursions;
}

}  // namespace velmar
