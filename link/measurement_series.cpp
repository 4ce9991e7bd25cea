#include "link/measurement_series.h"

#include <utility>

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
  pending_ = false;
  beat_.start(intervalMs);
  beat();
}

void MeasurementSeries::stop() {
  beat_.stop();
  pending_ = false;  // an answer still coming is no point of the series
}

void MeasurementSeries::beat() {
  // One gap a beat: for the "M" that got no answer, or for a beat skipped.
  const bool unanswered = std::exchange(pending_, false);
  const bool idle = link_.idle();
  if (unanswered || !idle) {
    emit point({QDateTime::currentDateTime(), std::nullopt});
    if (!running()) return;  // stopped by whoever took that point
  }
  if (!idle) return;
  link_.send(command::Measure);
  pending_ = true;
}

}  // namespace velmar
