#include "core/alarm_command.h"

#include <QProcess>
#include <QSet>

#include "core/ini_file.h"
#include "core/time_text.h"

namespace velmar {

namespace {

// A QProcess kills its program when it is destroyed, so one still running
// when the series or the program ends is never destroyed. This list holds
// each until its program has ended; it is never freed, which also keeps
// what outlives the program in reach for leak checkers.
QSet<QProcess*>& runningPrograms() {
  static auto* running = new QSet<QProcess*>;
  return *running;
}

void forget(QProcess* process) {
  runningPrograms().remove(process);
  process->deleteLater();
}

}  // namespace

QStringList readAlarmCommand(const IniFile& settings) {
  return QProcess::splitCommand(settings.readString(AlarmSection, AlarmCommandKey, QString()));
}

QProcessEnvironment alarmEnvironment(const Quantity& quantity, const LimitCrossing& crossing) {
  QProcessEnvironment environment;
  const Quantity::Side side = crossing.side == Quantity::Side::Inside ? crossing.from : crossing.side;
  const std::optional<double> limit = side == Quantity::Side::Above ? quantity.upper : quantity.lower;
  const auto number = [&](double value) { return QString::number(value, 'f', quantity.decimals); };
  environment.insert(QStringLiteral("VELMAR_ZUSTAND"), crossing.side == Quantity::Side::Above ? QStringLiteral("ueber")
                                                       : crossing.side == Quantity::Side::Below
                                                           ? QStringLiteral("unter")
                                                           : QStringLiteral("zurueck"));
  environment.insert(QStringLiteral("VELMAR_WERT"), number(quantity.valueOf(crossing.raw)));
  environment.insert(QStringLiteral("VELMAR_EINHEIT"), quantity.unit);
  environment.insert(QStringLiteral("VELMAR_GRENZE"), limit ? number(*limit) : QString());
  environment.insert(QStringLiteral("VELMAR_ZEIT"), isoDateTimeText(crossing.time));
  return environment;
}

AlarmCommand::AlarmCommand(QStringList command, Quantity quantity, QObject* parent)
    : QObject(parent), command_(std::move(command)), quantity_(std::move(quantity)) {}

void AlarmCommand::run(const LimitCrossing& crossing) {
  if (command_.isEmpty()) return;
  // Not a child of this: a program still running when the series or the
  // program ends runs on to its end. Its output is the user's to see.
  auto* process = new QProcess;
  runningPrograms().insert(process);
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setProgram(command_.front());
  process->setArguments(command_.mid(1));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(alarmEnvironment(quantity_, crossing));
  process->setProcessEnvironment(environment);
  process->setStandardInputFile(QProcess::nullDevice());
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    tell(QStringLiteral("%1 lässt sich nicht starten: %2").arg(command_.front(), process->errorString()));
    forget(process);
  });
  connect(this, &QObject::destroyed, process, [process] {
    // Nobody listens any more: the object goes once the program has ended.
    QObject::connect(process, &QProcess::finished, process, [process] { forget(process); });
  });
  connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
    if (status == QProcess::CrashExit)
      tell(QStringLiteral("%1 ist abgestürzt").arg(command_.front()));
    else if (exitCode != 0)
      tell(QStringLiteral("%1 endete mit %2").arg(command_.front()).arg(exitCode));
    forget(process);
  });
  process->start();
}

void AlarmCommand::tell(const QString& why) {
  if (std::exchange(told_, true)) return;
  emit failed(why);
}

}  // namespace velmar
