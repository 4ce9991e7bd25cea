#include "link/measurement_series.h"

#include <utility>

#include "core/time_text.h"
#include "link/logger_link.h"

namespace velmar {

MeasurementSeries::MeasurementSeries(LoggerLink& link, QObject* parent) : QObject(parent), link_(link) {
  beat_.setTimerType(Qt::PreciseTimer);
  connect(&beat_, &QTimer::timeout, this, &MeasurementSeries::beat);
  connect(&link_, &LoggerLink::measurement, this, [this](std::uint8_t value) {
    if (std::exchange(pending_, false)) emit point({QDateTime::currentDateTime(), value});
  });
}

void MeasurementSeries::start(int intervalMs) {
  stop();
  sent_ = unanswered_ = 0;
  const QString every =
      intervalMs % 1000 == 0 ? durationText(intervalMs / 1000) : QStringLiteral("%1 ms").arg(intervalMs);
  link_.logNote(QStringLiteral("Messreihe alle %1 gestartet").arg(every).toStdString());
  beat_.start(intervalMs);
  beat();
}

void MeasurementSeries::stop() {
  if (!running()) return;
  beat_.stop();
  // An answer still coming is no point of the series.
  if (std::exchange(pending_, false)) ++unanswered_;
  link_.logNote(
      QStringLiteral("Messreihe beendet: %1 M gesendet, %2 ohne Antwort").arg(sent_).arg(unanswered_).toStdString());
}

void MeasurementSeries::beat() {
  // One gap a beat: for the "M" that got no answer, or for a beat skipped.
  const bool unanswered = std::exchange(pending_, false);
  if (unanswered) ++unanswered_;
  const bool idle = link_.idle();
  if (unanswered || !idle) {
    emit point({QDateTime::currentDateTime(), std::nullopt});
    if (!running()) return;  // stopped by whoever took that point
  }
  if (!idle || link_.sendUnlogged(command::Measure) != LoggerSession::Queued::Queued) return;
  ++sent_;
  pending_ = true;
}

}  // namespace velmar
