#pragma once
// The program [Alarm] befehl= in velmar.ini names (or velmar-cli's
// --on-limit), run when a live value crosses a limit. It runs without a
// shell, its arguments split as a POSIX shell splits words (see
// core/shell_words.h), and the crossing is in its environment:
//   VELMAR_ZUSTAND  ueber, unter or zurueck
//   VELMAR_WERT     the value in the unit, with a decimal point ("12.4")
//   VELMAR_EINHEIT  the unit
//   VELMAR_GRENZE   the limit crossed (back inside: the one it had crossed)
//   VELMAR_ZEIT     when the value crossed, as 2026-12-15T14:05:10 (after an
//                   alarm delay, when it went beyond that limit)
// It runs beside the program and is never waited for, one at a time: a
// crossing while it still runs starts no second one and is told instead,
// so a value flapping at a limit cannot fill the machine with programs.
// What it prints goes to the program's standard error, never to standard
// output, which is velmar-cli's data. A program that cannot start is told
// each time, at most once a minute; one that fails is told once.

#include <QDateTime>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

#include "core/limit_watch.h"
#include "core/quantity.h"

class QProcess;

namespace velmar {

inline constexpr char AlarmCommandKey[] = "befehl";

class IniFile;
// The program and its arguments (empty: none), or why the line cannot be
// read, in which case no program is run.
struct AlarmCommandLine {
  QStringList command;
  std::optional<QString> error;
};
AlarmCommandLine readAlarmCommand(const IniFile& settings);

// The environment the program gets for a crossing, beside the program's own.
QProcessEnvironment alarmEnvironment(const Quantity& quantity, const LimitCrossing& crossing);

class AlarmCommand : public QObject {
  Q_OBJECT

 public:
  AlarmCommand(QStringList command, Quantity quantity, QObject* parent = nullptr);
  void run(const LimitCrossing& crossing);
  bool running() const { return running_ != nullptr; }
  // What the crossings to come are told in, when the quantity changes while a series runs.
  void setQuantity(Quantity quantity) { quantity_ = std::move(quantity); }
  // The program for the crossings to come; one still running runs on.
  void setCommand(QStringList command) { command_ = std::move(command); }

 signals:
  void failed(const QString& why);
  // A crossing while the program still ran: what it was, and that no second one started.
  void skipped(const QString& what);

 private:
  void tellStartFailure(const QString& why, const QDateTime& at);
  void tellFailure(const QString& why);  // the first time only

  QStringList command_;
  Quantity quantity_;
  QProcess* running_ = nullptr;
  QDateTime runningSince_;
  QDateTime startFailureTold_;
  int startFailuresUntold_ = 0;
  bool failureTold_ = false;
};

}  // namespace velmar
