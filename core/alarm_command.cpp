#include "core/alarm_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <QProcess>
#include <QSet>

#include "core/ini_file.h"
#include "core/shell_words.h"
#include "core/time_text.h"

namespace velmar {

namespace {

// A start failure is told at most this often, however often it happens.
constexpr qint64 StartFailureQuietSeconds = 60;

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

AlarmCommandLine readAlarmCommand(const IniFile& settings) {
  const QString line = settings.readString(AlarmSection, AlarmCommandKey, QString());
  ShellWords split = splitShellWords(line);
  if (split.error)
    return {{},
            QStringLiteral("[%1] %2=%3: %4. Kein Alarmprogramm wird gestartet.")
                .arg(QLatin1String(AlarmSection), QLatin1String(AlarmCommandKey), line, *split.error)};
  return {std::move(split.words), std::nullopt};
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
  environment.insert(QStringLiteral("VELMAR_ZEIT"), isoDateTimeText(crossing.crossedAt()));
  return environment;
}

AlarmCommand::AlarmCommand(QStringList command, Quantity quantity, QObject* parent)
    : QObject(parent), command_(std::move(command)), quantity_(std::move(quantity)) {}

void AlarmCommand::run(const LimitCrossing& crossing) {
  if (command_.isEmpty()) return;
  if (running_) {
    emit skipped(QStringLiteral("%1 – %2 läuft noch (seit %3) und wird nicht noch einmal gestartet")
                     .arg(crossingText(quantity_, crossing), command_.front(), timeOfDayText(runningSince_)));
    return;
  }
  // Not a child of this: a program still running when the series or the
  // program ends runs on to its end. Its output is the user's to see, on
  // standard error: standard output may be a data stream.
  auto* process = new QProcess;
  runningPrograms().insert(process);
  running_ = process;
  runningSince_ = crossing.time;
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setChildProcessModifier([] {
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) return;
    // No standard error to share: what it prints goes nowhere rather than into the data.
    const int nowhere = ::open("/dev/null", O_WRONLY);
    if (nowhere >= 0) ::dup2(nowhere, STDOUT_FILENO);
  });
  const QString program = command_.front();  // for what is told of it, should the command change meanwhile
  process->setProgram(program);
  process->setArguments(command_.mid(1));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(alarmEnvironment(quantity_, crossing));
  process->setProcessEnvironment(environment);
  process->setStandardInputFile(QProcess::nullDevice());
  const QDateTime at = crossing.time;
  connect(process, &QProcess::errorOccurred, this, [this, process, at, program](QProcess::ProcessError error) {
    // Qt may say so twice for one start.
    if (error != QProcess::FailedToStart || !runningPrograms().contains(process)) return;
    if (running_ == process) running_ = nullptr;
    tellStartFailure(QStringLiteral("%1 lässt sich nicht starten: %2").arg(program, process->errorString()), at);
    forget(process);
  });
  connect(this, &QObject::destroyed, process, [process] {
    // Nobody listens any more: the object goes once the program has ended.
    QObject::connect(process, &QProcess::finished, process, [process] { forget(process); });
  });
  connect(process, &QProcess::finished, this, [this, process, program](int exitCode, QProcess::ExitStatus status) {
    if (running_ == process) running_ = nullptr;
    if (status == QProcess::CrashExit)
      tellFailure(QStringLiteral("%1 ist abgestürzt").arg(program));
    else if (exitCode != 0)
      tellFailure(QStringLiteral("%1 endete mit %2").arg(program).arg(exitCode));
    forget(process);
  });
  process->start();
}

// Starting may keep failing (no file descriptor left, the program gone):
// told each time, but not more than once a minute, with how often it
// failed untold in between.
void AlarmCommand::tellStartFailure(const QString& why, const QDateTime& at) {
  if (startFailureTold_.isValid() && startFailureTold_.secsTo(at) < StartFailureQuietSeconds) {
    ++startFailuresUntold_;
    return;
  }
  QString text = why;
  if (startFailuresUntold_ > 0)
    text +=
        QStringLiteral(" (%1 Fehlstarts seit %2)").arg(startFailuresUntold_ + 1).arg(timeOfDayText(startFailureTold_));
  startFailureTold_ = at;
  startFailuresUntold_ = 0;
  emit failed(text);
}

void AlarmCommand::tellFailure(const QString& why) {
  if (std::exchange(failureTold_, true)) return;
  emit failed(why);
}

}  // namespace velmar
