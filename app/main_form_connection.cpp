// The main window's connection side: "Anschluss…" (port and speed, checked
// and switched to), the logger's clock against the PC's after every RAM
// read, and the line that says what the logger was last told.

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QShortcut>

#include "app/connection_dialog.h"
#include "app/form_layout.h"
#include "app/main_form.h"
#include "core/protocol_log.h"
#include "link/last_told.h"
#include "link/logger_clock.h"
#include "link/port_list.h"
#include "link/port_name.h"
#include "link/port_probe.h"

namespace velmar {

void TMainForm::addConnectionMenu() {
  // Its labels pass their right-clicks on to the groups.
  for (QWidget* owner : {static_cast<QWidget*>(GroupBox1), findChild<QWidget*>(QStringLiteral("GroupBox2")),
                         static_cast<QWidget*>(Image1)}) {
    owner->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* connection = new QAction(QStringLiteral("Anschluss…"), owner);
    connect(connection, &QAction::triggered, this, &TMainForm::openConnectionDialog);
    owner->addAction(connection);
  }
  connect(new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, this, &TMainForm::openConnectionDialog);
  clockHint_->setTextFormat(Qt::RichText);
  clockHint_->setWordWrap(true);
  clockHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  clockHint_->hide();
  connect(clockHint_, &QLabel::linkActivated, this, &TMainForm::SetzteZeitClick);
}

void TMainForm::checkPort(const QString& port, std::int32_t baudRate, const std::function<void(const QString&)>& done) {
  if (Link.connected() && devicePathForPortName(port) == Port.devicePath()) {
    // The link holds its port for itself: it is asked there.
    if (Link.session().stopOwed()) return done(QStringLiteral("Der Logger ist verbunden; eine Auslesung läuft."));
    auto* waiting = new QObject(this);
    connect(&Link, &LoggerLink::ramImage, waiting, [waiting, done](std::span<const std::uint8_t> image) {
      done(probeResultText({true, {}, true, loggerClockOf(image)}));
      waiting->deleteLater();
    });
    QTimer::singleShot(PortProbe::AnswerLimitMs + SerialPort::DefaultReadIntervalMs + 100, waiting, [waiting, done] {
      done(probeResultText({true, {}, false, std::nullopt}));
      waiting->deleteLater();
    });
    SendCommand(command::ReadRam);
    return;
  }
  auto* probe = new PortProbe(this);
  probe->setLog([this](std::string_view message) { AppendLog(message); });
  connect(probe, &PortProbe::finished, this, [probe, done](const ProbeResult& result) {
    done(probeResultText(result));
    probe->deleteLater();
  });
  probe->start(port, baudRate);
}

void TMainForm::openConnectionDialog() {
  ConnectionDialog dialog(describeSerialPorts(), ComPortName, BaudRate, {}, this);
  dialog.setCheck([this, &dialog](const QString& port, std::function<void(const QString&)> done) {
    checkPort(port, dialog.baudRate().value_or(BaudRate), done);
  });
  if (!prompts_.runDialog(dialog)) return;
  const QString port = dialog.port();
  const std::int32_t baudRate = *dialog.baudRate();
  if (port == ComPortName && baudRate == BaudRate && Link.connected()) return;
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
  const std::optional<WeekClock> logger = loggerClockOf(image);
  const std::optional<int> offset = logger ? std::optional(clockOffsetMinutes(*logger, pcWeekClock())) : std::nullopt;
  const bool wrong = offset && std::abs(*offset) > ClockToleranceMinutes;
  const QString said = offset ? clockOffsetText(*offset) : QStringLiteral("Der Logger meldet keine gültige Uhrzeit");
  const QColor background = wrong || !offset ? QColor(0xFF, 0x80, 0x80) : form::fromColorRef(form::ValueLabelColor);
  for (QLabel* label : {LTag, LStu, LMin}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    label->setPalette(palette);
    label->setToolTip(said);
  }
  clockHint_->setVisible(wrong || !offset);
  clockHint_->setText(QStringLiteral("%1. <a href=\"SetzteZeit\">SetzteZeit</a>").arg(said.toHtmlEscaped()));
  clockHint_->setToolTip(said);
}

void TMainForm::showLastTold() {
  const QString told = lastToldFromLog(inWorkingDirectory(ProtocolLogFileName));
  lastTold_->setText(told);
  lastTold_->setToolTip(told);
}

}  // namespace velmar
