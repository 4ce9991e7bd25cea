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
};

class SampleReader {
 public:
  // Reads `device` from its current position, which is taken as
  // `startOffset`, knowing what a reader from the start knew there.
  SampleReader(QIODevice& device, qint64 startOffset = 0, PendingStamp pending = {});
  std::optional<Sample> next();
  const PendingStamp& pending() const { return pending_; }

 private:
  int nextByte();

  QIODevice& device_;
  std::vector<char> chunk_;
  std::size_t available_ = 0;
  std::size_t position_ = 0;
  qint64 offset_;
  PendingStamp pending_;
};

// The stamp carried by the last sample at or before `offset`, reading the
// stream from its start.
std::optional<TimeStamp> lastStampUpTo(QIODevice& device, qint64 offset);

// The same answer without reading from the start: one pass over the stream
// notes, every 64 KiB, what a reader coming from the start knows there, so a
// lookup reads at most that much. The chart's tooltips ask it on every hover.
class StampIndex {
 public:
  StampIndex() = default;  // not built: knows nothing
  static StampIndex build(QIODevice& device);
  bool built() const { return built_; }
  // `device` is the stream the index was built from.
  std::optional<TimeStamp> lastStampUpTo(QIODevice& device, qint64 offset) const;

 private:
  static constexpr qint64 Stride = 1 << 16;
  struct Checkpoint {
    qint64 resumeAt;  // the byte after a sample
    PendingStamp pending;
    std::optional<TimeStamp> last;
  };
  std::vector<Checkpoint> checkpoints_;
  bool built_ = false;
};

}  // namespace velmar
