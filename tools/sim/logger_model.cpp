/*
 * Simulates the logger's memory and clock. flash_ starts erased as 0xFF bytes and is written at
 * writePosition_. The clock is kept as an offset from simulated seconds to seconds of the week.
 * advance records every sample that has come due since the last call. Every SamplesPerStamp-th
 * sample, starting with the first one after startLogging, is preceded by a weekday, hour and
 * minute stamp, and the values follow a synthetic daily curve.
 */
#include "tools/sim/logger_model.h"

#include <algorithm>
#include <cmath>

#include "link/protocol.h"

namespace velmar::sim {

namespace {
constexpr double SecondsPerWeek = 7 * 24 * 3600;
constexpr double Pi = 3.14159265358979323846;

double secondsOfWeek(LoggerClock clock) {
  // Monday 08:00 gives (0 * 24 + 8) * 3600 = 28800 s.
  return ((clock.weekday - 1) * 24.0 + clock.hour) * 3600 + clock.minute * 60.0;
}

// A slow daily swing with a little ripple, like a room temperature.
std::uint8_t valueAt(double seconds) {
  const double daily = std::sin(2 * Pi * seconds / 86400.0);
  const double ripple = std::sin(2 * Pi * seconds / 1700.0) + 0.5 * std::sin(seconds / 97.0);
  const double value = 50 + 25 * daily + 4 * ripple;
  return std::uint8_t(std::clamp(std::lround(value), 0L, 127L));
}
}  // namespace

LoggerModel::LoggerModel(std::size_t flashSize) : flash_(flashSize, char(0xFF)) { setClock({1, 8, 0}, 0); }

void LoggerModel::loadFlash(const std::string& bytes) {
  std::fill(flash_.begin(), flash_.end(), char(0xFF));
  const std::size_t count = std::min(bytes.size(), flash_.size());
  std::copy_n(bytes.begin(), count, flash_.begin());
  // Writing resumes after the last byte that is not 0xFF, so a trailing data byte of 0xFF counts
  // as erased.
  const auto lastData = flash_.find_last_not_of(char(0xFF));
  writePosition_ = lastData == std::string::npos ? 0 : lastData + 1;
}

void LoggerModel::erase() {
  std::fill(flash_.begin(), flash_.end(), char(0xFF));
  writePosition_ = 0;
  intervalSeconds_ = 0;
}

void LoggerModel::setClock(LoggerClock clock, double now) { clockOffset_ = secondsOfWeek(clock) - now; }

LoggerClock LoggerModel::clockAt(double now) const {
  double seconds = std::fmod(clockOffset_ + now, SecondsPerWeek);
  // fmod keeps the sign of a negative sum, so the result is wrapped into the week. For example,
  // 115200 s is 1920 minutes, which is weekday 2 at 08:00.
  if (seconds < 0) seconds += SecondsPerWeek;
  const long minutes = long(seconds / 60);
  return {int(minutes / 1440) + 1, int(minutes / 60 % 24), int(minutes % 60)};
}

void LoggerModel::startLogging(int intervalSeconds, double now) {
  intervalSeconds_ = intervalSeconds;
  nextSampleAt_ = now;
  samplesLogged_ = 0;
}

void LoggerModel::advance(double now) {
  // Recording stops at a full flash.
  while (intervalSeconds_ > 0 && nextSampleAt_ <= now && writePosition_ < flash_.size()) {
    recordSample(nextSampleAt_);
    nextSampleAt_ += intervalSeconds_;
  }
}

void LoggerModel::recordSample(double at) {
  if (samplesLogged_ % SamplesPerStamp == 0) {
    const LoggerClock clock = clockAt(at);
    record(encodeWeekday(clock.weekday));
    record(encodeHour(clock.hour));
    record(encodeMinute(clock.minute));
  }
  // Values are taken at the logger's week time, so the curve follows the clock that was set.
  record(valueAt(clockOffset_ + at));
  ++samplesLogged_;
}

void LoggerModel::record(std::uint8_t byte) {
  if (writePosition_ < flash_.size()) flash_[writePosition_++] = char(byte);
}

std::string LoggerModel::ramImage(double now) const {
  std::string ram(RamImageSize, '\0');
  for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = char((i * 7 + 3) & 0x7F);
  const LoggerClock clock = clockAt(now);
  ram[RamMinuteIndex] = char(clock.minute);
  ram[RamHourIndex] = char(clock.hour);
  ram[RamWeekdayIndex] = char(clock.weekday);
  return ram;
}

std::uint8_t LoggerModel::measurement(double now) const { return valueAt(clockOffset_ + now); }

std::string demoFlash(int days, std::size_t flashSize, LoggerClock start) {
  LoggerModel logger(flashSize);
  logger.setClock(start, 0);
  logger.startLogging(60, 0);
  // Stopping 1 s short of the last day's end gives samples at 0, 60, … up to days * 86400 - 60,
  // which is days * 1440 samples.
  logger.advance(days * 86400.0 - 1);
  return logger.flash();
}

}  // namespace velmar::sim
