#pragma once
// Real dates and times for the samples of a recording. The logger stamps
// its samples with weekday, hour and minute only; the date comes from when
// the recording was read out:
//  - the last stamp takes the latest date and time with its weekday, hour
//    and minute that is not after the read-out (a logger clock up to five
//    minutes ahead of the PC's is allowed for);
//  - each earlier stamp takes the latest date and time with its weekday,
//    hour and minute that is not after the stamp that follows it;
//  - a sample after a stamp is that stamp's time plus the logging interval
//    for every sample between them. The interval is told from consecutive
//    stamps and is one of the logger's three (1 s, 6 s, 1 min); where it
//    cannot be told, only stamped samples have a time.
// Times are wall-clock seconds (local time counted as if it were UTC), so
// no daylight-saving step ever bends the arithmetic.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "flash/recording_index.h"

namespace velmar {

using WallSeconds = std::int64_t;

WallSeconds toWallSeconds(const QDateTime& localTime);
QDateTime fromWallSeconds(WallSeconds seconds);  // in UTC, showing the wall time
// "Di 15.12. 13:05" and "15.12.2026 13:05:06".
QString shortDateTimeLabel(WallSeconds seconds);
QString fullDateTimeText(WallSeconds seconds);

class RecordingTimes {
 public:
  RecordingTimes() = default;
  RecordingTimes(const std::vector<StampedSample>& stamps, WallSeconds readOut);

  std::optional<int> intervalSeconds() const { return interval_; }
  // The time of a sample, if it can be told.
  std::optional<WallSeconds> timeOf(qint64 sample) const;
  // The first sample whose time is at or after `time`; clamped to the stamps.
  qint64 sampleAt(WallSeconds time) const;
  std::size_t memoryBytes() const {
    return stampSamples_.capacity() * sizeof(qint64) + stampTimes_.capacity() * sizeof(WallSeconds) +
           stretchIntervals_.capacity();
  }

 private:
  std::vector<qint64> stampSamples_;
  std::vector<WallSeconds> stampTimes_;
  std::vector<std::uint8_t> stretchIntervals_;  // from each stamp to the next; 0: cannot be told
  std::optional<int> interval_;                 // the usual one
};

// Told from the dated stamps; public for its tests.
std::optional<int> estimateInterval(const std::vector<qint64>& samples, const std::vector<WallSeconds>& times);

}  // namespace velmar
