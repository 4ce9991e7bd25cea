#include "view/recording.h"

#include <QLocale>

namespace velmar::view {

namespace {
QString duration(WallSeconds seconds) {
  const WallSeconds days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
  if (days > 0) return QStringLiteral("%1 d %2 h").arg(days).arg(hours);
  if (hours > 0) return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes);
  return QStringLiteral("%1 min %2 s").arg(minutes).arg(seconds % 60);
}
}  // namespace

QString statisticsLine(const Recording& recording, qint64 from, qint64 to) {
  from = std::max<qint64>(from, 0);
  to = std::min(to, recording.samples());
  if (from >= to) return QStringLiteral("Keine Messwerte");
  const SampleRange values = recording.index->range(from, to);
  const double mean = double(recording.index->sum(from, to)) / double(to - from);
  const auto first = recording.times.timeOf(from), last = recording.times.timeOf(to - 1);
  const QString span = first && last
                           ? QStringLiteral(" · %1 bis %2 (%3)")
                                 .arg(fullDateTimeText(*first), fullDateTimeText(*last), duration(*last - *first))
                           : QString();
  return QStringLiteral("%1 Messwerte%2 · Minimum %3 · Maximum %4 · Mittel %5")
      .arg(to - from)
      .arg(span)
      .arg(values.min)
      .arg(values.max)
      .arg(QLocale(QLocale::German).toString(mean, 'f', 1));
}

}  // namespace velmar::view
