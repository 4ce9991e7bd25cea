#pragma once
// The bytes the PC speaks to the Velmar logger and what it reads out of its
// answers. Pure data and encoding; nothing here touches the port.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/time_code.h"

namespace velmar {

using Bytes = std::string;  // command texts: 8-bit bytes, any value but zero

namespace command {
inline const Bytes ReadFlash = "F";
inline const Bytes Measure = "M";
inline const Bytes ReadRam = "R";
inline const Bytes EraseFlash = "C";
inline const Bytes StartLogging1s = "1P";
inline const Bytes StartLogging6s = "6P";
inline const Bytes StartLogging1min = "LP";
inline const Bytes StopTraffic = "\x1b\x1b\x1b";
}  // namespace command

constexpr std::uint8_t Esc = 0x1B;

// The PC clock as the tick reads it: the time codes and the caption text.
struct ClockReading {
  std::uint8_t DayCode;
  std::uint8_t HourCode;
  std::uint8_t MinuteCode;
  std::string caption;  // the ctime text with its weekday in German
};

// Reads a ctime text ("Tue Dec 15 13:05:00 2026\n"). An unknown weekday
// leaves the day code as it was, so it is passed in.
ClockReading readClock(std::string ctimeText, std::uint8_t previousDayCode);

// The PC's local clock now, as the tick and the set-clock frame read it.
// Should the ctime text name no weekday, the local calendar's is taken, so
// that the frame never carries a stale or missing day.
ClockReading pcClock();

// ESC, hour, minute, day, ESC, 'R' - cut at the first zero byte, so before the
// first clock tick (codes still 0) the frame is a lone ESC.
Bytes setClockFrame(std::uint8_t dayCode, std::uint8_t hourCode, std::uint8_t minuteCode);

// Width of the measurement bar for value v; zero or less shows no bar.
constexpr int measurementBarWidth(std::uint8_t v) { return 2 * int(v) - 10; }

// The RAM image answer: its size as stored and where the logger keeps its clock.
constexpr std::size_t RamImageSize = 256;
constexpr std::size_t RamMinuteIndex = 96;
constexpr std::size_t RamHourIndex = 97;
constexpr std::size_t RamWeekdayIndex = 98;

}  // namespace velmar
