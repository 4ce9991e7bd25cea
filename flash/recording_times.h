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
//
// Several read-outs joined into one stream are each dated from their own
// read-out: a stamp is never later than the read-out of the part it is in.
// Where a part does not carry the one before it on (the logger was erased,
// or the two could not be matched), nothing is dated across the break: the
// earlier part's stamps are dated from its own read-out only, and samples
// before a part's first stamp have no time.
//
// Only the time of the last stamp up to the end of each of the index's
// spans is kept; the stamps inside a span are dated again from it when
// asked, so the memory depends on the recording's size, not its stamps.

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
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

// Where a read-out's samples begin in a joined stream, when it was read
// out, and whether it carries the part before it on without a break.
struct ReadOutAnchor {
  qint64 firstSample = 0;
  WallSeconds readOut = 0;
  bool continues = false;
};

class RecordingTimes {
 public:
  RecordingTimes() = default;
  RecordingTimes(std::shared_ptr<const RecordingIndex> index, WallSeconds readOut);
  // `anchors` in the order of their samples, the first at sample 0.
  RecordingTimes(std::shared_ptr<const RecordingIndex> index, std::vector<ReadOutAnchor> anchors);

  std::optional<int> intervalSeconds() const { return interval_; }
  // The time of a sample, if it can be told.
  std::optional<WallSeconds> timeOf(qint64 sample) const;
  // The first sample whose time is at or after `time`; clamped to the stamps.
  qint64 sampleAt(WallSeconds time) const;
  std::size_t memoryBytes() const {
    return spanEnds_.capacity() * sizeof(WallSeconds) + anchors_.capacity() * sizeof(ReadOutAnchor);
  }

  // Times of many samples in a row, as the CSV export asks for them: the
  // stretch between two stamps and the dated stamps of a span are kept
  // from one sample to the next.
  class Cursor {
   public:
    explicit Cursor(const RecordingTimes& times) : times_(times) {}
    std::optional<WallSeconds> timeOf(qint64 sample);

   private:
    friend class RecordingTimes;
    struct DatedStamp {
      qint64 sample;
      WallSeconds time;
    };
    struct Stretch {
      DatedStamp from;
      std::optional<DatedStamp> to;  // the next stamp, before any break
      int interval;                  // 0: cannot be told
      qint64 until;                  // the first sample it no longer covers
    };
    const std::vector<DatedStamp>& dated(std::size_t span);
    std::optional<Stretch> stretchAt(qint64 sample);
    std::optional<DatedStamp> lastBefore(WallSeconds time);

    const RecordingTimes& times_;
    std::array<std::size_t, 2> cachedSpans_{SIZE_MAX, SIZE_MAX};
    std::array<std::vector<DatedStamp>, 2> cachedStamps_;
    std::size_t older_ = 0;  // the cache entry to replace next
    std::optional<Stretch> stretch_;
  };

 private:
  // The first part that begins after `sample`.
  std::vector<ReadOutAnchor>::const_iterator anchorAfter(qint64 sample) const;
  // The latest a stamp of this sample can be: its read-out, and the
  // allowance for a logger clock ahead of the PC's.
  WallSeconds latestFor(qint64 sample) const;
  // The first sample after `sample` where a part begins with a break
  // (INT64_MAX: none): dating never reaches across it.
  qint64 nextBreak(qint64 sample) const;
  bool sameStretch(qint64 earlier, qint64 later) const { return later < nextBreak(earlier); }

  std::shared_ptr<const RecordingIndex> index_;
  std::vector<ReadOutAnchor> anchors_;
  // Per span of the index: the time of the last stamp up to its end; NoTime before the first stamp.
  std::vector<WallSeconds> spanEnds_;
  std::optional<int> interval_;  // the usual one
  qint64 firstStamp_ = -1;       // the first stamped sample; -1: no stamps
};

}  // namespace velmar
