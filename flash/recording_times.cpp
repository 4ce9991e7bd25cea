#include "flash/recording_times.h"

#include <QDate>

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/time_code.h"
#include "core/time_text.h"

namespace velmar {

namespace {

constexpr WallSeconds NoTime = std::numeric_limits<WallSeconds>::min();
constexpr WallSeconds Day = 86400;

// How far the logger's clock may run ahead of the PC's before its last stamp
// is taken to lie on an earlier day.
constexpr WallSeconds ClockAheadAllowance = 5 * 60;

WallSeconds dayOf(WallSeconds seconds) { return seconds >= 0 ? seconds / Day : (seconds - Day + 1) / Day; }

// 1 = Monday ... 7 = Sunday; day 0, 1 Jan 1970, was a Thursday.
int weekdayOf(WallSeconds day) { return int(((day % 7 + 7) % 7 + 3) % 7) + 1; }

// The latest wall time not after `limit` with this weekday (0: any), hour
// and minute. Plain arithmetic: it runs once or twice for every stamp.
WallSeconds latestAtOrBefore(WallSeconds limit, const TimeStamp& stamp) {
  const WallSeconds limitDay = dayOf(limit);
  for (WallSeconds day = limitDay; day >= limitDay - 7; --day) {
    if (stamp.weekday != 0 && weekdayOf(day) != stamp.weekday) continue;
    const WallSeconds candidate = day * Day + stamp.hour * 3600 + stamp.minute * 60;
    if (candidate <= limit) return candidate;
  }
  return limit;  // not reached: a week back always fits
}

constexpr std::array<int, 3> LoggerIntervals{1, 6, 60};

// Stamps carry minutes only, so seconds per sample are rough; they must
// still point clearly at one of the logger's intervals. Classes, in order:
// below 1 s's band, 1 s, between, 6 s, between, 1 min, above.
int classOf(double secondsPerSample) {
  for (std::size_t i = 0; i < LoggerIntervals.size(); ++i) {
    if (secondsPerSample < LoggerIntervals[i] / 1.5) return int(2 * i);
    if (secondsPerSample <= LoggerIntervals[i] * 1.5) return int(2 * i + 1);
  }
  return int(2 * LoggerIntervals.size());
}
constexpr int ClassCount = 2 * int(LoggerIntervals.size()) + 1;

std::optional<int> intervalOfClass(int c) {
  return c % 2 == 1 ? std::optional<int>(LoggerIntervals[std::size_t(c / 2)]) : std::nullopt;
}

double secondsPerSample(qint64 fromSample, qint64 toSample, WallSeconds from, WallSeconds to) {
  return toSample > fromSample && to > from ? double(to - from) / double(toSample - fromSample) : 0;
}

}  // namespace

WallSeconds toWallSeconds(const QDateTime& localTime) {
  const QDateTime wall(localTime.date(), localTime.time(), Qt::UTC);
  return wall.toSecsSinceEpoch();
}

QDateTime fromWallSeconds(WallSeconds seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

QString shortDateTimeLabel(WallSeconds seconds) { return shortDateTimeText(fromWallSeconds(seconds)); }

QString fullDateTimeText(WallSeconds seconds) { return dateTimeText(fromWallSeconds(seconds)); }

RecordingTimes::RecordingTimes(std::shared_ptr<const RecordingIndex> index, WallSeconds readOut)
    : RecordingTimes(std::move(index), std::vector<ReadOutAnchor>{{0, readOut}}) {}

std::vector<ReadOutAnchor>::const_iterator RecordingTimes::anchorAfter(qint64 sample) const {
  return std::upper_bound(anchors_.begin(), anchors_.end(), sample,
                          [](qint64 s, const ReadOutAnchor& anchor) { return s < anchor.firstSample; });
}

WallSeconds RecordingTimes::latestFor(qint64 sample) const {
  const auto after = anchorAfter(sample);
  return (after == anchors_.begin() ? anchors_.front() : *std::prev(after)).readOut + ClockAheadAllowance;
}

qint64 RecordingTimes::nextBreak(qint64 sample) const {
  for (auto anchor = anchorAfter(sample); anchor != anchors_.end(); ++anchor)
    if (!anchor->continues) return anchor->firstSample;
  return std::numeric_limits<qint64>::max();
}

RecordingTimes::RecordingTimes(std::shared_ptr<const RecordingIndex> index, std::vector<ReadOutAnchor> anchors)
    : index_(std::move(index)), anchors_(std::move(anchors)) {
  if (!index_ || anchors_.empty()) return;
  const std::size_t spans = index_->spanCount();
  spanEnds_.assign(spans, NoTime);
  // From the last stamp back to the first, each dated from the one after it;
  // the seconds per sample between neighbours are counted by class, for the
  // usual interval (their median's).
  std::optional<Cursor::DatedStamp> later;
  std::array<qint64, ClassCount> classes{};
  for (std::size_t span = spans; span-- > 0;) {
    const std::vector<StampedSample> stamps = index_->stampsIn(span);
    for (std::size_t i = stamps.size(); i-- > 0;) {
      const WallSeconds latest = latestFor(stamps[i].sample);
      const bool joined = later && sameStretch(stamps[i].sample, later->sample);
      const WallSeconds time = latestAtOrBefore(joined ? std::min(later->time, latest) : latest, stamps[i].stamp);
      if (joined)
        if (const double s = secondsPerSample(stamps[i].sample, later->sample, time, later->time); s > 0)
          ++classes[std::size_t(classOf(s))];
      if (i + 1 == stamps.size()) spanEnds_[span] = time;
      later = Cursor::DatedStamp{stamps[i].sample, time};
    }
  }
  if (!later) {
    spanEnds_ = {};
    return;
  }
  firstStamp_ = later->sample;
  for (std::size_t span = 1; span < spans; ++span)
    if (spanEnds_[span] == NoTime) spanEnds_[span] = spanEnds_[span - 1];
  const qint64 counted = std::accumulate(classes.begin(), classes.end(), qint64(0));
  qint64 below = 0;
  for (int c = 0; c < ClassCount && counted > 0; ++c) {
    below += classes[std::size_t(c)];
    if (below > counted / 2) {
      interval_ = intervalOfClass(c);
      break;
    }
  }
}

const std::vector<RecordingTimes::Cursor::DatedStamp>& RecordingTimes::Cursor::dated(std::size_t span) {
  for (std::size_t i = 0; i < cachedSpans_.size(); ++i)
    if (cachedSpans_[i] == span) {
      older_ = 1 - i;
      return cachedStamps_[i];
    }
  const std::size_t slot = older_;
  older_ = 1 - slot;
  const std::vector<StampedSample> stamps = times_.index_->stampsIn(span);
  std::vector<DatedStamp>& dated = cachedStamps_[slot];
  dated.resize(stamps.size());
  // The span's last stamp has the time kept for it; the others are dated back from it.
  WallSeconds next = times_.spanEnds_[span];
  for (std::size_t i = stamps.size(); i-- > 0;) {
    if (i + 1 < stamps.size()) {
      const WallSeconds latest = times_.latestFor(stamps[i].sample);
      next =
          latestAtOrBefore(times_.sameStretch(stamps[i].sample, stamps[i + 1].sample) ? std::min(next, latest) : latest,
                           stamps[i].stamp);
    }
    dated[i] = {stamps[i].sample, next};
  }
  cachedSpans_[slot] = span;
  return dated;
}

std::optional<RecordingTimes::Cursor::Stretch> RecordingTimes::Cursor::stretchAt(qint64 sample) {
  if (times_.firstStamp_ < 0 || sample < times_.firstStamp_) return std::nullopt;
  const RecordingIndex& index = *times_.index_;
  const std::size_t span = index.spanOf(sample);
  std::optional<DatedStamp> from, to;
  {
    const auto& stamps = dated(span);
    const auto after = std::upper_bound(stamps.begin(), stamps.end(), sample,
                                        [](qint64 s, const DatedStamp& stamped) { return s < stamped.sample; });
    if (after != stamps.begin())
      from = *std::prev(after);
    else if (const auto before = index.stampBefore(span))
      from = DatedStamp{before->sample, times_.spanEnds_[span - 1]};
    if (after != stamps.end()) to = *after;
  }
  if (!from || !times_.sameStretch(from->sample, sample)) return std::nullopt;
  const qint64 until = times_.nextBreak(from->sample);
  if (to && to->sample >= until) to.reset();
  if (!to) {
    if (const std::size_t next = index.spanOfNextStamp(sample); next < index.spanCount()) {
      const auto& stamps = dated(next);
      const auto later = std::find_if(stamps.begin(), stamps.end(),
                                      [&](const DatedStamp& stamped) { return stamped.sample > sample; });
      if (later != stamps.end() && later->sample < until) to = *later;
    }
  }
  // A flash can hold runs logged at different intervals: each stretch
  // between two stamps takes its own where it can be told, else the usual one.
  std::optional<int> interval;
  if (to) interval = intervalOfClass(classOf(secondsPerSample(from->sample, to->sample, from->time, to->time)));
  return Stretch{*from, to, interval.value_or(times_.interval_.value_or(0)), to ? to->sample : until};
}

std::optional<WallSeconds> RecordingTimes::Cursor::timeOf(qint64 sample) {
  if (!stretch_ || sample < stretch_->from.sample || sample >= stretch_->until) stretch_ = stretchAt(sample);
  if (!stretch_) return std::nullopt;  // before the first stamp
  const Stretch& stretch = *stretch_;
  if (stretch.from.sample == sample) return stretch.from.time;
  if (stretch.interval == 0) return std::nullopt;
  const WallSeconds time = stretch.from.time + WallSeconds(stretch.interval) * (sample - stretch.from.sample);
  // Never past the next stamp: the stamps are what the logger knew.
  return stretch.to ? std::min(time, stretch.to->time) : time;
}

std::optional<RecordingTimes::Cursor::DatedStamp> RecordingTimes::Cursor::lastBefore(WallSeconds time) {
  // Span ends grow with the spans: the first span ending at or after `time`
  // holds the stamp, or it is the last one before that span.
  const auto& ends = times_.spanEnds_;
  const std::size_t span = std::size_t(std::lower_bound(ends.begin(), ends.end(), time) - ends.begin());
  if (span < ends.size()) {
    const auto& stamps = dated(span);
    const auto after = std::lower_bound(stamps.begin(), stamps.end(), time,
                                        [](const DatedStamp& stamped, WallSeconds t) { return stamped.time < t; });
    if (after != stamps.begin()) return *std::prev(after);
  }
  if (span == 0 || ends[span - 1] == NoTime) return std::nullopt;
  return DatedStamp{times_.index_->stampBefore(span)->sample, ends[span - 1]};
}

std::optional<WallSeconds> RecordingTimes::timeOf(qint64 sample) const { return Cursor(*this).timeOf(sample); }

qint64 RecordingTimes::sampleAt(WallSeconds time) const {
  if (firstStamp_ < 0) return 0;
  Cursor cursor(*this);
  // From the last stamp before that time, on by the interval, but never past the next stamp.
  const auto stamp = cursor.lastBefore(time);
  if (!stamp) return firstStamp_;
  const auto stretch = cursor.stretchAt(stamp->sample);
  if (stretch->interval == 0) return stretch->to ? stretch->to->sample : stamp->sample;
  const qint64 steps = (time - stamp->time + stretch->interval - 1) / stretch->interval;
  return std::min(stamp->sample + steps, stretch->until);
}

}  // namespace velmar
