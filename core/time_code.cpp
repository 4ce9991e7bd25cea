#include "core/time_code.h"

namespace velmar {

const std::array<std::string_view, WeekdayCount> EnglishWeekdayKeys = {"??", "Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
const std::array<std::string_view, WeekdayCount> GermanWeekdays = {"??", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

FlashByte decodeFlashByte(std::uint8_t byte) {
  if (isSample(byte)) return {FlashByteKind::Sample, byte};
  if (byte <= 0xBB) return {FlashByteKind::Minute, byte & 0x7F};
  if (byte >= 0xC0 && byte <= 0xD7) return {FlashByteKind::Hour, byte & 0x1F};
  if (byte >= 0xE0 && byte <= 0xE7) return {FlashByteKind::Weekday, byte & 0x0F};
  return {FlashByteKind::Meaningless, 0};
}

}  // namespace velmar
