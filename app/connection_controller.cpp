/*
 * Ties the logger link to the settings file and to two of the window's labels. ComPortName,
 * BaudRate and PortOpen are the state that openAtStart, OpenPort, SaveSettings and openDialog
 * share: a port is taken into them, opened or switched to through the link, and written back once
 * it is in use. A port check either asks the link itself with a RAM read, when the link already
 * holds that device, or goes through a PortProbe made on first use. The link's signals drive the
 * last-told line, and checkClock, called after a RAM read, drives the clock hint.
 */
#include "app/connection_controller.h"

#include <QDir>
#include <QTimer>

#include <memory>
#include <utility>

#include "app/app_settings.h"
#include "app/connection_dialog.h"
#include "core/ini_file.h"
#include "core/link_settings.h"
#include "core/protocol_log.h"
#include "link/last_told.h"
#include "link/logger_session.h"
#include "link/port_list.h"
#include "link/port_name.h"
#include "link/port_probe.h"

namespace velmar {

// lastToldWidth_ is taken from the label's width here, before showTold first shrinks it, and stays
// the upper bound for every later resize.
ConnectionController::ConnectionController(LoggerLink& link, AppSettings& settings, UserPrompts& prompts,
                                           QLabel* clockHint, QLabel* lastTold, QWidget* window)
    : link_(link),
      settings_(settings),
      prompts_(prompts),
      window_(window),
      clockHint_(clockHint),
      lastTold_(lastTold),
      lastToldWidth_(lastTold->width()) {
  clockHint_->setTextFormat(Qt::RichText);
  clockHint_->setWordWrap(true);
  clockHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Stays hidden until checkClock finds the clock wrong.
  clockHint_->hide();
  // Any link in the hint sets the clock; the href is not looked at.
  connect(clockHint_, &QLabel::linkActivated, this, [this] { link_.setClock(); });
  // The line starts empty and zero wide.
  showTold({});
  // A logger that appears later is taken as if it had opened at start.
  connect(&link_, &LoggerLink::linkStateChanged, this, [this](bool connected) {
    // A disconnect leaves PortOpen set, so OpenPort does not open the port a second time.
    if (connected) PortOpen = true;
  });
  // A dropped command is reported like one not sent, with the unplugged reason. A sent one
  // refreshes the line from the log only when changesLogger says it altered the logger, so a
  // not-sent notice stays until then.
  connect(&link_, &LoggerLink::commandWritten, this, [this](const Bytes& command, bool dropped) {
    if (dropped)
      tellNotSent(command, QString::fromUtf8(UnpluggedReason));
    else if (changesLogger(command))
      showLastTold();
  });
  connect(&link_, &LoggerLink::commandNotSent, this, &ConnectionController::tellNotSent);
}

StartupChoice ConnectionController::openAtStart(const LinkSettings& settings) {
  ComPortName = settings.comPort;
  BaudRate = settings.baudRate;
  // The file is given the values now in force before any port is tried.
  SaveSettings();
  const QString settingsPath = QDir::toNativeSeparators(settings_.settingsPath());
  const QString unreadable = settings.unreadable
                                 ? QStringLiteral(
                                       "Die Einstellungen in %1 konnten nicht gelesen werden (%2); es gelten die "
                                       "Vorgaben.")
                                       .arg(settingsPath, *settings.unreadable)
                                 : QString();
  if (OpenPort() == SerialPort::Opened) {
    // The default port happened to open; the user still learns that the settings were passed over.
    if (!unreadable.isEmpty()) prompts_.warning(QStringLiteral("Einstellungen"), unreadable);
    return StartupChoice::Connected;
  }
  // Elided: a settings file can hold a port name of any length, and a
  // message box lays out every character of it.
  const SerialPort& port = link_.port();
  // When the link reports a device path other than the configured name, both are shown as "path
  // (name)". An empty result reads "(keiner)" in the box.
  const QString tried =
      port.devicePath() == ComPortName
          ? elidedForMessage(ComPortName)
          : QStringLiteral("%1 (%2)").arg(elidedForMessage(port.devicePath()), elidedForMessage(ComPortName));
  // An unreadable file's message takes the place of the hint on where the port is set.
  const QString settingsHint = !unreadable.isEmpty() ? unreadable
                                                     : QStringLiteral(
                                                           "Der Anschluss wird in %1 eingestellt (Abschnitt [Default], "
                                                           "Schlüssel comport und baud).")
                                                           .arg(settingsPath);
  // The same list feeds the message text and the box's choice of ports.
  const QStringList ports = describeSerialPorts();
  const QString present =
      ports.isEmpty() ? QStringLiteral("Keine seriellen Anschlüsse gefunden.")
                      : QStringLiteral("Vorhandene serielle Anschlüsse:\n  ") + ports.join(QStringLiteral("\n  "));
  // "Verbinden" in the box: the port is taken and written to the settings.
  const PortAttempt tryPort = [&](const QString& chosen) -> std::optional<QString> {
    if (probe_) probe_->cancel();  // a check still under way lets the port go
    // ComPortName takes the choice before OpenPort, which opens whatever it names; the old value
    // is kept so it can be restored on failure.
    const QString configured = std::exchange(ComPortName, chosen);
    if (OpenPort() != SerialPort::Opened) {
      ComPortName = configured;  // "Ohne Logger" then waits for the configured port
      // On failure the port's error text goes back to the box as the reason.
      return link_.port().errorText();
    }
    // Only a port that opened is saved.
    SaveSettings();
    return std::nullopt;
  };
  // The check offered in the box uses the configured BaudRate.
  const StartupChoice choice = prompts_.startupError(
      QStringLiteral("Kann COM-Port nicht öffnen !"),
      QStringLiteral("Anschluss: %1\nGrund: %2\n\n%3\n\n%4")
          .arg(tried.isEmpty() ? QStringLiteral("(keiner)") : tried, elidedForMessage(port.errorText()), settingsHint,
               present),
      ports, tryPort,
      [this](const QString& checked, std::function<void(const QString&)> done) { checkPort(checked, BaudRate, done); });
  // Without a logger, the link is told to open the configured port later; any other choice is
  // returned as it is.
  if (choice == StartupChoice::WithoutLogger) continueWithoutLogger();
  return choice;
}

void ConnectionController::continueWithoutLogger() { link_.openLater(ComPortName, BaudRate); }

// Once PortOpen is set, AlreadyOpen comes back without touching the link. PortOpen is set by a
// successful open here, by a link connect, or by openDialog's switch.
SerialPort::OpenResult ConnectionController::OpenPort() {
  if (PortOpen) return SerialPort::AlreadyOpen;
  const SerialPort::OpenResult result = link_.open(ComPortName, BaudRate);  // arms the first read
  PortOpen = result == SerialPort::Opened;
  return result;
}

// Writes the current ComPortName and BaudRate under SettingsSection.
void ConnectionController::SaveSettings() {
  // One write at most, and none when the file holds both values already.
  IniFile settings(settings_.settingsPath());
  settings.setString(SettingsSection, "comport", ComPortName);
  settings.setString(SettingsSection, "baud", QString::number(BaudRate));
  settings.save();
}

// done is called once with the text to show: at once for the early answers, later for the RAM read
// or the probe.
void ConnectionController::checkPort(const QString& port, std::int32_t baudRate,
                                     const std::function<void(const QString&)>& done) {
  // The port is compared with sameDevice, not string equality, so another name for the open device
  // also takes this path.
  if (link_.connected() && sameDevice(port, link_.port().devicePath())) {
    // The link holds its port for itself: it is asked there, as it is.
    if (baudRate != BaudRate)
      return done(QStringLiteral("Der Logger ist über diesen Anschluss verbunden; mit %1 Baud wird er nach OK "
                                 "angesprochen.")
                      .arg(baudRate));
    // A running read-out, or a command still waiting, is not disturbed by the check's RAM read;
    // done hears why instead.
    if (link_.session().stopOwed()) return done(QStringLiteral("Der Logger ist verbunden; eine Auslesung läuft."));
    if (link_.session().commandWaiting())
      return done(QStringLiteral("Ein Befehl an den Logger wartet noch; bitte gleich noch einmal prüfen."));
    // waiting is the context of both the ramImage connection and the timer. Its deleteLater ends
    // both, so a later RAM image does not reach done again.
    auto* waiting = new QObject(this);
    // said is shared by both lambdas, so whichever fires first answers and the other is ignored.
    auto said = std::make_shared<bool>(false);
    const auto tell = [waiting, done, said](const QString& text) {
      if (std::exchange(*said, true)) return;
      done(text);
      waiting->deleteLater();
    };
    connect(&link_, &LoggerLink::ramImage, waiting, [tell](std::span<const std::uint8_t> image) {
      tell(probeResultText({true, {}, true, true, loggerClockOf(image)}));
    });
    // The RAM image's time on the wire, the answer's second and a tick.
    const int limitMs = int(qint64(RamImageSize) * 10 * 1000 / std::max(1, BaudRate)) + PortProbe::AnswerLimitMs +
                        SerialPort::DefaultReadIntervalMs + 100;
    // The bound counts ten bits a byte at BaudRate, and std::max keeps a zero speed from dividing
    // by zero. At 9600 baud each byte adds about 1.04 ms, then the probe's answer limit, the read
    // interval and 100 ms are added. On timeout, done hears a result with no clock.
    QTimer::singleShot(limitMs, waiting, [tell] { tell(probeResultText({true, {}, false, false, std::nullopt})); });
    // The answer comes back through the ramImage signal connected above.
    link_.send(command::ReadRam);
    return;
  }
  if (!probe_) {
    // Made once and kept as a child of this controller; its log notes go to the link's log.
    probe_ = new PortProbe(this);
    probe_->setLog([this](std::string_view message) { link_.logNote(std::string(message)); });
    connect(probe_, &PortProbe::finished, this, [this](const ProbeResult& result) {
      // exchange empties probeDone_ before the call, so a finish with no check pending does
      // nothing and each done is called once.
      if (probeDone_) std::exchange(probeDone_, {})(probeResultText(result));
    });
  }
  probe_->cancel();  // a new check replaces one under way
  // done is stored before start, so that a finish from this run reaches it.
  probeDone_ = done;
  probe_->start(port, baudRate);
}

void ConnectionController::openDialog() {
  // The dialog opens with the current ComPortName and BaudRate.
  ConnectionDialog dialog(describeSerialPorts(), ComPortName, BaudRate, window_);
  dialog.setLoggerName(settings_.loggerNameSet(), defaultLoggerName(settings_.workingDirectory()));
  dialog.setCheck([this, &dialog](const QString& port, std::function<void(const QString&)> done) {
    // A speed field that does not parse falls back to the current BaudRate for the check.
    checkPort(port, dialog.baudRate().value_or(BaudRate), done);
  });
  // Cancel leaves everything as it was.
  if (!prompts_.runDialog(dialog)) return;
  // A failed name save is reported but does not stop the port change.
  if (const auto error = settings_.setLoggerName(dialog.loggerName()))
    warnFileFailed(prompts_, QStringLiteral("Anschluss"), settings_.settingsPath(), QStringLiteral("gespeichert"),
                   *error);
  const QString port = dialog.port();
  // Dereferenced without a check, because the dialog's accept only closes with a speed that
  // parses.
  const std::int32_t baudRate = *dialog.baudRate();
  // Nothing is done when neither value changed and the link is connected. When it is not
  // connected, the same port is switched to again.
  if (port == ComPortName && baudRate == BaudRate && link_.connected()) return;
  if (probe_) probe_->cancel();  // a check still under way lets the port go
  // While a read-out owes a stop, the port is not switched and the user is asked to try again
  // afterwards.
  if (link_.session().stopOwed()) {
    prompts_.warning(QStringLiteral("Anschluss"),
                     QStringLiteral("Während einer Auslesung bleibt der Anschluss, wie er ist. Bitte danach noch "
                                    "einmal."));
    return;
  }
  // switchPort returns a reason only when the new port failed; the old port and the settings then
  // stay as they were.
  if (const auto why = link_.switchPort(port, baudRate)) {
    prompts_.warning(QStringLiteral("Anschluss"),
                     QStringLiteral("%1 lässt sich nicht öffnen: %2. Es bleibt bei %3.")
                         .arg(elidedForMessage(port), *why, elidedForMessage(ComPortName)));
    return;
  }
  ComPortName = port;
  BaudRate = baudRate;
  // After a switch the port counts as open, so OpenPort will not reopen it.
  PortOpen = true;
  SaveSettings();
}

ClockCheck ConnectionController::checkClock(std::span<const std::uint8_t> ramImage) {
  const ClockCheck clock = checkLoggerClock(ramImage);
  // The offset in minutes is turned into seconds for the signal; for example, 3 minutes become
  // 180.0 seconds.
  if (clock.offsetMinutes) emit clockOffsetMeasured(*clock.offsetMinutes * 60.0);
  const QString said = clock.text();
  // The hint is shown only when the clock is wrong, but its text and tooltip are updated every
  // time.
  clockHint_->setVisible(clock.wrong());
  // The check's text is HTML-escaped, because the label renders rich text, before the link that
  // sets the clock is added.
  clockHint_->setText(QStringLiteral("%1. <a href=\"SetzteZeit\">SetzteZeit</a>").arg(said.toHtmlEscaped()));
  clockHint_->setToolTip(said);
  return clock;
}

void ConnectionController::showLastTold() {
  showTold(lastToldFromLog(settings_.inWorkingDirectory(ProtocolLogFileName)));
}

// Only as wide as its text: the strip of the group it stands in stays the
// group's, whose click reads the RAM.
void ConnectionController::showTold(const QString& text) {
  lastTold_->setText(text);
  lastTold_->setToolTip(text);
  // An empty text sets the width to zero; otherwise the label takes its text's width, cut off at
  // lastToldWidth_.
  lastTold_->resize(text.isEmpty() ? 0 : std::min(lastTold_->sizeHint().width(), lastToldWidth_), lastTold_->height());
}

void ConnectionController::tellNotSent(const Bytes& command, const QString& reason) {
  // The line is the command's name followed by the reason, for example the name and then the
  // unplugged reason.
  showTold(QStringLiteral("%1 %2").arg(commandName(command), reason));
  // An erase that did not go out also gets a box. When the reason is one of the three read-out
  // reasons, the box adds that unsaved data would be lost.
  if (command == command::EraseFlash) {
    const bool forReadOut = reason == QLatin1String(NoReadOutReason) ||
                            reason == QLatin1String(IncompleteReadOutReason) ||
                            reason == QLatin1String(ReadOutNotKeptReason);
    prompts_.warning(QStringLiteral("Flash löschen"),
                     QStringLiteral("Der Flash wurde nicht gelöscht (%1).%2")
                         .arg(reason, forReadOut ? QStringLiteral(" Was die Auslesung davor nicht gesichert hat, wäre "
                                                                  "verloren. Erst vollständig auslesen und speichern, "
                                                                  "dann löschen.")
                                                 : QString()));
  } else if (reason == QLatin1String(LineNeverQuietReason)) {
    // Any other command gets a box only when the line never went quiet.
    prompts_.warning(QStringLiteral("Flash lesen"),
                     QStringLiteral("%1 wurde nicht gesendet: Auf der Leitung kommen weiter Daten, auch "
                                    "nach dem Stopp. Ist ein anderes Gerät oder Programm am Anschluss?")
                         .arg(commandName(command)));
  }
}

}  // namespace velmar
