#include "flash/recording_index.h"

#include <algorithm>
#include <cstring>

#include "core/regular_file.h"
#include "core/time_code.h"

namespace velmar {

namespace {

bool allSamples(const std::uint8_t* block, std::size_t size) {
  std::uint64_t high = 0;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, block + i, 8);
    high |= word;
  }
  return size % 8 == 0 && (high & 0x8080808080808080ull) == 0;
}

// The first byte at or after `from` that is a marker, or `size`.
std::size_t nextMarker(const std::uint8_t* block, std::size_t from, std::size_t size) {
  while (from + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, block + from, 8);
    if (word & 0x8080808080808080ull) break;
    from += 8;
  }
  while (from < size && isSample(block[from])) ++from;
  return from;
}

SampleRange merged(SampleRange a, SampleRange b) { return {std::min(a.min, b.min), std::max(a.max, b.max)}; }

}  // namespace

RecordingIndex::RecordingIndex(std::span<const std::uint8_t> bytes, const std::function<void(qint64, qint64)>& progress)
    : bytes_(bytes) {
  const std::size_t blocks = (bytes.size() + BlockBytes - 1) / BlockBytes;
  samplesBefore_.reserve(blocks);
  sumBefore_.reserve(blocks + 1);
  qint64 total = 0;
  std::vector<SampleRange> base(blocks);
  PendingStamp pending;
  for (std::size_t b = 0; b < blocks; ++b) {
    samplesBefore_.push_back(sampleCount_);
    sumBefore_.push_back(total);
    const std::uint8_t* block = bytes.data() + b * BlockBytes;
    const std::size_t size = std::min<std::size_t>(BlockBytes, bytes.size() - b * BlockBytes);
    if (!pending.complete() && allSamples(block, size)) {
      // The common case: samples only, at the speed of a plain min/max.
      std::uint8_t low = 0xFF, high = 0;
      unsigned blockSum = 0;
      for (std::size_t i = 0; i < size; ++i) {
        low = std::min(low, block[i]);
        high = std::max(high, block[i]);
        blockSum += block[i];
      }
      total += blockSum;
      base[b] = {low, high};
      sampleCount_ += qint64(size);
    } else {
      // Samples and markers, as most blocks of a real recording hold a
      // stamp. The range and the sum are taken without a branch, over every
      // byte with the markers made neutral, which the compiler vectorises;
      // then only the markers are visited, the samples between them skipped
      // eight at a time.
      std::uint8_t low = 0xFF, high = 0;
      unsigned blockSum = 0, samples = 0;
      for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = block[i];
        const std::uint8_t keep = std::uint8_t((byte >> 7) - 1);  // 0xFF for a sample, 0 for a marker
        low = std::min(low, std::uint8_t(byte | std::uint8_t(~keep)));
        high = std::max(high, std::uint8_t(byte & keep));
        blockSum += byte & keep;
        samples += keep & 1u;
      }
      for (std::size_t i = 0, samplesSeen = 0; i < size;) {
        const std::size_t marker = nextMarker(block, i, size);
        // A complete stamp goes to the sample right after its markers.
        if (marker > i) {
          if (const auto stamp = pending.takeForSample())
            stamps_.push_back({sampleCount_ + qint64(samplesSeen), *stamp});
        }
        samplesSeen += marker - i;
        for (i = marker; i < size && !isSample(block[i]); ++i) pending.take(block[i]);
      }
      sampleCount_ += samples;
      total += blockSum;
      base[b] = low <= high ? SampleRange{low, high} : SampleRange{};
    }
    if (progress && b % 4096 == 0) progress(qint64(b * BlockBytes), qint64(bytes.size()));
  }
  sumBefore_.push_back(total);
  stamps_.shrink_to_fit();
  levels_.push_back(std::move(base));
  while (levels_.back().size() > 1) {
    const auto& below = levels_.back();
    std::vector<SampleRange> level((below.size() + Fanout - 1) / Fanout);
    for (std::size_t i = 0; i < below.size(); ++i) level[i / Fanout] = merged(level[i / Fanout], below[i]);
    levels_.push_back(std::move(level));
  }
}

std::optional<RecordingIndex> RecordingIndex::ofFile(const QString& path,
                                                     const std::function<void(qint64, qint64)>& progress) {
  // Read, not mapped: a working file shortened behind the program's back
  // would make a mapping fault on its next access. Only a regular file: a
  // FIFO would block, a device never end.
  ReadableFile file = openRegularFile(QFile::encodeName(path));
  if (file.error) return std::nullopt;
  auto bytes = std::make_shared<QByteArray>();
  if (readWhole(file, *bytes)) return std::nullopt;
  RecordingIndex index({reinterpret_cast<const std::uint8_t*>(bytes->constData()), std::size_t(bytes->size())},
                       progress);
  index.owned_ = std::move(bytes);
  return index;
}

