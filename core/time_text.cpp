/*
 * Formats the program's date-time texts with fixed Qt format strings, so the output depends on no
 * locale setting. timeInFileName scans a name for the digit pattern that fileNameTimeText writes
 * and builds the time from those digits by hand. DateTimeTexts keeps one formatted line per day
 * and rewrites only its last eight characters for each new time of that day.
 */
#include "core/time_text.h"

#include <QFileInfo>

#include <string_view>

#include "core/time_code.h"

namespace velmar {

namespace {
const QString DateTime = QStringLiteral("dd.MM.yyyy HH:mm:ss");
const QString FileNameTime = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
}  // namespace

QString dateTimeText(const QDateTime& time) { return time.toString(DateTime); }
QString dateTimeTextWithMilliseconds(const QDateTime& time) {
  return time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss,zzz"));
}
QString dateTimeMinuteText(const QDateTime& time) { return time.toString(QStringLiteral("dd.MM.yyyy HH:mm")); }
QString shortDateTimeText(const QDateTime& time) {
  // dayOfWeek gives 1 for Monday to 7 for Sunday, which are the table's indices; an invalid date
  // gives 0, which picks the placeholder.
  const auto day = GermanWeekdays[std::size_t(time.date().dayOfWeek())];
  return QStringLiteral("%1 %2").arg(QLatin1String(day.data(), qsizetype(day.size())),
                                     time.toString(QStringLiteral("dd.MM. HH:mm")));
}
QString dayText(const QDateTime& time) { return time.toString(QStringLiteral("dd.MM.")); }
QString timeOfDayText(const QDateTime& time) { return time.toString(QStringLiteral("HH:mm:ss")); }
QString hourMinuteText(const QDateTime& time) { return time.toString(QStringLiteral("HH:mm")); }
QString isoDateTimeText(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }
QString dateTimeEditFormat() { return DateTime; }
std::string localDateTimeText() { return dateTimeText(QDateTime::currentDateTime()).toStdString(); }

QString durationText(std::int64_t seconds) {
  const auto pair = [](std::int64_t big, const char* bigUnit, std::int64_t small, const char* smallUnit) {
    const QString head = QStringLiteral("%1 %2").arg(big).arg(QLatin1String(bigUnit));
    return small == 0 ? head : QStringLiteral("%1 %2 %3").arg(head).arg(small).arg(QLatin1String(smallUnit));
  };
  // Only the two largest units are shown, and the rest is dropped rather than rounded: 93784 s
  // becomes 1 d 2 h, and 3600 s becomes 1 h alone.
  if (seconds >= 86400) return pair(seconds / 86400, "d", seconds % 86400 / 3600, "h");
  if (seconds >= 3600) return pair(seconds / 3600, "h", seconds % 3600 / 60, "min");
  if (seconds >= 60) return pair(seconds / 60, "min", seconds % 60, "s");
  return QStringLiteral("%1 s").arg(seconds);
}

QString fileNameTimeText(const QDateTime& time) { return time.toString(FileNameTime); }
QString fileNameDayText(const QDate& day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

std::optional<QDateTime> timeInFileName(const QString& path) {
  // Read by hand: the archive's table reads a thousand names before it
  // shows, and a date parser by format takes tens of microseconds each.
  const QString name = QFileInfo(path).fileName();
  static constexpr std::string_view Shape = "dddd-dd-dd_dd-dd-dd";  // FileNameTime's
  // Each start position is tried in turn. The first slice that fits the shape decides: an
  // impossible date there ends the search with nothing instead of looking further along.
  for (qsizetype at = 0; at + qsizetype(Shape.size()) <= name.size(); ++at) {
    const auto fits = [&] {
      for (std::size_t i = 0; i < Shape.size(); ++i) {
        const QChar c = name[at + qsizetype(i)];
        if (Shape[i] == 'd' ? !(c >= u'0' && c <= u'9') : c != QChar::fromLatin1(Shape[i])) return false;
      }
      return true;
    };
    if (!fits()) continue;
    const auto number = [&](qsizetype from, qsizetype digits) {
      int value = 0;
      for (qsizetype i = 0; i < digits; ++i) value = value * 10 + (name[at + from + i].unicode() - u'0');
      return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time);
  }
  return std::nullopt;
}

const QByteArray& DateTimeTexts::of(std::int64_t wallSeconds) {
  constexpr std::int64_t Day = 86400;
  // Floor division, so a time before 1970 lands in its own day: -1 gives day -1, not day 0.
  const std::int64_t day = wallSeconds >= 0 ? wallSeconds / Day : (wallSeconds - Day + 1) / Day;
  // The empty check makes the first call build the text even when its day equals the initial day_
  // of 0.
  if (day != day_ || text_.isEmpty()) {
    day_ = day;
    text_ = dateTimeText(QDateTime::fromSecsSinceEpoch(day * Day, Qt::UTC)).toLatin1();  // "dd.MM.yyyy 00:00:00"
  }
  const int inDay = int(wallSeconds - day * Day);
  // The last eight characters are HH:mm:ss, and digits go at offsets 0, 3 and 6, past the colons;
  // 3725 seconds into the day writes 01:02:05.
  char* clock = text_.data() + text_.size() - 8;
  const int parts[] = {inDay / 3600, inDay / 60 % 60, inDay % 60};
  for (int i = 0; i < 3; ++i) {
    clock[3 * i] = char('0' + parts[i] / 10);
    clock[3 * i + 1] = char('0' + parts[i] % 10);
  }
  return text_;
}

}  // namespace velmar
