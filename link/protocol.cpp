#include "link/protocol.h"

#include <cstdlib>

namespace velmar {

const std::array<std::string_view, WeekdayCount> EnglishWeekdayKeys = {"??", "Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
const std::array<std::string_view, WeekdayCount> GermanWeekdays = {"??", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

FlashByte decodeFlashByte(std::uint8_t byte) {
  if (byte < 0x80) return {FlashByteKind::Sample, byte};
  if (byte <= 0xBB) return {FlashByteKind::Minute, byte & 0x7F};
  if (byte >= 0xC0 && byte <= 0xD7) return {FlashByteKind::Hour, byte & 0x1F};
  if (byte >= 0xE0 && byte <= 0xE7) return {FlashByteKind::Weekday, byte & 0x0F};
  return {FlashByteKind::Meaningless, 0};
}

namespace {
// Reads a number the way atol does: optional blanks, sign, digits, stop at
// the first other character. A short text reads as 0.
long numberAt(const std::string& text, std::size_t position) {
  if (position >= text.size()) return 0;
  return std::strtol(text.c_str() + position, nullptr, 10);
}
}  // namespace

ClockReading readClock(std::string ctimeText, std::uint8_t previousDayCode) {
  ClockReading reading{previousDayCode, 0, 0, {}};
  if (ctimeText.size() >= 3) {
    // Every index is tried, as the original did; "??" never matches a day name.
    for (int index = 0; index < WeekdayCount; ++index) {
      if (ctimeText.compare(0, 2, EnglishWeekdayKeys[index]) == 0) {
        reading.DayCode = encodeWeekday(index);
        ctimeText.replace(0, 2, GermanWeekdays[index]);
        ctimeText[2] = ' ';
      }
    }
  }
  reading.HourCode = std::uint8_t(HourBase + numberAt(ctimeText, 11));
  reading.MinuteCode = std::uint8_t(MinuteBase + numberAt(ctimeText, 14));
  reading.caption = std::move(ctimeText);
  return reading;
}

Bytes setClockFrame(std::uint8_t dayCode, std::uint8_t hourCode, std::uint8_t minuteCode) {
  const std::uint8_t frame[] = {Esc, hourCode, minuteCode, dayCode, Esc, 'R'};
  Bytes text;
  for (std::uint8_t byte : frame) {
    if (byte == 0) break;
    text.push_back(char(byte));
  }
  return text;
}

}  // namespace velmar
