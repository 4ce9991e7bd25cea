#include "link/serial_port.h"

#include <QThread>

#include <climits>

#include <algorithm>
#include <cstring>

#include "link/port_name.h"

namespace velmar {

SerialPort::SerialPort(QObject* parent) : QObject(parent), rxBuffer_(ReadSize, 0) {
  gapTimer_.setSingleShot(true);
  gapTimer_.setTimerType(Qt::PreciseTimer);
  connect(&gapTimer_, &QTimer::timeout, this, &SerialPort::completeIfGapElapsed);
  readOutLimitTimer_.setSingleShot(true);
  connect(&readOutLimitTimer_, &QTimer::timeout, this, [this] {
    if (readArmed_ && !readCompleted_ && readOut_ && filled_ > 0) completeRead(ReadEnd::TimeLimit);
  });
  connect(&serial_, &QSerialPort::readyRead, this, &SerialPort::onReadyRead);
  // Queued: closing the device from inside its own read notification would
  // delete the notifier that is calling us.
  connect(&serial_, &QSerialPort::errorOccurred, this, &SerialPort::onError, Qt::QueuedConnection);
}

SerialPort::~SerialPort() { close(); }

SerialPort::OpenResult SerialPort::open(const QString& portName, std::int32_t baudRate) {
  if (isOpen()) return AlreadyOpen;
  errorText_.clear();
  devicePath_ = devicePathForPortName(portName);
  if (!openDevice()) return DeviceFailed;
  if (!applyLineSettings(baudRate)) {
    close();
    return LineSettingsFailed;
  }
  // What the line held before the port was ours answers nothing this
  // program sent: the tail of a dump another run left behind, for one.
  serial_.clear(QSerialPort::Input);
  readIntervalMs_ = DefaultReadIntervalMs;
  sinceOpened_.start();
  return Opened;
}

bool SerialPort::openDevice() {
  if (devicePath_.isEmpty()) {
    errorText_ = tr("Kein Gerätename angegeben");
    return false;
  }
  if (const auto error = device_.open(devicePath_)) {
    errorText_ = *error;
    return false;
  }
  serial_.setPortName(devicePath_);
  if (!serial_.open(QIODevice::ReadWrite)) {
    errorText_ = serial_.errorString();
    device_.close();
    return false;
  }
  return true;
}

bool SerialPort::applyLineSettings(std::int32_t baudRate) {
  const bool ok = serial_.setBaudRate(baudRate) && serial_.setDataBits(QSerialPort::Data8) &&
                  serial_.setParity(QSerialPort::NoParity) && serial_.setStopBits(QSerialPort::OneStop) &&
                  serial_.setFlowControl(QSerialPort::NoFlowControl);
  if (!ok) errorText_ = serial_.errorString();
  return ok;
}

void SerialPort::close() {
  gapTimer_.stop();
  readOutLimitTimer_.stop();
  readOut_ = false;
  droppingAfterEndMark_ = false;
  if (serial_.isOpen()) serial_.close();
  device_.close();
  readArmed_ = false;
  readCompleted_ = false;
  filled_ = 0;
  inputQueue_.clear();
}

void SerialPort::onError(QSerialPort::SerialPortError error) {
  // A vanished device (USB unplugged, pty closed) keeps reporting readiness;
  // left open it would burn a core. Close it at once.
  if (!serial_.isOpen()) return;
  if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) {
    close();
    emit disconnected();
  }
}

void SerialPort::startRead() {
  if (!isOpen()) return;
  readArmed_ = true;
  readCompleted_ = false;
  readOut_ = false;
  readOutLimitTimer_.stop();
  filled_ = 0;
  if (takeFromQueue() > 0) {
    if (filled_ == ReadSize)
      completeRead(ReadEnd::Full);
    else
      completeIfGapElapsed();
  }
}

void SerialPort::startReadOut(const ReadOutLimits& limits) {
  if (!isOpen()) return;
  // Whatever came before the "F" is no part of its answer: the rest of an
  // earlier answer, a stray byte, a dump a killed program left running.
  serial_.clear(QSerialPort::Input);
  inputQueue_.clear();
  gapTimer_.stop();
  readArmed_ = true;
  readCompleted_ = false;
  readOut_ = true;
  readOutLimits_ = limits;
  endMark_ = EndMark();
  droppingAfterEndMark_ = false;
  filled_ = 0;
  if (limits.limitMs > 0) readOutLimitTimer_.start(int(std::min<qint64>(limits.limitMs, INT_MAX)));
}

bool SerialPort::endReadOut() {
  if (!readOutArmed()) return false;
  if (filled_ == 0) {
    startRead();
    return false;
  }
  // The logger goes on sending until the stop reaches it.
  droppingAfterEndMark_ = true;
  completeRead(ReadEnd::Ended);
  return true;
}

qint64 SerialPort::quietForMs() const {
  if (device_.bytesWaiting()) return 0;  // bytes came while the program looked away
  const qint64 opened = sinceOpened_.isValid() ? sinceOpened_.elapsed() : 0;
  return sinceLastByte_.isValid() ? std::min(opened, sinceLastByte_.elapsed()) : opened;
}

