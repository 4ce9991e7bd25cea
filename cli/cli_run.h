#pragma once
// One velmar-cli command against the logger, on the same link and session
// as the window: the same bytes on the wire, the same read intervals and
// completion rules, the same capture into Flash.tmp and the same records in
// protok.txt. A 100 ms tick drives it, as it drives the window.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdio>

#include "cli/cli_request.h"
#include "link/logger_session.h"
#include "link/serial_port.h"

namespace velmar::cli {

// The documented exit codes.
enum ExitCode { Success = 0, NoAnswer = 1, PortFailed = 2, FileFailed = 3, UsageError = 64, Interrupted = 130 };

// How long the logger may take to begin an answer.
constexpr int AnswerTimeoutMs = 5000;
// How often a run that only waits for its last command to leave the port looks.
constexpr int DrainCheckMs = 10;

class Run : public QObject {
  Q_OBJECT
 public:
  Run(Request request, std::FILE* out, std::FILE* err);
  void start();      // finished() follows, at once or later
  void interrupt();  // Ctrl+C: the stop goes out, nothing is stored

 signals:
  void finished(int exitCode);

 private:
  void tick();
  void send(const Bytes& command);
  void stopTraffic();
  void drainAfter(int exitCode);
  void takeReadOut(const std::uint8_t* block, std::uint32_t count);
  void showProgress(const SerialPort::QueueCounts& queues);
  void finish(int code);
  QString inDirectory(const QString& name) const;
  void fail(const QString& message);

  Request request_;
  std::FILE* out_;
  std::FILE* err_;
  bool progress_;
  SerialPort port_;
  LoggerSession session_{port_, AnswerTimeoutMs};
  QTimer timer_;

  // What the run waits for: an answer to its command, or its last command
  // (the command itself, or the stop after a read-out) to leave the port.
  enum class Waiting { Answer, Drain } waiting_ = Waiting::Drain;
  int exitAfterDrain_ = Success;
  bool written_ = false;  // the last command queued has gone out
  qint64 writtenAt_ = 0;  // ms since start, when it went out
  qint64 firstByteAt_ = 0, lastByteAt_ = 0;
  qint32 lastInput_ = 0;
  bool progressShown_ = false;
  bool logWarned_ = false;
  bool readOutStored_ = false;
  bool done_ = false;
  QElapsedTimer clock_;
};

}  // namespace velmar::cli
