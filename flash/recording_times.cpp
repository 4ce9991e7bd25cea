#include "flash/recording_times.h"

#include <QDate>

#include <algorithm>
#include <limits>

#include "core/time_code.h"

namespace velmar {

namespace {

// How far the logger's clock may run ahead of the PC's before its last stamp
// is taken to lie on an earlier day.
constexpr WallSeconds ClockAheadAllowance = 5 * 60;

// The latest wall time not after `limit` with this weekday (0: any), hour and minute.
WallSeconds latestAtOrBefore(WallSeconds limit, const TimeStamp& stamp) {
  const QDate limitDate = fromWallSeconds(limit).date();
  for (int back = 0; back <= 7; ++back) {
    const QDate date = limitDate.addDays(-back);
    if (stamp.weekday != 0 && date.dayOfWeek() != stamp.weekday) continue;
    const WallSeconds candidate =
        toWallSeconds(QDateTime(date, QTime(0, 0), Qt::UTC)) + stamp.hour * 3600 + stamp.minute * 60;
    if (candidate <= limit) return candidate;
  }
  return limit;  // not reached: a week back always fits
}

}  // namespace

WallSeconds toWallSeconds(const QDateTime& localTime) {
  const QDateTime wall(localTime.date(), localTime.time(), Qt::UTC);
  return wall.toSecsSinceEpoch();
}

QDateTime fromWallSeconds(WallSeconds seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

QString shortDateTimeLabel(WallSeconds seconds) {
  const QDateTime time = fromWallSeconds(seconds);
  const auto day = GermanWeekdays[std::size_t(time.date().dayOfWeek())];
  return QStringLiteral("%1 %2").arg(QLatin1String(day.data(), qsizetype(day.size())),
                                     time.toString(QStringLiteral("dd.MM. HH:mm")));
}

QString fullDateTimeText(WallSeconds seconds) {
  return fromWallSeconds(seconds).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

namespace {
// Stamps carry minutes only, so seconds per sample are rough; they must
// still point clearly at one of the logger's intervals.
std::optional<int> snappedInterval(double secondsPerSample) {
  for (const int interval : {1, 6, 60})
    if (secondsPerSample >= interval / 1.5 && secondsPerSample <= interval * 1.5) return interval;
  return std::nullopt;
}

double secondsPerSample(qint64 fromSample, qint64 toSample, WallSeconds from, WallSeconds to) {
  return toSample > fromSample && to > from ? double(to - from) / double(toSample - fromSample) : 0;
}
}  // namespace

std::optional<int> estimateInterval(const std::vector<qint64>& samples, const std::vector<WallSeconds>& times) {
  std::vector<double> perSample;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if (const double s = secondsPerSample(samples[i - 1], samples[i], times[i - 1], times[i]); s > 0)
      perSample.push_back(s);
  if (perSample.empty()) return std::nullopt;
  std::nth_element(perSample.begin(), perSample.begin() + std::ptrdiff_t(perSample.size() / 2), perSample.end());
  return snappedInterval(perSample[perSample.size() / 2]);
}

RecordingTimes::RecordingTimes(const std::vector<StampedSample>& stamps, WallSeconds readOut) {
  if (stamps.empty()) return;
  stampSamples_.resize(stamps.size());
  stampTimes_.resize(stamps.size());
  const TimeStamp& lastStamp = stamps.back().stamp;
  // The last stamp: the latest date and time with its weekday, hour and
  // minute that is not after the read-out, allowing for a logger clock a few
  // minutes ahead of the PC's.
  WallSeconds next = latestAtOrBefore(readOut + ClockAheadAllowance, lastStamp);
  for (std::size_t i = stamps.size(); i-- > 0;) {
    if (i + 1 < stamps.size()) next = latestAtOrBefore(next, stamps[i].stamp);
    stampSamples_[i] = stamps[i].sample;
    stampTimes_[i] = next;
  }
  interval_ = estimateInterval(stampSamples_, stampTimes_);
  // A flash can hold runs logged at different intervals: each stretch
  // between two stamps takes its own where it can be told, else the usual one.
  stretchIntervals_.resize(stamps.size(), std::uint8_t(interval_.value_or(0)));
  for (std::size_t i = 0; i + 1 < stamps.size(); ++i)
    if (const auto own = snappedInterval(
            secondsPerSample(stampSamples_[i], stampSamples_[i + 1], stampTimes_[i], stampTimes_[i + 1])))
      stretchIntervals_[i] = std::uint8_t(*own);
}

std::optional<WallSeconds> RecordingTimes::timeOf(qint64 sample) const {
  const auto after = std::upper_bound(stampSamples_.begin(), stampSamples_.end(), sample);
  if (after == stampSamples_.begin()) return std::nullopt;  // before the first stamp
  const std::size_t k = std::size_t(after - stampSamples_.begin()) - 1;
  if (stampSamples_[k] == sample) return stampTimes_[k];
  const int interval = stretchIntervals_[k];
  if (interval == 0) return std::nullopt;
  const WallSeconds time = stampTimes_[k] + WallSeconds(interval) * (sample - stampSamples_[k]);
  // Never past the next stamp: the stamps are what the logger knew.
  return k + 1 < stampTimes_.size() ? std::min(time, stampTimes_[k + 1]) : time;
}

qint64 RecordingTimes::sampleAt(WallSeconds time) const {
  if (stampSamples_.empty()) return 0;
  const auto after = std::upper_bound(stampTimes_.begin(), stampTimes_.end(), time);
  if (after == stampTimes_.begin()) return stampSamples_.front();
  const std::size_t k = std::size_t(after - stampTimes_.begin()) - 1;
  const int interval = stretchIntervals_[k];
  if (interval == 0) return stampSamples_[k];
  const qint64 steps = (time - stampTimes_[k] + interval - 1) / interval;
  const qint64 limit = k + 1 < stampSamples_.size() ? stampSamples_[k + 1] : std::numeric_limits<qint64>::max();
  return std::min(stampSamples_[k] + steps, limit);
}

}  // namespace velmar
