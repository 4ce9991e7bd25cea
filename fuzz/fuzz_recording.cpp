// Any flash stream: the recording index answers every question as a plain
// walk over the bytes would, and dating its stamps never fails.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "flash/limit_statistics.h"
#include "flash/recording_index.h"
#include "flash/recording_times.h"

namespace {

constexpr velmar::WallSeconds ReadOut = 1'800'000'000;

// The latest time not after `limit` with the stamp's weekday (0: any), hour and minute.
velmar::WallSeconds calendarLatest(velmar::WallSeconds limit, const velmar::TimeStamp& stamp) {
  const QDateTime limitTime = velmar::fromWallSeconds(limit);
  for (int back = 0; back <= 7; ++back) {
    const QDate date = limitTime.date().addDays(-back);
    if (stamp.weekday != 0 && date.dayOfWeek() != stamp.weekday) continue;
    const QDateTime candidate(date, QTime(stamp.hour, stamp.minute), Qt::UTC);
    if (candidate <= limitTime) return candidate.toSecsSinceEpoch();
  }
  return limit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto shared = std::make_shared<const velmar::RecordingIndex>(std::span<const std::uint8_t>(data, size));
  const velmar::RecordingIndex& index = *shared;
  std::vector<int> samples;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < size; ++i)
    if (data[i] < 0x80) {
      samples.push_back(data[i]);
      offsets.push_back(i);
    }
  if (index.sampleCount() != qint64(samples.size())) std::abort();
  // A few ranges, chosen by the input itself.
  for (std::size_t k = 0; k + 1 < std::min<std::size_t>(size, 16); k += 2) {
    if (samples.empty()) break;
    qint64 from = data[k] * 257 % qint64(samples.size()), to = data[k + 1] * 263 % qint64(samples.size() + 1);
    if (from > to) std::swap(from, to);
    int low = 255, high = -1;
    qint64 sum = 0;
    for (qint64 i = from; i < to; ++i) {
      low = std::min(low, samples[std::size_t(i)]);
      high = std::max(high, samples[std::size_t(i)]);
      sum += samples[std::size_t(i)];
    }
    const velmar::SampleRange range = index.range(from, to);
    if (range.min != low || range.max != high || index.sum(from, to) != sum) std::abort();
    if (from < to && index.offsetOf(from) != qint64(offsets[std::size_t(from)])) std::abort();
  }
  // The excursions beyond a limit the input chooses, against a plain count.
  if (size > 0) {
    velmar::Quantity quantity;
    quantity.lower = data[0] % 128;
    qint64 outside = 0, excursions = 0, run = 0, longest = 0;
    for (const int value : samples) {
      run = value < *quantity.lower ? run + 1 : 0;
      outside += run > 0;
      excursions += run == 1;
      longest = std::max(longest, run);
    }
    const auto below = velmar::limitStatistics(index, quantity).lower;
    if (!below || below->samplesOutside != outside || below->excursions != excursions ||
        (below->longest ? below->longest->samples() : 0) != longest)
      std::abort();
  }
  const velmar::RecordingTimes times(shared, ReadOut);
  (void)times.sampleAt(ReadOut);
  // Every stamp, found again from the checkpoints, as a walk from the start finds it.
  std::vector<velmar::StampedSample> stamps;
  velmar::PendingStamp pending;
  std::optional<velmar::StampedSample> found = index.nextStamp(-1);
  qint64 sample = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] >= 0x80) {
      pending.take(data[i]);
      continue;
    }
    if (const auto stamp = pending.takeForSample()) {
      if (!found || found->sample != sample || !(found->stamp == *stamp)) std::abort();
      found = index.nextStamp(sample);
      stamps.push_back({sample, *stamp});
    }
    ++sample;
  }
  if (found) std::abort();
  // Each stamp dated from the one after it, the last from the read-out, by
  // the calendar; the times the spans keep must give the same.
  velmar::WallSeconds next = ReadOut + 5 * 60;
  for (std::size_t k = stamps.size(); k-- > 0;) {
    next = calendarLatest(next, stamps[k].stamp);
    if (times.timeOf(stamps[k].sample) != next) std::abort();
  }
  // Sample by sample, a cursor tells what a fresh look-up tells.
  velmar::RecordingTimes::Cursor cursor(times);
  for (qint64 s = 0; s < qint64(samples.size()); ++s)
    if (cursor.timeOf(s) != times.timeOf(s)) std::abort();
  return 0;
}
