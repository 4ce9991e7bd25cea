/*
 * Reads a device through a 64 KiB chunk and counts the file offset of every byte taken. next()
 * feeds each non-sample byte to the pending stamp and returns the first sample byte, with its
 * offset and the stamp, if the stamp is complete.
 */
#include "flash/sample_stream.h"

#include "core/time_code.h"

namespace velmar {

QString TimeStamp::label() const {
  // The modulo keeps any weekday value, even one out of range, inside the table.
  const auto& day = GermanWeekdays[std::size_t(weekday) % GermanWeekdays.size()];
  return QStringLiteral("%1/%2:%3")
      .arg(QLatin1String(day.data(), qsizetype(day.size())))
      .arg(hour, 2, 10, QLatin1Char('0'))
      .arg(minute, 2, 10, QLatin1Char('0'));
}

SampleReader::SampleReader(QIODevice& device, qint64 startOffset)
    : device_(device), chunk_(1 << 16), offset_(startOffset) {}

int SampleReader::nextByte() {
  if (position_ == available_) {
    const qint64 count = device_.read(chunk_.data(), qint64(chunk_.size()));
    // -1 cannot be a byte value (0..255), so it marks a failed or exhausted read.
    if (count <= 0) return -1;
    available_ = std::size_t(count);
    position_ = 0;
  }
  ++offset_;
  return std::uint8_t(chunk_[position_++]);
}

std::optional<Sample> SampleReader::next() {
  int byte;
  while ((byte = nextByte()) >= 0 && !isSample(std::uint8_t(byte))) pending_.take(std::uint8_t(byte));
  if (byte < 0) return std::nullopt;
  // offset_ is already one past the sample byte, hence the minus one.
  return Sample{offset_ - 1, std::uint8_t(byte), pending_.takeForSample()};
}

}  // namespace velmar
