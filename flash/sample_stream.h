#pragma once
// Walks a flash stream sample by sample. Markers before a sample are
// collected into a pending time stamp; a sample that follows a complete one
// (weekday, hour and minute all seen) carries it, and the pending stamp
// starts empty again. The chart labels such samples; the CSV export and the
// chart's tooltips report them.

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/time_code.h"

namespace velmar {

struct TimeStamp {
  int weekday = 0, hour = 0, minute = 0;
  QString label() const;  // "Di/13:05"
  bool operator==(const TimeStamp&) const = default;
};

struct Sample {
  qint64 offset = 0;  // of the sample byte in the file
  std::uint8_t value = 0;
  std::optional<TimeStamp> stamp;
};

// The parts of a stamp seen since the last sample that carried one.
struct PendingStamp {
  static constexpr int None = 255;
  int weekday = None, hour = None, minute = None;
  bool complete() const { return weekday != None && hour != None && minute != None; }
  // Takes a marker byte into the stamp; other bytes change nothing.
  void take(std::uint8_t marker) {
    const FlashByte decoded = decodeFlashByte(marker);
    switch (decoded.kind) {
      case FlashByteKind::Minute: minute = decoded.value; break;
      case FlashByteKind::Hour: hour = decoded.value; break;
      case FlashByteKind::Weekday: weekday = decoded.value; break;
      default: break;
    }
  }
  // At a sample: the stamp it carries, if the stamp is complete, which then
  // starts empty again.
  std::optional<TimeStamp> takeForSample() {
    if (!complete()) return std::nullopt;
    const TimeStamp stamp{weekday, hour, minute};
    *this = {};
    return stamp;
  }
};

class SampleReader {
 public:
  // Reads `device` from its current position, which is taken as `startOffset`.
  SampleReader(QIODevice& device, qint64 startOffset = 0);
  std::optional<Sample> next();

 private:
  int nextByte();

  QIODevice& device_;
  std::vector<char> chunk_;
  std::size_t available_ = 0;
  std::size_t position_ = 0;
  qint64 offset_;
  PendingStamp pending_;
};

}  // namespace velmar
