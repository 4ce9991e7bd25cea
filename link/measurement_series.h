#pragma once
// A series of measurements through the logger link: an "M" at every beat,
// each answer one point, stamped with the PC's time. A beat finds the link
// busy (a read-out, a command from a button, another answer on its way) or
// the logger unplugged: the series sends nothing then and says so with a
// point without value, a gap. So is an "M" that got no answer by the next
// beat. The window's "Messreihe" and `velmar-cli measure --every` both run
// on it.
//
// The protocol log is the record of what the logger was told: a series
// writes one record when it starts and one when it ends, with how many "M"
// went out and how many got no answer, and none for each "M".

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <optional>

namespace velmar {

class LoggerLink;

struct SeriesPoint {
  QDateTime time;                     // the PC's, when the answer came (or the beat that found a gap)
  std::optional<std::uint8_t> value;  // nothing: a gap
};

class MeasurementSeries : public QObject {
  Q_OBJECT

 public:
  explicit MeasurementSeries(LoggerLink& link, QObject* parent = nullptr);

  void start(int intervalMs);  // the first beat at once
  void stop();
  ~MeasurementSeries() override { stop(); }
  bool running() const { return beat_.isActive(); }

 signals:
  void point(const velmar::SeriesPoint& point);

 private:
  void beat();

  LoggerLink& link_;
  QTimer beat_;
  bool pending_ = false;  // an "M" of this series awaits its answer
  int sent_ = 0;
  int unanswered_ = 0;
};

}  // namespace velmar
