#pragma once
// What the whole-recording view needs of a flash stream, from one pass: the
// number of samples, the stamps, and the smallest and largest sample of
// every 256-byte block, summed up again in coarser levels (a pyramid), so
// that the minimum and maximum of any range of samples takes a few dozen
// steps whatever its length. Exact: the ends of a range are read from the
// stream itself, which the index holds.
//
// Its memory depends on the stream's size only, never on what it holds: a
// stamp is not kept one by one (a stream can hold one before every sample),
// but found again in the bytes of its 4 KB span, from a checkpoint kept per
// span. Beyond the stream's own bytes the index takes about 1/30 of them.

#include <QFile>
#include <QIODevice>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "flash/sample_stream.h"

namespace velmar {

struct StampedSample {
  qint64 sample;  // its number, from 0
  TimeStamp stamp;
  bool operator==(const StampedSample&) const = default;
};

struct SampleRange {
  int min = 255, max = -1;  // min > max: no sample in the range
  bool empty() const { return min > max; }
};

class RecordingIndex {
 public:
  static constexpr qint64 BlockBytes = 256;
  static constexpr qint64 SpanBytes = 4096;  // a checkpoint per span
  static constexpr int Fanout = 8;

  RecordingIndex() = default;  // an empty recording
  // Indexes `bytes`, which must stay valid as long as the index.
  explicit RecordingIndex(std::span<const std::uint8_t> bytes,
                          const std::function<void(qint64 done, qint64 total)>& progress = {});
  // Reads the file and indexes it; nothing when it cannot be read, or when
  // `stop` is asked for meanwhile (it is looked at every few megabytes).
  // Throws std::bad_alloc when memory runs out.
  static std::optional<RecordingIndex> ofFile(const QString& path,
                                              const std::function<void(qint64, qint64)>& progress = {},
                                              const std::stop_token& stop = {});
  // Indexes bytes it keeps. Throws std::bad_alloc when memory runs out.
  static std::shared_ptr<const RecordingIndex> ofBytes(QByteArray bytes);
  // The stream itself.
  std::span<const std::uint8_t> bytes() const { return bytes_; }

  qint64 sampleCount() const { return sampleCount_; }
  std::size_t memoryBytes() const;  // held beyond the stream's own bytes
  // Smallest and largest sample among samples [from, to), and their sum.
  SampleRange range(qint64 from, qint64 to) const;
  qint64 sum(qint64 from, qint64 to) const;
  // The value of one sample and its byte offset in the stream.
  std::uint8_t value(qint64 sample) const { return bytes_[std::size_t(offsetOf(sample))]; }
  qint64 offsetOf(qint64 sample) const;
  // The number of the first sample at or after byte `offset`.
  qint64 sampleAtOffset(qint64 offset) const;

  // Blocks of BlockBytes: their samples, and the smallest and largest, for
  // a pass that decides a whole block at once.
  std::size_t blockCount() const { return blocks_.size(); }
  int samplesIn(std::size_t block) const { return blocks_[block].samples; }
  SampleRange rangeOf(std::size_t block) const { return blockRange(block, block + 1); }

  // Stamps. A stamp belongs to the sample it stamps, and to that sample's span.
  // The stamp carried by the last sample at or before byte `offset`.
  std::optional<TimeStamp> lastStampUpTo(qint64 offset) const;
  // The first stamped sample after sample `after`.
  std::optional<StampedSample> nextStamp(qint64 after) const;
  std::size_t spanCount() const { return checkpoints_.empty() ? 0 : checkpoints_.size() - 1; }
  std::size_t spanOf(qint64 sample) const;  // of a sample there is
  // The stamps of a span, in order; the last stamp before it (span may be
  // spanCount(): the last of all); the span of the first stamp after sample
  // `after`, spanCount() when there is none.
  std::vector<StampedSample> stampsIn(std::size_t span) const;
  std::optional<StampedSample> stampBefore(std::size_t span) const;
  std::size_t spanOfNextStamp(qint64 after) const;

 private:
  // Ends early, incomplete, once `stop` is asked for: only for ofFile(), which then gives nothing.
  RecordingIndex(std::span<const std::uint8_t> bytes, const std::function<void(qint64, qint64)>& progress,
                 const std::stop_token& stop);

  // Where the counts and the stamps stand at the start of a span.
  struct Checkpoint {
    qint64 samplesBefore = 0, sumBefore = 0;
    qint64 stampedSample = -1;                       // the last sample before the span that carries a stamp; -1: none
    std::uint8_t weekday = 0, hour = 0, minute = 0;  // its stamp
    std::uint8_t pendingWeekday = 0, pendingHour = 0, pendingMinute = 0;  // parts seen since
  };
  struct Extent {  // one block's smallest and largest sample; low > high: none
    std::uint8_t low = 0xFF, high = 0;
  };
  struct BlockCount {  // one block's samples and their sum; small, as the index is written in one go
    std::uint16_t samples = 0, sum = 0;
  };

  SampleRange blockRange(std::size_t from, std::size_t to) const;  // whole blocks
  qint64 samplesBeforeBlock(std::size_t block) const;
  qint64 sumBeforeBlock(std::size_t block) const;
  SampleRange rawRange(qint64 fromOffset, qint64 toOffset) const;
  struct SpanStart {
    qint64 offset, firstSample;
    PendingStamp pending;
  };
  SpanStart spanStart(std::size_t span) const;

  std::shared_ptr<const QByteArray> owned_;  // the stream ofFile() read
  std::span<const std::uint8_t> bytes_;
  qint64 sampleCount_ = 0;
  std::vector<BlockCount> blocks_;
  std::vector<Checkpoint> checkpoints_;  // per span, and one past the last
  // levels_[0]: one extent per block; levels_[k]: one per Fanout extents of k-1.
  std::vector<std::vector<Extent>> levels_;
};

}  // namespace velmar
