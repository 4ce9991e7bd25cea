#include "link/protocol.h"

#include <cstdlib>
#include <ctime>

namespace velmar {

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
    // Every index is tried, "no weekday" too: "??" never matches a day name.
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

ClockReading pcClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int weekday = local.tm_wday == 0 ? 7 : local.tm_wday;  // 1 = Monday ... 7 = Sunday
  const char* text = std::ctime(&now);
  return readClock(text ? text : "", encodeWeekday(weekday));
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
