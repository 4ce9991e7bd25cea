#pragma once
// The serial line to the logger. The window and velmar-cli poll one
// outstanding read on their 100 ms tick; this class gives that contract on
// QSerialPort without blocking and without threads:
//
//  - bytes are taken from the device as they arrive, never only on the tick,
//    so a long read-out is never throttled by the poll rate;
//  - one read is armed at a time; arriving bytes fill the receive buffer from
//    its first byte; the read completes when the buffer is full or when, after
//    at least one byte, no byte has come on the line for longer than the read
//    interval. A stall of the program is no pause on the line: bytes already
//    waiting in the driver when the gap runs out belong to the read;
//  - bytes that arrive while no read is armed wait in a capped input queue and
//    are taken first by the next read;
//  - a read-out (the answer to "F") is read differently: it starts on an
//    emptied line, a pause shorter than its quiet time does not end it, and
//    it ends at its end mark; what follows the end mark until the line goes
//    quiet is dropped. Without an end mark a full buffer, the quiet time or
//    an overall limit ends it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <vector>

#include "link/end_mark.h"
#include "link/platform_device.h"

namespace velmar {

class SerialPort : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t ReadSize = 300000;
  static constexpr std::size_t InputQueueSize = 300000;
  static constexpr std::size_t OutputQueueSize = 1000;
  static constexpr int DefaultReadIntervalMs = 100;

  // What open() came to: 0 opened, else the step that failed. The numbers
  // are open()'s result codes, which docs/reliability.md and the tests
  // name ("result 2"), so each keeps its value.
  enum OpenResult {
    Opened = 0,
    AlreadyOpen = 1,
    DeviceFailed = 2,  // no such device, not a serial line, or held by another program
    LineSettingsFailed = 3,
  };

  // What ended a read.
  enum class ReadEnd { Gap, Full, EndMark, Quiet, TimeLimit, Ended };

  struct ReadStatus {
    bool completed = false;
    std::uint32_t count = 0;
    ReadEnd end = ReadEnd::Gap;
  };

  struct ReadOutLimits {
    int quietMs = 2000;  // a quiet line this long ends a read-out that has no end mark yet
    qint64 limitMs = 0;  // and so does this much time from its start
  };

  struct QueueCounts {
    std::int32_t input = 0;   // received and not yet handed over by a completed read
    std::int32_t output = 0;  // written and not yet sent
  };

  explicit SerialPort(QObject* parent = nullptr);
  ~SerialPort() override;

  // Opens and configures the device: exclusive, 8 data bits, one stop bit,
  // no parity, no flow control, read interval 100 ms. Does not arm a read.
  OpenResult open(const QString& portName, std::int32_t baudRate);
  void close();

  bool isOpen() const { return serial_.isOpen(); }
  QString devicePath() const { return devicePath_; }
  QString errorText() const { return errorText_; }  // why the last open failed

  void startRead();
  // Empties the line (what the program and the driver hold) and arms a read
  // that takes only what comes from now on, as the answer to "F".
  void startReadOut(const ReadOutLimits& limits);
  bool readOutArmed() const { return readArmed_ && !readCompleted_ && readOut_; }
  // Ends the read-out now: what it holds completes it (ReadEnd::Ended), and
  // what follows until the line pauses is dropped. Without a byte it becomes
  // an ordinary read. Whether it held any.
  bool endReadOut();
  // How long no byte has come, counted from the opening at the latest.
  qint64 quietForMs() const;
  // A new command goes out: what comes now is its answer, not the tail of a dump.
  void stopDropping() { droppingAfterEndMark_ = false; }
  // The tail of a dump is still coming and being dropped: a command written
  // now would take the rest of it for its answer.
  bool droppingTail() const { return droppingAfterEndMark_ && quietForMs() <= DefaultReadIntervalMs; }
  ReadStatus pollRead();
  QueueCounts queueCounts() const;
  void write(const char* data, qint64 count);
  // Waits, at most `limitMs`, until what was written has left the port.
  bool drain(int limitMs);
  bool setReadInterval(int milliseconds);
  int readInterval() const { return readIntervalMs_; }

  const std::uint8_t* rxBuffer() const { return rxBuffer_.data(); }

 signals:
  void readCompleted();
  void disconnected();

 private:
  bool openDevice();
  bool applyLineSettings(std::int32_t baudRate);
  void onReadyRead();
  bool takeArrivedBytes();
  void onError(QSerialPort::SerialPortError error);
  void take(const char* data, std::size_t count);
  void completeIfGapElapsed();
  void scheduleGapCheck();
  void completeRead(ReadEnd end);
  int gapMs() const;
  std::size_t takeFromQueue();

  QSerialPort serial_;
  // The device is opened twice: by serial_ for the reads and writes, and by
  // device_ for an exclusive hold that even root respects and for the
  // driver's queue counts, which QSerialPort does not give.
  PlatformDevice device_;
  QString devicePath_;
  QString errorText_;

  std::vector<std::uint8_t> rxBuffer_;
  QByteArray inputQueue_;
  std::size_t filled_ = 0;
  bool readArmed_ = false;
  bool readCompleted_ = false;
  ReadEnd readEnd_ = ReadEnd::Gap;
  bool readOut_ = false;  // the armed read is a read-out
  ReadOutLimits readOutLimits_;
  EndMark endMark_;
  bool droppingAfterEndMark_ = false;
  QTimer readOutLimitTimer_;
  int readIntervalMs_ = DefaultReadIntervalMs;
  QElapsedTimer sinceLastByte_;
  QElapsedTimer sinceOpened_;
  QTimer gapTimer_;
};

}  // namespace velmar
