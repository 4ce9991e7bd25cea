/*
 * Checks a port for a logger: it opens a port of its own, sends "R" and judges the reply, and it
 * words the result for the user. start arms two single-shot timers. The reply handler, either
 * timer, or a failed open calls finish, which cancels and then emits finished.
 */
#include "link/port_probe.h"

#include <span>

#include "core/protocol_log.h"
#include "link/protocol.h"

namespace velmar {

QString probeResultText(const ProbeResult& result) {
  if (!result.opened) return QStringLiteral("Der Anschluss lässt sich nicht öffnen: %1").arg(result.error);
  if (!result.answered)
    return QStringLiteral("Der Anschluss ist offen, aber kein Logger hat innerhalb von 1 s geantwortet.");
  if (!result.ramImage) return QStringLiteral("Etwas hat geantwortet, aber nicht wie ein Velmar-Logger.");
  if (!result.clock) return QStringLiteral("Ein Logger hat geantwortet; seine Uhr ist nicht gestellt.");
  const WeekClock& clock = *result.clock;
  return QStringLiteral("Ein Logger hat geantwortet. Seine Uhr: Tag %1, %2:%3. %4.")
      .arg(clock.weekday)
      .arg(clock.hour, 2, 10, QLatin1Char('0'))
      .arg(clock.minute, 2, 10, QLatin1Char('0'))
      .arg(clockOffsetText(clockOffsetMinutes(clock, pcWeekClock())));
}

PortProbe::PortProbe(QObject* parent) : QObject(parent) {
  limit_.setSingleShot(true);
  // At one second, only a port with no bytes in hand gives up; bytes already in let the read run
  // on toward the hard limit.
  connect(&limit_, &QTimer::timeout, this, [this] {
    // Bytes on their way finish their read; nothing at all is no answer.
    if (port_.queueCounts().input == 0) finish({true, {}, false, false, std::nullopt});
  });
  hardLimit_.setSingleShot(true);
  // At 1.6 s the probe ends as answered but not a RAM image, whatever is still arriving.
  connect(&hardLimit_, &QTimer::timeout, this, [this] { finish({true, {}, true, false, std::nullopt}); });
  connect(
      &port_, &SerialPort::readCompleted, this,
      [this] {
        const SerialPort::ReadStatus read = port_.pollRead();
        // A read still under way or ended empty waits for the next signal.
        if (!read.completed || read.count == 0) return;
        // A RAM image is 256 bytes and then silence; anything else is no logger's answer.
        const bool ramImage = read.count == RamImageSize;
        const std::span<const std::uint8_t> image(port_.rxBuffer(), read.count);
        finish({true, {}, true, ramImage, ramImage ? loggerClockOf(image) : std::nullopt});
      },
      Qt::QueuedConnection);
}

void PortProbe::start(const QString& portName, std::int32_t baudRate) {
  running_ = true;
  if (port_.open(portName, baudRate) != SerialPort::Opened) {
    const QString why = port_.errorText();
    // A zero timer makes finished come after start returns, even on failure.
    QTimer::singleShot(0, this, [this, why] { finish({false, why, false, false, std::nullopt}); });
    return;
  }
  port_.startRead();
  port_.write(command::ReadRam.data(), qint64(command::ReadRam.size()));
  if (log_) log_(CommandLogPrefix + command::ReadRam);
  limit_.start(AnswerLimitMs);
  hardLimit_.start(HardLimitMs);
}

void PortProbe::cancel() {
  running_ = false;
  limit_.stop();
  hardLimit_.stop();
  port_.close();
}

void PortProbe::finish(ProbeResult result) {
  // Lets only the first of reply, timer or failed open report, and a cancelled probe reports
  // nothing.
  if (!running_) return;
  cancel();
  emit finished(result);
}

}  // namespace velmar
