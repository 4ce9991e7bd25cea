// The main window's connection side: "Anschluss…" (port and speed, checked
// and switched to), the logger's clock against the PC's after every RAM
// read, and the line that says what the logger was last told.

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QShortcut>

#include <memory>
#include <utility>

#include "app/connection_dialog.h"
#include "app/form_layout.h"
#include "app/main_form.h"
#include "core/ini_file.h"
#include "core/link_settings.h"
#include "core/protocol_log.h"
#include "link/last_told.h"
#include "link/logger_clock.h"
#include "link/port_list.h"
#include "link/port_name.h"
#include "link/port_probe.h"

namespace velmar {

// An entry in the context menus of the chart and of both groups (whose
// labels pass their right-clicks on to them).
void TMainForm::addToContextMenus(const QString& text, void (TMainForm::*handler)()) {
  for (QWidget* owner : {static_cast<QWidget*>(GroupBox1), findChild<QWidget*>(QStringLiteral("GroupBox2")),
                         static_cast<QWidget*>(Image1)}) {
    owner->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* action = new QAction(text, owner);
    connect(action, &QAction::triggered, this, handler);
    owner->addAction(action);
  }
}

void TMainForm::addConnectionMenu() {
  addToContextMenus(QStringLiteral("Anschluss…"), &TMainForm::openConnectionDialog);
  connect(new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, this, &TMainForm::openConnectionDialog);
  clockHint_->setTextFormat(Qt::RichText);
  clockHint_->setWordWrap(true);
  clockHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  clockHint_->hide();
  connect(clockHint_, &QLabel::linkActivated, this, &TMainForm::SetzteZeitClick);
}

void TMainForm::checkPort(const QString& port, std::int32_t baudRate, const std::function<void(const QString&)>& done) {
  if (Link.connected() && sameDevice(port, Port.devicePath())) {
    // The link holds its port for itself: it is asked there, as it is.
    if (baudRate != BaudRate)
      return done(QStringLiteral("Der Logger ist über diesen Anschluss verbunden; mit %1 Baud wird er nach OK "
                                 "angesprochen.")
                      .arg(baudRate));
    if (Link.session().stopOwed()) return done(QStringLiteral("Der Logger ist verbunden; eine Auslesung läuft."));
    if (Link.session().commandWaiting())
      return done(QStringLiteral("Ein Befehl an den Logger wartet noch; bitte gleich noch einmal prüfen."));
    auto* waiting = new QObject(this);
    auto said = std::make_shared<bool>(false);
    const auto tell = [waiting, done, said](const QString& text) {
      if (std::exchange(*said, true)) return;
      done(text);
      waiting->deleteLater();
    };
    connect(&Link, &LoggerLink::ramImage, waiting, [tell](std::span<const std::uint8_t> image) {
      tell(probeResultText({true, {}, true, true, loggerClockOf(image)}));
    });
    // The RAM image's time on the wire, the answer's second and a tick.
    const int limitMs = int(qint64(RamImageSize) * 10 * 1000 / std::max(1, BaudRate)) + PortProbe::AnswerLimitMs +
                        SerialPort::DefaultReadIntervalMs + 100;
    QTimer::singleShot(limitMs, waiting, [tell] { tell(probeResultText({true, {}, false, false, std::nullopt})); });
    SendCommand(command::ReadRam);
    return;
  }
  if (!probe_) {
    probe_ = new PortProbe(this);
    probe_->setLog([this](std::string_view message) { AppendLog(message); });
    connect(probe_, &PortProbe::finished, this, [this](const ProbeResult& result) {
      if (probeDone_) std::exchange(probeDone_, {})(probeResultText(result));
    });
  }
  probe_->cancel();  // a new check replaces one under way
  probeDone_ = done;
  probe_->start(port, baudRate);
}

void TMainForm::openConnectionDialog() {
  ConnectionDialog dialog(describeSerialPorts(), ComPortName, BaudRate, this);
  dialog.setLoggerName(loggerNameSet_, defaultLoggerName(workingDirectory()));
  dialog.setCheck([this, &dialog](const QString& port, std::function<void(const QString&)> done) {
    checkPort(port, dialog.baudRate().value_or(BaudRate), done);
  });
  if (!prompts_.runDialog(dialog)) return;
  if (dialog.loggerName() != loggerNameSet_) {
    loggerNameSet_ = dialog.loggerName();
    IniFile settings(settingsPath());
    settings.setString(LoggerSection, LoggerNameKey, loggerNameSet_);
    if (!settings.save())
      warnFileFailed(
          QStringLiteral("Anschluss"), settingsPath(), QStringLiteral("gespeichert"),
          settings.saveError().value_or(QStringLiteral("Die Einstellungen konnten nicht geschrieben werden")));
    showLoggerName();
    publishers_.configure(settings, loggerName(), workingDirectory());  // the name is in every topic and label
  }
  const QString port = dialog.port();
  const std::int32_t baudRate = *dialog.baudRate();
  if (port == ComPortName && baudRate == BaudRate && Link.connected()) return;
  if (probe_) probe_->cancel();  // a check still under way lets the port go
  if (Link.session().stopOwed()) {
    prompts_.warning(QStringLiteral("Anschluss"),
                     QStringLiteral("Während einer Auslesung bleibt der Anschluss, wie er ist. Bitte danach noch "
                                    "einmal."));
    return;
  }
  if (const auto why = Link.switchPort(port, baudRate)) {
    prompts_.warning(QStringLiteral("Anschluss"),
                     QStringLiteral("%1 lässt sich nicht öffnen: %2. Es bleibt bei %3.")
                         .arg(elidedForMessage(port), *why, elidedForMessage(ComPortName)));
    return;
  }
  ComPortName = port;
  BaudRate = baudRate;
  PortOpen = true;
  SaveSettings();
}

// The clock labels keep their places and texts; wrong by more than two
// minutes, they turn red and say by how much, and a line offers SetzteZeit.
void TMainForm::showLoggerClock(std::span<const std::uint8_t> image) {
  const ClockCheck clock = checkLoggerClock(image);
  if (clock.offsetMinutes) publishers_.clockOffset(*clock.offsetMinutes * 60.0);
  const QString said = clock.text();
  const QColor background = clock.wrong() ? QColor(0xFF, 0x80, 0x80) : form::fromColorRef(form::ValueLabelColor);
  for (QLabel* label : {LTag, LStu, LMin}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    label->setPalette(palette);
    label->setToolTip(said);
  }
  clockHint_->setVisible(clock.wrong());
  clockHint_->setText(QStringLiteral("%1. <a href=\"SetzteZeit\">SetzteZeit</a>").arg(said.toHtmlEscaped()));
  clockHint_->setToolTip(said);
}

void TMainForm::showLastTold() {
  const QString told = lastToldFromLog(inWorkingDirectory(ProtocolLogFileName));
  lastTold_->setText(told);
  lastTold_->setToolTip(told);
}

}  // namespace velmar
