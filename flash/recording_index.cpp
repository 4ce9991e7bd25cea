#include "flash/recording_index.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/name_bytes.h"
#include "core/regular_file.h"
#include "core/time_code.h"

namespace velmar {

namespace {

constexpr std::size_t BlocksPerSpan = std::size_t(RecordingIndex::SpanBytes / RecordingIndex::BlockBytes);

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

// Visits the markers of `size` bytes, skipping the samples between them
// eight at a time, and tells `found` of each stamp with the sample it goes
// to (the first after its markers), numbered from `firstSample`.
template <class Found>
void walkStamps(const std::uint8_t* bytes, std::size_t size, PendingStamp& pending, qint64 firstSample, Found&& found) {
  qint64 sample = firstSample;
  for (std::size_t i = 0; i < size;) {
    const std::size_t marker = nextMarker(bytes, i, size);
    if (marker > i) {
      if (const auto stamp = pending.takeForSample()) found(StampedSample{sample, *stamp});
    }
    sample += qint64(marker - i);
    for (i = marker; i < size && !isSample(bytes[i]); ++i) pending.take(bytes[i]);
  }
}

SampleRange merged(SampleRange a, SampleRange b) { return {std::min(a.min, b.min), std::max(a.max, b.max)}; }

// Gives a large file's bytes back to the system a piece at a time. Unmapped
// in one go, a gigabyte holds the process's memory map for a tenth of a
// second, and the window's thread, wanting memory meanwhile, would wait.
void releaseInPieces(QByteArray* bytes) {
#if defined(__linux__)
  constexpr qsizetype Piece = 16 << 20;
  if (bytes->size() >= 4 * Piece && bytes->isDetached()) {
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto begin = (std::uintptr_t(bytes->constData()) + page - 1) / page * page;
    const auto end = std::uintptr_t(bytes->constData() + bytes->size()) / page * page;
    for (std::uintptr_t at = begin; at < end; at += std::uintptr_t(Piece))
      ::madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(std::uintptr_t(Piece), end - at), MADV_DONTNEED);
  }
#endif
  delete bytes;
}

}  // namespace

RecordingIndex::RecordingIndex(std::span<const std::uint8_t> bytes, const std::function<void(qint64, qint64)>& progress)
    : RecordingIndex(bytes, progress, std::stop_token()) {}

RecordingIndex::RecordingIndex(std::span<const std::uint8_t> bytes, const std::function<void(qint64, qint64)>& progress,
                               const std::stop_token& stop)
    : bytes_(bytes) {
  const std::size_t blocks = (bytes.size() + BlockBytes - 1) / BlockBytes;
  blocks_.resize(blocks);
  checkpoints_.reserve((blocks + BlocksPerSpan - 1) / BlocksPerSpan + 1);
  qint64 total = 0;
  std::vector<Extent> base(blocks);
  PendingStamp pending;
  Checkpoint here;  // where the stamps stand now
  const auto remember = [&](const StampedSample& stamped) {
    here.stampedSample = stamped.sample;
    here.weekday = std::uint8_t(stamped.stamp.weekday);
    here.hour = std::uint8_t(stamped.stamp.hour);
    here.minute = std::uint8_t(stamped.stamp.minute);
  };
  for (std::size_t b = 0; b < blocks; ++b) {
    if (b % BlocksPerSpan == 0) {
      here.samplesBefore = sampleCount_;
      here.sumBefore = total;
      here.pendingWeekday = std::uint8_t(pending.weekday);
      here.pendingHour = std::uint8_t(pending.hour);
      here.pendingMinute = std::uint8_t(pending.minute);
      checkpoints_.push_back(here);
    }
    const std::uint8_t* block = bytes.data() + b * BlockBytes;
    const std::size_t size = std::min<std::size_t>(BlockBytes, bytes.size() - b * BlockBytes);
    // The range and the sum are taken without a branch, over every byte with
    // the markers made neutral, which the compiler vectorises.
    std::uint8_t low = 0xFF, high = 0;
    unsigned blockSum = 0, samples = 0;
    if (!pending.complete() && allSamples(block, size)) {
      // The common case: samples only, and no stamp waiting for one.
      for (std::size_t i = 0; i < size; ++i) {
        low = std::min(low, block[i]);
        high = std::max(high, block[i]);
        blockSum += block[i];
      }
      samples = unsigned(size);
    } else {
      for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = block[i];
        const std::uint8_t keep = std::uint8_t((byte >> 7) - 1);  // 0xFF for a sample, 0 for a marker
        low = std::min(low, std::uint8_t(byte | std::uint8_t(~keep)));
        high = std::max(high, std::uint8_t(byte & keep));
        blockSum += byte & keep;
        samples += keep & 1u;
      }
      walkStamps(block, size, pending, sampleCount_, remember);
    }
    sampleCount_ += samples;
    total += blockSum;
    blocks_[b] = {std::uint16_t(samples), std::uint16_t(blockSum)};
    base[b] = {low, high};
    if (b % 4096 == 0) {
      if (progress) progress(qint64(b * BlockBytes), qint64(bytes.size()));
      if (stop.stop_requested()) break;
    }
  }
  here.samplesBefore = sampleCount_;
  here.sumBefore = total;
  if (blocks > 0) checkpoints_.push_back(here);
  levels_.push_back(std::move(base));
  while (levels_.back().size() > 1) {
    const auto& below = levels_.back();
    std::vector<Extent> level((below.size() + Fanout - 1) / Fanout);
    for (std::size_t i = 0; i < below.size(); ++i) {
      Extent& above = level[i / Fanout];
      above.low = std::min(above.low, below[i].low);
      above.high = std::max(above.high, below[i].high);
    }
    levels_.push_back(std::move(level));
  }
}

