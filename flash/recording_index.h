#pragma once
// What the whole-recording view needs of a flash stream, from one pass: the
// number of samples, every complete stamp with the sample it stamps, and the
// smallest and largest sample of every 256-byte block, summed up again in
// coarser levels (a pyramid), so that the minimum and maximum of any range
// of samples takes a few dozen steps whatever its length. Exact: the ends of
// a range are read from the stream itself, which the index holds (the
// file's own bytes; the index adds about 10 % of them, and its stamps).

#include <QFile>
#include <QIODevice>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "flash/sample_stream.h"

namespace velmar {

struct StampedSample {
  qint64 sample;  // its number, from 0
  TimeStamp stamp;
};

struct SampleRange {
  int min = 255, max = -1;  // min > max: no sample in the range
  bool empty() const { return min > max; }
};

class RecordingIndex {
 public:
  static constexpr qint64 BlockBytes = 256;
  static constexpr int Fanout = 8;

  RecordingIndex() = default;  // an empty recording
  // Indexes `bytes`, which must stay valid as long as the index.
  explicit RecordingIndex(std::span<const std::uint8_t> bytes,
                          const std::function<void(qint64 done, qint64 total)>& progress = {});
  // Maps the file and indexes it; nothing when it cannot be read.
  static std::optional<RecordingIndex> ofFile(const QString& path,
                                              const std::function<void(qint64, qint64)>& progress = {});
  // The stream itself.
  std::span<const std::uint8_t> bytes() const { return bytes_; }

  qint64 sampleCount() const { return sampleCount_; }
  std::size_t memoryBytes() const;  // held beyond the stream's own bytes
  const std::vector<StampedSample>& stamps() const { return stamps_; }
  // Smallest and largest sample among samples [from, to), and their sum.
  SampleRange range(qint64 from, qint64 to) const;
  qint64 sum(qint64 from, qint64 to) const;
  // The stamp carried by the last sample at or before byte `offset`.
  std::optional<TimeStamp> lastStampUpTo(qint64 offset) const;
  // The value of one sample and its byte offset in the stream.
  std::uint8_t value(qint64 sample) const { return bytes_[std::size_t(offsetOf(sample))]; }
  qint64 offsetOf(qint64 sample) const;
  // The number of the first sample at or after byte `offset`.
  qint64 sampleAtOffset(qint64 offset) const;

 private:
  SampleRange blockRange(std::size_t from, std::size_t to) const;  // whole blocks
  SampleRange rawRange(qint64 fromOffset, qint64 toOffset) const;

  std::shared_ptr<const QByteArray> owned_;  // the stream ofFile() read
  std::span<const std::uint8_t> bytes_;
  qint64 sampleCount_ = 0;
  std::vector<StampedSample> stamps_;
  std::vector<qint64> samplesBefore_;  // per block: samples in the blocks before it
  std::vector<qint64> sumBefore_;      // per block, and one past the last: their sum
  // levels_[0]: one range per block; levels_[k]: one per Fanout ranges of k-1.
  std::vector<std::vector<SampleRange>> levels_;
};

}  // namespace velmar
