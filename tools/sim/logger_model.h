#pragma once
// The simulated logger's state: flash memory, clock, logging and RAM.
// Time is passed in as simulated seconds, so tests and the demo can run the
// logger's clock faster than the wall clock.

#include <cstdint>
#include <string>

namespace velmar::sim {

struct LoggerClock {
  int weekday;  // 1 = Monday ... 7 = Sunday
  int hour;
  int minute;
};

class LoggerModel {
 public:
  static constexpr std::size_t DefaultFlashSize = 262144;
  static constexpr int SamplesPerStamp = 60;  // a full time stamp every 60 samples

  explicit LoggerModel(std::size_t flashSize = DefaultFlashSize);

  void loadFlash(const std::string& bytes);
  void erase();
  void setClock(LoggerClock clock, double now);
  LoggerClock clockAt(double now) const;
  void startLogging(int intervalSeconds, double now);
  void advance(double now);  // records every sample that is due by `now`

  const std::string& flash() const { return flash_; }
  std::string ramImage(double now) const;
  std::uint8_t measurement(double now) const;

 private:
  void record(std::uint8_t byte);
  void recordSample(double at);

  std::string flash_;
  std::size_t writePosition_ = 0;
  double clockOffset_ = 0;   // seconds of the week at simulated time 0
  int intervalSeconds_ = 0;  // 0 = not logging
  double nextSampleAt_ = 0;
  long samplesLogged_ = 0;
};

// A flash image holding `days` days of logging at one-minute intervals,
// starting on a Monday at 08:00 unless told otherwise, followed by erased memory.
std::string demoFlash(int days, std::size_t flashSize = LoggerModel::DefaultFlashSize, LoggerClock start = {1, 8, 0});

}  // namespace velmar::sim