std::size_t SerialPort::takeFromQueue() {
  const std::size_t count = std::min<std::size_t>(ReadSize, std::size_t(inputQueue_.size()));
  if (count == 0) return 0;
  std::memcpy(rxBuffer_.data(), inputQueue_.constData(), count);
  inputQueue_.remove(0, qsizetype(count));
  filled_ = count;
  return count;
}

void SerialPort::onReadyRead() { takeArrivedBytes(); }

bool SerialPort::takeArrivedBytes() {
  const QByteArray data = serial_.readAll();
  if (data.isEmpty()) return false;
  take(data.constData(), std::size_t(data.size()));
  sinceLastByte_.start();  // after take(), which asks how long the line was quiet
  scheduleGapCheck();
  return true;
}

void SerialPort::take(const char* data, std::size_t count) {
  if (droppingAfterEndMark_) {
    // The logger goes on sending its erased memory until the stop reaches it.
    if (sinceLastByte_.isValid() && sinceLastByte_.elapsed() <= DefaultReadIntervalMs) return;
    droppingAfterEndMark_ = false;
  }
  if (readArmed_ && !readCompleted_) {
    const std::size_t n = std::min(count, ReadSize - filled_);
    std::memcpy(rxBuffer_.data() + filled_, data, n);
    if (readOut_) {
      if (const auto endMark = endMark_.find({rxBuffer_.data() + filled_, n})) {
        filled_ += *endMark;
        droppingAfterEndMark_ = true;
        completeRead(ReadEnd::EndMark);
        return;
      }
    }
    filled_ += n;
    data += n;
    count -= n;
    if (filled_ == ReadSize) completeRead(ReadEnd::Full);
  }
  // Like a UART's input queue, bytes beyond its size are lost.
  const std::size_t room = InputQueueSize - std::size_t(inputQueue_.size());
  inputQueue_.append(data, qsizetype(std::min(count, room)));
}

void SerialPort::scheduleGapCheck() {
  if (!readArmed_ || readCompleted_ || filled_ == 0) return;
  const qint64 waitedMs = sinceLastByte_.elapsed();
  gapTimer_.start(int(std::max<qint64>(0, gapMs() - waitedMs)) + 1);
}

void SerialPort::completeIfGapElapsed() {
  if (!readArmed_ || readCompleted_ || filled_ == 0) return;
  if (sinceLastByte_.nsecsElapsed() <= qint64(gapMs()) * 1000000) {
    scheduleGapCheck();
    return;
  }
  // The gap is measured from when this thread last took bytes. If it was
  // busy (a long save, a stopped process), bytes that are already waiting
  // came while it looked away: the line did not pause, so they belong to this
  // read. The driver's ones are left to QSerialPort's own notifier, which
  // hands them over in a moment; reading them behind its back would make its
  // next read fail with EAGAIN, which it reports as a lost device.
  if (takeArrivedBytes()) return;
  if (device_.bytesWaiting()) {
    sinceLastByte_.start();
    scheduleGapCheck();
    return;
  }
  completeRead(readOut_ ? ReadEnd::Quiet : ReadEnd::Gap);
}

int SerialPort::gapMs() const { return readOut_ ? readOutLimits_.quietMs : readIntervalMs_; }

void SerialPort::completeRead(ReadEnd end) {
  readCompleted_ = true;
  readEnd_ = end;
  gapTimer_.stop();
  readOutLimitTimer_.stop();
  emit readCompleted();
}

SerialPort::ReadStatus SerialPort::pollRead() {
  completeIfGapElapsed();
  if (readArmed_ && readCompleted_) return {true, std::uint32_t(filled_), readEnd_};
  return {false, 0, ReadEnd::Gap};
}

SerialPort::QueueCounts SerialPort::queueCounts() const {
  QueueCounts counts;
  if (!isOpen()) return counts;
  const std::size_t pending = (readArmed_ && !readCompleted_) ? filled_ : 0;
  counts.input = std::int32_t(pending + std::size_t(inputQueue_.size()));
  counts.output = std::int32_t(serial_.bytesToWrite()) + device_.bytesUnsent();
  return counts;
}

void SerialPort::write(const char* data, qint64 count) {
  if (isOpen() && count > 0) serial_.write(data, count);
}

bool SerialPort::drain(int limitMs) {
  if (!isOpen()) return false;
  QElapsedTimer waited;
  waited.start();
  while (serial_.bytesToWrite() > 0 && waited.elapsed() < limitMs)
    serial_.waitForBytesWritten(int(limitMs - waited.elapsed()));
  while (device_.bytesUnsent() > 0 && waited.elapsed() < limitMs) QThread::msleep(1);
  return serial_.bytesToWrite() == 0 && device_.bytesUnsent() == 0;
}

bool SerialPort::setReadInterval(int milliseconds) {
  if (!isOpen()) return false;
  readIntervalMs_ = milliseconds;
  completeIfGapElapsed();
  return true;
}

}  // namespace velmar
