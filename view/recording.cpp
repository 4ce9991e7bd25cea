#include "view/recording.h"

#include "core/time_text.h"
#include "flash/limit_statistics.h"

namespace velmar::view {

std::vector<qint64> Recording::gapsBefore() const {
  std::vector<qint64> gaps;
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (!parts[i].continues) gaps.push_back(parts[i].firstSample);
  return gaps;
}

QString statisticsLine(const Recording& recording, qint64 from, qint64 to) {
  from = std::max<qint64>(from, 0);
  to = std::min(to, recording.samples());
  if (from >= to) return QStringLiteral("Keine Messwerte");
  const SampleRange values = recording.index->range(from, to);
  const double mean = double(recording.index->sum(from, to)) / double(to - from);
  const auto first = recording.times.timeOf(from), last = recording.times.timeOf(to - 1);
  const QString span = first && last
                           ? QStringLiteral(" · %1 bis %2 (%3)")
                                 .arg(fullDateTimeText(*first), fullDateTimeText(*last), durationText(*last - *first))
                           : QString();
  const auto& quantity = recording.quantity;
  int low = values.min, high = values.max;
  if (quantity && !quantity->rising()) std::swap(low, high);
  return QStringLiteral("%1 Messwerte%2 · Minimum %3 · Maximum %4 · Mittel %5")
      .arg(to - from)
      .arg(span)
      .arg(valueText(quantity, low), valueText(quantity, high), valueText(quantity, mean));
}

QStringList limitLines(const Recording& recording) {
  if (!recording.quantity) return {};
  const Quantity& quantity = *recording.quantity;
  QStringList limits;
  if (quantity.lower) limits << QStringLiteral("Untergrenze %1").arg(quantity.inUnit(*quantity.lower));
  if (quantity.upper) limits << QStringLiteral("Obergrenze %1").arg(quantity.inUnit(*quantity.upper));
  const QString named = limits.isEmpty() ? QString() : QStringLiteral("; ") + limits.join(QStringLiteral(", "));
  QStringList lines{
      QStringLiteral("Messgröße: %1%2%3")
          .arg(quantity.title(), named,
               recording.todaysLimits && quantity.hasLimits() ? QStringLiteral(" (Grenzen von heute)") : QString())};
  const LimitReport report = limitStatistics(*recording.index, quantity);
  const auto timeOf = [&](qint64 sample) {
    const auto time = recording.times.timeOf(sample);
    return time ? fullDateTimeText(*time) : QStringLiteral("Messwert %1").arg(sample + 1);
  };
  const auto describe = [&](const QString& side, const std::optional<LimitStatistics>& statistics) {
    if (!statistics) return;
    const auto interval = recording.times.intervalSeconds();
    const QString outside = interval ? durationText(statistics->samplesOutside * *interval)
                                     : QStringLiteral("%1 Messwerte").arg(statistics->samplesOutside);
    QString line = QStringLiteral("%1: %2 in %3 Abweichung(en)").arg(side, outside).arg(statistics->excursions);
    if (statistics->longest)
      line += QStringLiteral(", die längste von %1 bis %2")
                  .arg(timeOf(statistics->longest->first), timeOf(statistics->longest->last));
    lines << line;
  };
  describe(QStringLiteral("Unter der Untergrenze"), report.lower);
  describe(QStringLiteral("Über der Obergrenze"), report.upper);
  return lines;
}

}  // namespace velmar::view
