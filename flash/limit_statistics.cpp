#include "flash/limit_statistics.h"

#include <array>
#include <bit>
#include <cstring>

#include "core/time_code.h"

namespace velmar {

namespace {

// The runs of samples outside, told in order, a sample or many at a time.
class Excursions {
 public:
  void outside(qint64 first, qint64 count) {
    statistics_.samplesOutside += count;
    if (current_)
      current_->last = first + count - 1;
    else
      current_ = Excursion{first, first + count - 1};
  }
  void inside() {
    if (!current_) return;
    ++statistics_.excursions;
    if (!statistics_.longest || current_->samples() > statistics_.longest->samples()) statistics_.longest = current_;
    current_.reset();
  }
  // Up to eight samples in a row, bit i set where sample `first + i` is outside.
  void some(qint64 first, unsigned outsideBits, int count) {
    if (outsideBits == 0) return inside();
    if (outsideBits == (1u << count) - 1) return outside(first, count);
    for (int at = 0; at < count;) {
      const unsigned rest = outsideBits >> at;
      if (rest & 1u) {
        const int run = std::countr_one(rest);
        outside(first + at, run);
        at += run;
      } else {
        inside();
        at = rest == 0 ? count : at + std::countr_zero(rest);
      }
    }
  }
  LimitStatistics finish() {
    inside();
    return statistics_;
  }

