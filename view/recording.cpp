/*
 * Derives what the whole-recording view shows about a read-out besides the chart: where long-view
 * parts start after a gap, which quantity judges it, and text lines for its statistics and limit
 * excursions. For a long view, judgeByParts settles the recording's quantity and todaysLimits,
 * which statisticsLine and limitLines then read. Each part of a long view keeps its own quantity,
 * and partQuantityLines and limitLines report and judge by those where they differ.
 */
#include "view/recording.h"

#include "core/time_text.h"
#include "flash/limit_statistics.h"

namespace velmar::view {

// Part 0 never counts, as nothing lies before it; a part that continues the one before adds no
// gap.
std::vector<qint64> Recording::gapsBefore() const {
  std::vector<qint64> gaps;
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (!parts[i].continues) gaps.push_back(parts[i].firstSample);
  return gaps;
}

void judgeByParts(Recording& recording, const std::optional<Quantity>& today) {
  // A single file has no parts and keeps the quantity it already has.
  if (recording.parts.empty()) return;
  bool anyToday = false;
  // Parts with no record of their own have today's quantity written into them, so a later call
  // with another `today` replaces it.
  for (LongViewPart& part : recording.parts)
    if (part.quantity.today) {
      part.quantity.quantity = today;
      anyToday = true;
    }
  // Agreement is checked after that step, so a part on today's quantity agrees with recorded parts
  // that hold the same one.
  const bool agree = partsAgree(recording.parts);
  recording.quantity = agree ? recording.parts.front().quantity.quantity : today;
  // Today's limits are flagged both when a part borrowed them and when the parts disagree, since
  // the drawn quantity is then today's.
  recording.todaysLimits = anyToday || !agree;
}

QString quantityInForceText(const QuantityInForce& inForce) {
  const auto& quantity = inForce.quantity;
  QString text = !quantity               ? QStringLiteral("Rohwerte, ohne Grenzen")
                 : quantity->hasLimits() ? QStringLiteral("%1; %2").arg(quantity->title(), quantity->limitsText())
                                         : QStringLiteral("%1, ohne Grenzen").arg(quantity->title());
  if (inForce.today) text += QStringLiteral(" (von heute)");
  return text;
}

QStringList partQuantityLines(const Recording& recording) {
  const auto& parts = recording.parts;
  if (partsAgree(parts)) return {};
  const auto named = [](const LongViewPart& part) { return dateTimeMinuteText(fromWallSeconds(part.readOut)); };
  QStringList lines;
  // Runs of neighbouring parts with equal quantities share one line: parts A, A, B give one line
  // for the two A parts and one for B, while A, B, A give three lines.
  for (std::size_t first = 0; first < parts.size();) {
    std::size_t last = first;
    while (last + 1 < parts.size() && parts[last + 1].quantity == parts[first].quantity) ++last;
    const QString which = first == last
                              ? QStringLiteral("Auslesung %1").arg(named(parts[first]))
                              : QStringLiteral("Auslesungen %1 bis %2").arg(named(parts[first]), named(parts[last]));
    lines << QStringLiteral("%1: %2").arg(which, quantityInForceText(parts[first].quantity));
    first = last + 1;
  }
  return lines;
}

QString statisticsLine(const Recording& recording, qint64 from, qint64 to) {
  // The range is clipped to the recording; an empty or reversed range gives the no-values text.
  from = std::max<qint64>(from, 0);
  to = std::min(to, recording.samples());
  if (from >= to) return QStringLiteral("Keine Messwerte");
  const SampleRange values = recording.index->range(from, to);
  const double mean = double(recording.index->sum(from, to)) / double(to - from);
  const auto first = recording.times.timeOf(from), last = recording.times.timeOf(to - 1);
  // The time span is shown only when both ends of the range can be dated.
  const QString span = first && last
                           ? QStringLiteral(" · %1 bis %2 (%3)")
                                 .arg(fullDateTimeText(*first), fullDateTimeText(*last), durationText(*last - *first))
                           : QString();
  const auto& quantity = recording.quantity;
  int low = values.min, high = values.max;
  // For a quantity that falls as raw values rise, the largest raw value is the smallest value: raw
  // 10 to 50 shows the minimum from 50 and the maximum from 10.
  if (quantity && !quantity->rising()) std::swap(low, high);
  return QStringLiteral("%1 Messwerte%2 · Minimum %3 · Maximum %4 · Mittel %5")
      .arg(to - from)
      .arg(span)
      .arg(valueText(quantity, low), valueText(quantity, high), valueText(quantity, mean));
}

QStringList limitLines(const Recording& recording) {
  const QStringList byPart = partQuantityLines(recording);
  // Empty only when there is no quantity and the parts agree.
  if (!recording.quantity && byPart.isEmpty()) return {};
  QStringList lines;
  if (recording.quantity) {
    const Quantity& quantity = *recording.quantity;
    const QString limits = quantity.limitsText();
    lines << QStringLiteral("Messgröße: %1%2%3")
                 .arg(quantity.title(), limits.isEmpty() ? QString() : QStringLiteral("; ") + limits,
                      recording.todaysLimits && quantity.hasLimits() ? QStringLiteral(" (Grenzen von heute)")
                                                                     : QString());
  }
  if (!byPart.isEmpty()) {
    lines << QStringLiteral(
        "Die Auslesungen haben verschiedene Messgrößen oder Grenzen; jede ist nach ihren eigenen "
        "beurteilt:");
    for (const QString& line : byPart) lines << QStringLiteral("  ") + line;
  }
  // A long view by its parts, each by its own limits, and no excursion runs across a gap between them.
  const std::vector<LimitStretch> stretches = recording.parts.empty()
                                                  ? std::vector<LimitStretch>{{0, &*recording.quantity, false}}
                                                  : limitStretches(recording.parts);
  const LimitReport report = limitStatistics(*recording.index, stretches);
  const auto timeOf = [&](qint64 sample) {
    const auto time = recording.times.timeOf(sample);
    // Undated samples are named by their number counted from 1.
    return time ? fullDateTimeText(*time) : QStringLiteral("Messwert %1").arg(sample + 1);
  };
  const auto describe = [&](const QString& side, const std::optional<LimitStatistics>& statistics) {
    // A side without statistics gets no line. With a known interval the time outside is the count
    // times it, so 30 samples at 60 s give a duration of 1800 s; without one the count itself is
    // shown.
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