std::size_t RecordingIndex::memoryBytes() const {
  std::size_t bytes = stamps_.capacity() * sizeof(StampedSample) + samplesBefore_.capacity() * sizeof(qint64) +
                      sumBefore_.capacity() * sizeof(qint64);
  for (const auto& level : levels_) bytes += level.capacity() * sizeof(SampleRange);
  return bytes;
}

qint64 RecordingIndex::offsetOf(qint64 sample) const {
  // The last block with no more samples before it than this one's number,
  // then a walk through it (and on, past blocks of markers only).
  if (sample < 0 || samplesBefore_.empty()) return 0;
  const auto after = std::upper_bound(samplesBefore_.begin(), samplesBefore_.end(), sample);
  const std::size_t block = std::size_t(after - samplesBefore_.begin()) - 1;
  qint64 seen = samplesBefore_[block];
  for (std::size_t i = block * BlockBytes; i < bytes_.size(); ++i)
    if (isSample(bytes_[i]) && seen++ == sample) return qint64(i);
  return qint64(bytes_.size());
}

qint64 RecordingIndex::sampleAtOffset(qint64 offset) const {
  offset = std::clamp<qint64>(offset, 0, qint64(bytes_.size()));
  const std::size_t block = std::size_t(offset / BlockBytes);
  if (block >= samplesBefore_.size()) return sampleCount_;
  qint64 sample = samplesBefore_[block];
  for (qint64 i = qint64(block) * BlockBytes; i < offset; ++i)
    if (isSample(bytes_[std::size_t(i)])) ++sample;
  return sample;
}

SampleRange RecordingIndex::rawRange(qint64 fromOffset, qint64 toOffset) const {
  SampleRange range;
  for (qint64 i = fromOffset; i < toOffset; ++i)
    if (isSample(bytes_[std::size_t(i)])) range = merged(range, {bytes_[std::size_t(i)], bytes_[std::size_t(i)]});
  return range;
}

SampleRange RecordingIndex::blockRange(std::size_t from, std::size_t to) const {
  SampleRange range;
  // Whole nodes of the coarsest level that fits, from left to right.
  while (from < to) {
    std::size_t level = 0, span = 1;
    while (level + 1 < levels_.size() && from % (span * Fanout) == 0 && from + span * Fanout <= to) {
      ++level;
      span *= Fanout;
    }
    range = merged(range, levels_[level][from / span]);
    from += span;
  }
  return range;
}

qint64 RecordingIndex::sum(qint64 from, qint64 to) const {
  from = std::max<qint64>(from, 0);
  to = std::min(to, sampleCount_);
  if (from >= to) return 0;
  // Sum of the samples before a byte offset: whole blocks, then the rest.
  const auto before = [&](qint64 offset) {
    const std::size_t block = std::size_t(offset / BlockBytes);
    qint64 result = sumBefore_[block];
    for (qint64 i = qint64(block) * BlockBytes; i < offset; ++i)
      if (isSample(bytes_[std::size_t(i)])) result += bytes_[std::size_t(i)];
    return result;
  };
  return before(offsetOf(to - 1) + 1) - before(offsetOf(from));
}

std::optional<TimeStamp> RecordingIndex::lastStampUpTo(qint64 offset) const {
  const qint64 lastSample = sampleAtOffset(offset + 1) - 1;
  const auto after = std::upper_bound(stamps_.begin(), stamps_.end(), lastSample,
                                      [](qint64 sample, const StampedSample& s) { return sample < s.sample; });
  if (after == stamps_.begin()) return std::nullopt;
  return std::prev(after)->stamp;
}

SampleRange RecordingIndex::range(qint64 from, qint64 to) const {
  from = std::max<qint64>(from, 0);
  to = std::min(to, sampleCount_);
  if (from >= to) return {};
  const qint64 first = offsetOf(from), last = offsetOf(to - 1) + 1;
  const std::size_t firstWhole = std::size_t((first + BlockBytes - 1) / BlockBytes);
  const std::size_t lastWhole = std::size_t(last / BlockBytes);  // exclusive
  if (firstWhole >= lastWhole) return rawRange(first, last);
  return merged(merged(rawRange(first, qint64(firstWhole) * BlockBytes), blockRange(firstWhole, lastWhole)),
                rawRange(qint64(lastWhole) * BlockBytes, last));
}

}  // namespace velmar