std::shared_ptr<const RecordingIndex> RecordingIndex::ofBytes(QByteArray bytes) {
  auto owned = std::make_shared<const QByteArray>(std::move(bytes));
  auto index = std::make_shared<RecordingIndex>(
      std::span(reinterpret_cast<const std::uint8_t*>(owned->constData()), std::size_t(owned->size())));
  index->owned_ = std::move(owned);
  return index;
}

std::optional<RecordingIndex> RecordingIndex::ofFile(const QString& path,
                                                     const std::function<void(qint64, qint64)>& progress,
                                                     const std::stop_token& stop) {
  // Read, not mapped: a working file shortened behind the program's back
  // would make a mapping fault on its next access. Only a regular file: a
  // FIFO would block, a device never end.
  ReadableFile file = openRegularFile(bytesOfName(path));
  if (file.error) return std::nullopt;
  const std::shared_ptr<QByteArray> bytes(new QByteArray, releaseInPieces);
  if (readWhole(file, *bytes, stop)) return std::nullopt;
  RecordingIndex index({reinterpret_cast<const std::uint8_t*>(bytes->constData()), std::size_t(bytes->size())},
                       progress, stop);
  if (stop.stop_requested()) return std::nullopt;
  index.owned_ = std::move(bytes);
  return index;
}

std::size_t RecordingIndex::memoryBytes() const {
  std::size_t bytes = blocks_.capacity() * sizeof(BlockCount) + checkpoints_.capacity() * sizeof(Checkpoint);
  for (const auto& level : levels_) bytes += level.capacity() * sizeof(Extent);
  return bytes;
}

qint64 RecordingIndex::samplesBeforeBlock(std::size_t block) const {
  const std::size_t span = block / BlocksPerSpan;
  qint64 samples = checkpoints_[span].samplesBefore;
  for (std::size_t b = span * BlocksPerSpan; b < block; ++b) samples += blocks_[b].samples;
  return samples;
}

qint64 RecordingIndex::sumBeforeBlock(std::size_t block) const {
  if (block >= blocks_.size()) return checkpoints_.empty() ? 0 : checkpoints_.back().sumBefore;
  const std::size_t span = block / BlocksPerSpan;
  qint64 sum = checkpoints_[span].sumBefore;
  for (std::size_t b = span * BlocksPerSpan; b < block; ++b) sum += blocks_[b].sum;
  return sum;
}

qint64 RecordingIndex::offsetOf(qint64 sample) const {
  // The last span with no more samples before it than this one's number,
  // the block in it (or on, past blocks of markers only), then a walk
  // through the block.
  if (sample < 0 || blocks_.empty()) return 0;
  if (sample >= sampleCount_) return qint64(bytes_.size());
  const auto after =
      std::upper_bound(checkpoints_.begin(), checkpoints_.end() - 1, sample,
                       [](qint64 s, const Checkpoint& checkpoint) { return s < checkpoint.samplesBefore; });
  std::size_t block = std::size_t(after - checkpoints_.begin() - 1) * BlocksPerSpan;
  qint64 seen = checkpoints_[block / BlocksPerSpan].samplesBefore;
  while (seen + blocks_[block].samples <= sample) seen += blocks_[block++].samples;
  for (std::size_t i = block * BlockBytes;; ++i)
    if (isSample(bytes_[i]) && seen++ == sample) return qint64(i);
}