 private:
  LimitStatistics statistics_;
  std::optional<Excursion> current_;
};

// The raw values outside, when they are one interval (as a linear scale
// makes them); eight samples are then tested at once.
struct OutsideInterval {
  std::uint8_t low, high;
};

std::optional<OutsideInterval> intervalOf(const std::array<bool, 128>& outside) {
  int low = -1, high = -1;
  for (int raw = 0; raw < 128; ++raw)
    if (outside[std::size_t(raw)]) {
      if (low < 0) low = raw;
      high = raw;
    }
  if (low < 0) return std::nullopt;
  for (int raw = low; raw <= high; ++raw)
    if (!outside[std::size_t(raw)]) return std::nullopt;
  return OutsideInterval{std::uint8_t(low), std::uint8_t(high)};
}

constexpr std::uint64_t Ones = 0x0101010101010101ull, High = 0x8080808080808080ull;

// Bit i set where byte i of the word (as loaded on a little-endian machine) has its high bit.
unsigned highBits(std::uint64_t word) { return unsigned((((word & High) >> 7) * 0x0102040810204080ull) >> 56); }

// Bit i set where byte i lies in the interval, the high bit of each byte
// left out. Each byte's high bit is set by adding, which never carries into
// the next byte for values below 0x80.
unsigned inInterval(std::uint64_t word, OutsideInterval interval) {
  word &= ~High;
  const std::uint64_t atLeastLow = word + Ones * std::uint64_t(0x80 - interval.low);
  const std::uint64_t aboveHigh = word + Ones * std::uint64_t(0x7F - interval.high);
  return highBits(atLeastLow & ~aboveHigh);
}

// Where a pass over the blocks stands: the block, and the samples before it.
struct BlockCursor {
  std::size_t block = 0;
  qint64 sample = 0;
};

// One pass over the index's blocks, for the samples [from, to), from
// `cursor` on, which it leaves at the block holding `to`: ranges taken in
// order walk the blocks once. A block whose samples all lie on one side is
// taken whole; in the others, eight bytes are tested at once, and the runs
// of samples between their markers taken together. A block the range only
// partly covers is taken a byte at a time.
void excursionsWhere(const RecordingIndex& index, const std::array<bool, 128>& outside, qint64 from, qint64 to,
                     Excursions& excursions, BlockCursor& cursor) {
  std::array<int, 129> outsideBelow{};  // raw values outside, below each raw value
  for (std::size_t raw = 0; raw < outside.size(); ++raw) outsideBelow[raw + 1] = outsideBelow[raw] + outside[raw];
  const std::optional<OutsideInterval> interval =
      std::endian::native == std::endian::little ? intervalOf(outside) : std::nullopt;
  const std::span<const std::uint8_t> bytes = index.bytes();
  qint64 sample = cursor.sample;
  std::size_t block = cursor.block;
  for (; block < index.blockCount() && sample < to; ++block) {
    const int samples = index.samplesIn(block);
    if (samples == 0) continue;
    if (sample + samples > to) cursor = {block, sample};  // the next range begins in this block
    if (sample + samples <= from) {
      sample += samples;
      continue;
    }
    const SampleRange range = index.rangeOf(block);
    const int outsideInRange = outsideBelow[std::size_t(range.max) + 1] - outsideBelow[std::size_t(range.min)];
    const std::size_t begin = block * RecordingIndex::BlockBytes;
    const std::size_t end = std::min<std::size_t>(bytes.size(), begin + RecordingIndex::BlockBytes);
    if (sample < from || sample + samples > to) {
      qint64 at = sample;
      for (std::size_t i = begin; i < end; ++i) {
        if (!isSample(bytes[i])) continue;
        if (at >= from && at < to) {
          if (outside[bytes[i]])
            excursions.outside(at, 1);
          else
            excursions.inside();
        }
        ++at;
      }
    } else if (outsideInRange == 0) {
      excursions.inside();
    } else if (outsideInRange == range.max - range.min + 1) {
      excursions.outside(sample, samples);
    } else {
      qint64 at = sample;
      for (std::size_t i = begin; i < end;) {
        if (interval && i + 8 <= end) {
          std::uint64_t word;
          std::memcpy(&word, bytes.data() + i, 8);
          const unsigned samplesHere = ~highBits(word) & 0xFFu;
          const unsigned outsideHere = inInterval(word, *interval) & samplesHere;
          if (samplesHere == 0xFF) {
            excursions.some(at, outsideHere, 8);
            at += 8;
          } else {
            for (int bit = 0; samplesHere >> bit;) {
              bit += std::countr_zero(samplesHere >> bit);  // past the markers
              const int run = std::countr_one(samplesHere >> bit);
              excursions.some(at, (outsideHere >> bit) & ((1u << run) - 1), run);
              at += run;
              bit += run;
            }
          }
          i += 8;
          continue;
        }
        if (isSample(bytes[i])) {
          if (outside[bytes[i]])
            excursions.outside(at, 1);
          else
            excursions.inside();
          ++at;
        }
        ++i;
      }
    }
    sample += samples;
  }
  if (sample <= to) cursor = {block, sample};  // every block up to here is behind the next range
}

// One side's limit over all stretches; nothing where no stretch sets it.
template <typename Limit, typename Beyond>
std::optional<LimitStatistics> sideOver(const RecordingIndex& index, std::span<const LimitStretch> stretches,
                                        Limit limitOf, Beyond beyond) {
  Excursions excursions;
  BlockCursor cursor;
  bool anyLimit = false;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    const LimitStretch& stretch = stretches[i];
    const qint64 to = i + 1 < stretches.size() ? stretches[i + 1].firstSample : index.sampleCount();
    if (!stretch.continues) excursions.inside();  // a gap ends any excursion
    const std::optional<double> limit = stretch.quantity ? limitOf(*stretch.quantity) : std::nullopt;
    if (!limit) {
      excursions.inside();
      continue;
    }
    anyLimit = true;
    std::array<bool, 128> outside{};
    for (int raw = 0; raw < 128; ++raw) outside[std::size_t(raw)] = beyond(stretch.quantity->valueOf(raw), *limit);
    excursionsWhere(index, outside, stretch.firstSample, to, excursions, cursor);
  }
  if (!anyLimit) return std::nullopt;
  return excursions.finish();
}

}  // namespace

LimitReport limitStatistics(const RecordingIndex& index, const Quantity& quantity) {
  const LimitStretch whole{0, &quantity, false};
  return limitStatistics(index, std::span(&whole, 1));
}

LimitReport limitStatistics(const RecordingIndex& index, std::span<const LimitStretch> stretches) {
  return {sideOver(
              index, stretches, [](const Quantity& q) { return q.lower; },
              [](double value, double limit) { return value < limit; }),
          sideOver(
              index, stretches, [](const Quantity& q) { return q.upper; },
              [](double value, double limit) { return value > limit; })};
}

}  // namespace velmar
