#pragma once
// The program [Alarm] befehl= in velmar.ini names (or velmar-cli's
// --on-limit), run when a live value crosses a limit. It runs without a
// shell, its arguments split as QProcess::splitCommand splits them, and the
// crossing is in its environment:
//   VELMAR_ZUSTAND  ueber, unter or zurueck
//   VELMAR_WERT     the value in the unit, with a decimal point ("12.4")
//   VELMAR_EINHEIT  the unit
//   VELMAR_GRENZE   the limit crossed (back inside: the one it had crossed)
//   VELMAR_ZEIT     when, as 2026-12-15T14:05:10
// It runs beside the program and is never waited for. A program that
// cannot start, or that fails, is told once.

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

#include "core/limit_watch.h"
#include "core/quantity.h"

namespace velmar {

inline constexpr char AlarmSection[] = "Alarm";
inline constexpr char AlarmCommandKey[] = "befehl";

class IniFile;
// The program and its arguments; empty: none.
QStringList readAlarmCommand(const IniFile& settings);

// The environment the program gets for a crossing, beside the program's own.
QProcessEnvironment alarmEnvironment(const Quantity& quantity, const LimitCrossing& crossing);

class AlarmCommand : public QObject {
  Q_OBJECT

 public:
  AlarmCommand(QStringList command, Quantity quantity, QObject* parent = nullptr);
  void run(const LimitCrossing& crossing);

 signals:
  void failed(const QString& why);  // the first time only

 private:
  void tell(const QString& why);

  QStringList command_;
  Quantity quantity_;
  bool told_ = false;
};

}  // namespace velmar
