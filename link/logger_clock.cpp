/*
 * Reads the logger's weekday clock from a RAM image and the PC's local clock. Reduces their
 * difference to the shorter signed offset within a week. ClockCheck turns that offset, or the lack
 * of a valid time, into a German sentence.
 */
#include "link/logger_clock.h"

#include <QStringList>

#include <cstdlib>
#include <ctime>

#include "link/protocol.h"

namespace velmar {

namespace {
constexpr int MinutesPerDay = 24 * 60;
constexpr int MinutesPerWeek = 7 * MinutesPerDay;

int minuteOfWeek(const WeekClock& clock) {
  // Monday 00:00 is 0 and Sunday 23:59 is 10079.
  return (clock.weekday - 1) * MinutesPerDay + clock.hour * 60 + clock.minute;
}
}  // namespace

std::optional<WeekClock> loggerClockOf(std::span<const std::uint8_t> ramImage) {
  if (ramImage.size() <= RamWeekdayIndex) return std::nullopt;
  const WeekClock clock{ramImage[RamWeekdayIndex], ramImage[RamHourIndex], ramImage[RamMinuteIndex]};
  // A weekday of 0 or an hour of 24, for example, gives nothing.
  if (clock.weekday < 1 || clock.weekday > 7 || clock.hour > 23 || clock.minute > 59) return std::nullopt;
  return clock;
}

WeekClock pcWeekClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_wday counts Sunday as 0; it is mapped to 7 to match 1 = Monday ... 7 = Sunday.
  return {local.tm_wday == 0 ? 7 : local.tm_wday, local.tm_hour, local.tm_min};
}

int clockOffsetMinutes(const WeekClock& logger, const WeekClock& pc) {
  // % keeps the sign of the left side, so the remainder lies in (-10080, 10080). The two steps
  // below bring it into (-5040, 5040]. Example: logger Monday 00:10 (10), PC Sunday 23:50 (10070):
  // -10060 becomes 20, so the logger is 20 min ahead.
  int offset = (minuteOfWeek(logger) - minuteOfWeek(pc)) % MinutesPerWeek;
  if (offset <= -MinutesPerWeek / 2) offset += MinutesPerWeek;
  if (offset > MinutesPerWeek / 2) offset -= MinutesPerWeek;
  return offset;
}

QString clockOffsetText(int minutes) {
  if (minutes == 0) return QStringLiteral("Die Uhr des Loggers geht richtig");
  const int size = std::abs(minutes);
  QStringList parts;
  // Example: 3395 minutes gives 2 days, 515 % 1440 / 60 = 8 h and 35 min; parts that are zero are
  // left out.
  if (const int days = size / MinutesPerDay; days > 0)
    parts << (days == 1 ? QStringLiteral("1 Tag") : QStringLiteral("%1 Tage").arg(days));
  if (const int hours = size % MinutesPerDay / 60; hours > 0) parts << QStringLiteral("%1 h").arg(hours);
  if (const int rest = size % 60; rest > 0) parts << QStringLiteral("%1 min").arg(rest);
  return QStringLiteral("Die Uhr des Loggers geht %1 %2")
      .arg(parts.join(QLatin1Char(' ')), minutes > 0 ? QStringLiteral("vor") : QStringLiteral("nach"));
}

QString ClockCheck::text() const {
  return offsetMinutes ? clockOffsetText(*offsetMinutes) : QStringLiteral("Der Logger meldet keine gültige Uhrzeit");
}

ClockCheck checkLoggerClock(std::span<const std::uint8_t> ramImage) {
  const std::optional<WeekClock> logger = loggerClockOf(ramImage);
  // The PC clock is read at this call.
  return {logger ? std::optional(clockOffsetMinutes(*logger, pcWeekClock())) : std::nullopt};
}

}  // namespace velmar
