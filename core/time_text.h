#pragma once
// The program's date and time forms, each spelled out once: what the user
// reads, what the log and the CSV files hold, and what file names carry.
// Numbers only, so no locale changes a file's bytes.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace velmar {

// "15.12.2026 13:05:06": shown, and in the log and every CSV file.
QString dateTimeText(const QDateTime& time);
// "15.12.2026 13:05:06,500": a series whose points come faster than a second.
QString dateTimeTextWithMilliseconds(const QDateTime& time);
// "15.12.2026 13:05": a read-out in a legend or a caption.
QString dateTimeMinuteText(const QDateTime& time);
// "Di 15.12. 13:05": a label on a time axis.
QString shortDateTimeText(const QDateTime& time);
// "15.12.": a day on a time axis.
QString dayText(const QDateTime& time);
// "13:05:06" and "13:05".
QString timeOfDayText(const QDateTime& time);
QString hourMinuteText(const QDateTime& time);
// "2026-12-15T13:05:06": for other programs.
QString isoDateTimeText(const QDateTime& time);
// The form of dateTimeText, for a field the user types a time into.
QString dateTimeEditFormat();
// The PC's local time now, as dateTimeText writes it: the log's stamp.
std::string localDateTimeText();

// How long: "45 s", "9 min", "9 min 5 s", "1 h 39 min", "2 d 3 h"; a
// part that is 0 at the end is left out.
QString durationText(std::int64_t seconds);

// "2026-12-15_13-05-06": a file named by a time (read-outs, series, exports).
QString fileNameTimeText(const QDateTime& time);
// "2026-12-15": a day in a file name.
QString fileNameDayText(const QDate& day);
// The first time of that form in a file's name (not its folders').
std::optional<QDateTime> timeInFileName(const QString& path);

// dateTimeText for many times in a row, as the CSV export writes millions
// of them: the date is made once a day, the time of day by hand. Times are
// seconds since 1970 of a clock that counts local time as if it were UTC.
class DateTimeTexts {
 public:
  const QByteArray& of(std::int64_t wallSeconds);

 private:
  std::int64_t day_ = 0;
  QByteArray text_;
};

}  // namespace velmar
