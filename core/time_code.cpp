/*
 * Weekday abbreviation tables indexed 1 for Monday to 7 for Sunday; index 0 is a placeholder.
 */
#include "core/time_code.h"

namespace velmar {

const std::array<std::string_view, WeekdayCount> EnglishWeekdayKeys = {"??", "Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
const std::array<std::string_view, WeekdayCount> GermanWeekdays = {"??", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

}  // namespace velmar
