#include "flash/sample_stream.h"

#include <algorithm>

#include "link/protocol.h"

namespace velmar {

QString TimeStamp::label() const {
  const auto& day = GermanWeekdays[std::size_t(weekday) % GermanWeekdays.size()];
  return QStringLiteral("%1/%2:%3")
      .arg(QLatin1String(day.data(), qsizetype(day.size())))
      .arg(hour, 2, 10, QLatin1Char('0'))
      .arg(minute, 2, 10, QLatin1Char('0'));
}

SampleReader::SampleReader(QIODevice& device, qint64 startOffset, PendingStamp pending)
    : device_(device), chunk_(1 << 16), offset_(startOffset), pending_(pending) {}

int SampleReader::nextByte() {
  if (position_ == available_) {
    const qint64 count = device_.read(chunk_.data(), qint64(chunk_.size()));
    if (count <= 0) return -1;
    available_ = std::size_t(count);
    position_ = 0;
  }
  ++offset_;
  return std::uint8_t(chunk_[position_++]);
}

std::optional<Sample> SampleReader::next() {
  int byte;
  while ((byte = nextByte()) >= 0x80) {
    const FlashByte marker = decodeFlashByte(std::uint8_t(byte));
    switch (marker.kind) {
      case FlashByteKind::Minute: pending_.minute = marker.value; break;
      case FlashByteKind::Hour: pending_.hour = marker.value; break;
      case FlashByteKind::Weekday: pending_.weekday = marker.value; break;
      default: break;
    }
  }
  if (byte < 0) return std::nullopt;
  Sample sample{offset_ - 1, std::uint8_t(byte), std::nullopt};
  constexpr int None = PendingStamp::None;
  if (pending_.weekday != None && pending_.hour != None && pending_.minute != None) {
    sample.stamp = TimeStamp{pending_.weekday, pending_.hour, pending_.minute};
    pending_ = {};
  }
  return sample;
}

namespace {
std::optional<TimeStamp> lastStampFrom(SampleReader& reader, qint64 offset, std::optional<TimeStamp> last) {
  while (const std::optional<Sample> sample = reader.next()) {
    if (sample->offset > offset) break;
    if (sample->stamp) last = sample->stamp;
  }
  return last;
}
}  // namespace

std::optional<TimeStamp> lastStampUpTo(QIODevice& device, qint64 offset) {
  SampleReader reader(device);
  return lastStampFrom(reader, offset, std::nullopt);
}

StampIndex StampIndex::build(QIODevice& device) {
  StampIndex index;
  index.built_ = true;
  if (!device.seek(0)) return index;
  index.checkpoints_.push_back({0, {}, std::nullopt});
  SampleReader reader(device);
  std::optional<TimeStamp> last;
  while (const std::optional<Sample> sample = reader.next()) {
    if (sample->stamp) last = sample->stamp;
    if (sample->offset + 1 - index.checkpoints_.back().resumeAt >= Stride)
      index.checkpoints_.push_back({sample->offset + 1, reader.pending(), last});
  }
  return index;
}

std::optional<TimeStamp> StampIndex::lastStampUpTo(QIODevice& device, qint64 offset) const {
  // The last checkpoint at or before `offset`.
  auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), offset,
                                [](qint64 at, const Checkpoint& c) { return at < c.resumeAt; });
  if (after == checkpoints_.begin() || !device.seek(std::prev(after)->resumeAt)) return std::nullopt;
  const Checkpoint& from = *std::prev(after);
  SampleReader reader(device, from.resumeAt, from.pending);
  return lastStampFrom(reader, offset, from.last);
}

}  // namespace velmar