qint64 RecordingIndex::sampleAtOffset(qint64 offset) const {
  offset = std::clamp<qint64>(offset, 0, qint64(bytes_.size()));
  const std::size_t block = std::size_t(offset / BlockBytes);
  if (block >= blocks_.size()) return sampleCount_;
  qint64 sample = samplesBeforeBlock(block);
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
  Extent extent;
  // Whole nodes of the coarsest level that fits, from left to right.
  while (from < to) {
    std::size_t level = 0, span = 1;
    while (level + 1 < levels_.size() && from % (span * Fanout) == 0 && from + span * Fanout <= to) {
      ++level;
      span *= Fanout;
    }
    const Extent& node = levels_[level][from / span];
    extent.low = std::min(extent.low, node.low);
    extent.high = std::max(extent.high, node.high);
    from += span;
  }
  return extent.low <= extent.high ? SampleRange{extent.low, extent.high} : SampleRange{};
}

qint64 RecordingIndex::sum(qint64 from, qint64 to) const {
  from = std::max<qint64>(from, 0);
  to = std::min(to, sampleCount_);
  if (from >= to) return 0;
  // Sum of the samples before a byte offset: whole blocks, then the rest.
  const auto before = [&](qint64 offset) {
    const std::size_t block = std::size_t(offset / BlockBytes);
    qint64 result = sumBeforeBlock(block);
    for (qint64 i = qint64(block) * BlockBytes; i < offset; ++i)
      if (isSample(bytes_[std::size_t(i)])) result += bytes_[std::size_t(i)];
    return result;
  };
  return before(offsetOf(to - 1) + 1) - before(offsetOf(from));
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

std::size_t RecordingIndex::spanOf(qint64 sample) const {
  return std::min(std::size_t(offsetOf(sample) / SpanBytes), spanCount() - 1);
}

RecordingIndex::SpanStart RecordingIndex::spanStart(std::size_t span) const {
  const Checkpoint& checkpoint = checkpoints_[span];
  PendingStamp pending;
  pending.weekday = checkpoint.pendingWeekday;
  pending.hour = checkpoint.pendingHour;
  pending.minute = checkpoint.pendingMinute;
  return {qint64(span) * SpanBytes, checkpoint.samplesBefore, pending};
}

std::vector<StampedSample> RecordingIndex::stampsIn(std::size_t span) const {
  std::vector<StampedSample> stamps;
  SpanStart start = spanStart(span);
  const qint64 end = std::min(start.offset + SpanBytes, qint64(bytes_.size()));
  walkStamps(bytes_.data() + start.offset, std::size_t(end - start.offset), start.pending, start.firstSample,
             [&](const StampedSample& stamped) { stamps.push_back(stamped); });
  return stamps;
}

std::optional<StampedSample> RecordingIndex::stampBefore(std::size_t span) const {
  const Checkpoint& checkpoint = checkpoints_[span];
  if (checkpoint.stampedSample < 0) return std::nullopt;
  return StampedSample{checkpoint.stampedSample, {checkpoint.weekday, checkpoint.hour, checkpoint.minute}};
}

std::size_t RecordingIndex::spanOfNextStamp(qint64 after) const {
  // The first checkpoint with a later stamp before it: that stamp lies in the span just before it.
  if (checkpoints_.empty()) return 0;
  after = std::max<qint64>(after, -1);  // no sample comes before the first
  const auto later = std::upper_bound(checkpoints_.begin() + 1, checkpoints_.end(), after,
                                      [](qint64 sample, const Checkpoint& c) { return sample < c.stampedSample; });
  return later == checkpoints_.end() ? spanCount() : std::size_t(later - checkpoints_.begin()) - 1;
}

std::optional<StampedSample> RecordingIndex::nextStamp(qint64 after) const {
  const std::size_t span = spanOfNextStamp(after);
  if (span >= spanCount()) return std::nullopt;
  for (const StampedSample& stamped : stampsIn(span))
    if (stamped.sample > after) return stamped;
  return std::nullopt;  // not reached: the checkpoint after the span said it is there
}

std::optional<TimeStamp> RecordingIndex::lastStampUpTo(qint64 offset) const {
  if (offset < 0 || bytes_.empty()) return std::nullopt;
  const qint64 end = std::min(offset + 1, qint64(bytes_.size()));
  const std::size_t span = std::size_t((end - 1) / SpanBytes);
  std::optional<TimeStamp> last;
  if (const auto before = stampBefore(span)) last = before->stamp;
  SpanStart start = spanStart(span);
  walkStamps(bytes_.data() + start.offset, std::size_t(end - start.offset), start.pending, start.firstSample,
             [&](const StampedSample& stamped) { last = stamped.stamp; });
  return last;
}

}  // namespace velmar
