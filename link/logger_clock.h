#pragma once
// The logger's clock against the PC's. The logger keeps weekday, hour and
// minute only (its RAM bytes 98, 97, 96), so the two are compared within
// the week, whichever way round is shorter.

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

namespace velmar {

struct WeekClock {
  int weekday = 0;  // 1 = Monday ... 7 = Sunday
  int hour = 0;
  int minute = 0;
};

// The clock in a RAM image; nothing when its bytes are no valid time.
std::optional<WeekClock> loggerClockOf(std::span<const std::uint8_t> ramImage);
// The PC's local clock now.
WeekClock pcWeekClock();

// Minutes the logger is ahead (positive) or behind (negative), in (-5040, 5040].
int clockOffsetMinutes(const WeekClock& logger, const WeekClock& pc);

// Off by more than this, the logger's clock is shown as wrong.
inline constexpr int ClockToleranceMinutes = 2;

// "Die Uhr des Loggers geht 2 Tage 8 h 35 min nach"; for 0, that it is right.
QString clockOffsetText(int minutes);

// The logger's clock (from a RAM image) against the PC's now.
struct ClockCheck {
  std::optional<int> offsetMinutes;  // nothing: the RAM holds no valid time
  bool wrong() const { return !offsetMinutes || std::abs(*offsetMinutes) > ClockToleranceMinutes; }
  QString text() const;  // by how much, or that there is no valid time
};
ClockCheck checkLoggerClock(std::span<const std::uint8_t> ramImage);

}  // namespace velmar
