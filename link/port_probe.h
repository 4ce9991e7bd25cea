#pragma once
// Whether a logger answers on a port: the port opened on its own, "R" sent,
// and the RAM image awaited for at most a second after the write. The port
// is closed again when the answer is in. For a port that is not the link's:
// the link holds its own port exclusively.

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "link/logger_clock.h"
#include "link/serial_port.h"

namespace velmar {

struct ProbeResult {
  bool opened = false;
  QString error;                   // why it did not open
  bool answered = false;           // a byte came within the second
  bool ramImage = false;           // and it was a RAM image, 256 bytes
  std::optional<WeekClock> clock;  // the logger's, from its RAM image, if it is set
};

// What the user is told of a probe, with the logger's clock against the PC's.
QString probeResultText(const ProbeResult& result);

class PortProbe : public QObject {
  Q_OBJECT

 public:
  static constexpr int AnswerLimitMs = 1000;
  static constexpr int HardLimitMs = 1600;  // an answer that began may finish; a chattering line may not hold the port

  explicit PortProbe(QObject* parent = nullptr);
  // The "R" it sends is logged through this, like every command.
  void setLog(std::function<void(std::string_view message)> log) { log_ = std::move(log); }
  void start(const QString& portName, std::int32_t baudRate);  // finished() follows, always later
  bool running() const { return running_; }
  // Ends a check under way without a word, and lets the port go.
  void cancel();

 signals:
  void finished(const velmar::ProbeResult& result);

 private:
  void finish(ProbeResult result);

  SerialPort port_;
  QTimer limit_;
  QTimer hardLimit_;
  bool running_ = false;
  std::function<void(std::string_view)> log_;
};

}  // namespace velmar
