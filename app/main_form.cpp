#include "app/main_form.h"

#include <signal.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QTabWidget>
#include <QToolTip>

#include <utility>

#include "app/form_layout.h"
#include "core/archive.h"
#include "core/ini_file.h"
#include "core/link_settings.h"
#include "core/protocol_log.h"
#include "core/quit_signals.h"
#include "link/last_told.h"
#include "link/port_list.h"
#include "link/port_probe.h"

#include "app/velmar_icon.xpm"

namespace velmar {

namespace {
QString bytesToCaption(const Bytes& bytes) {
  // Latin-1 maps every byte to one character and back, ESC and time codes included.
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}
}  // namespace

TMainForm::TMainForm(const QString& workingDirectory, UserPrompts prompts) : prompts_(std::move(prompts)) {
  setObjectName(QStringLiteral("MainForm"));
  setFont(form::windowFont());
  form::build(*this);
  move(form::WindowLeft, form::WindowTop);
  resize(form::WindowClientWidth, form::WindowClientHeight);
  wireControls();

  // Start-up: working directory, title, settings read and written back, port, chart.
  LArbeitsverzeichnis->setText(QDir(workingDirectory).absolutePath());
  setWindowTitle(ProductTitle);
  setWindowIcon(QIcon(QPixmap(velmar_icon)));
  wireLink();

  // velmar.ini is read once here; SaveSettings writes it back.
  const IniFile settingsFile(settingsPath());
  const LinkSettings settings = readLinkSettings(settingsFile);
  const std::optional<QString>& settingsUnreadable = settings.unreadable;
  ComPortName = settings.comPort;
  BaudRate = settings.baudRate;
  SaveSettings();
  archiveFolder_ = archiveFolder(settingsFile, this->workingDirectory());
  loggerNameSet_ = settingsFile.readString(LoggerSection, LoggerNameKey, QString()).trimmed();
  showLoggerName();
  connect(&publishers_, &Publishers::problem, this,
          [this](const QString& text) { prompts_.warning(QStringLiteral("Veröffentlichen"), text); });
  publishers_.configure(settingsFile, loggerName(), this->workingDirectory());
  monitor_.addSink(&publishers_);
  const QuantitySetting quantity = readQuantity(settingsFile);
  quantity_ = quantity.quantity;
  if (!quantity.error.isEmpty())
    prompts_.warning(QStringLiteral("Messgröße"),
                     QStringLiteral("[Messgroesse] in %1: %2. Die Werte werden roh gezeigt.")
                         .arg(QDir::toNativeSeparators(settingsPath()), quantity.error));
  const LimitRuleSetting rule = readLimitRule(settingsFile);
  limitRule_ = rule.rule;
  if (rule.error)
    prompts_.warning(QStringLiteral("Alarm"),
                     QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(settingsPath()), *rule.error));

  if (OpenPort() != SerialPort::Opened) {
    // Elided: a settings file can hold a port name of any length, and a
    // message box lays out every character of it.
    const QString tried =
        Port.devicePath() == ComPortName
            ? elidedForMessage(ComPortName)
            : QStringLiteral("%1 (%2)").arg(elidedForMessage(Port.devicePath()), elidedForMessage(ComPortName));
    const QString settingsHint =
        settingsUnreadable ? QStringLiteral(
                                 "Die Einstellungen in %1 konnten nicht gelesen werden (%2); es gelten die "
                                 "Vorgaben.")
                                 .arg(QDir::toNativeSeparators(settingsPath()), *settingsUnreadable)
                           : QStringLiteral(
                                 "Der Anschluss wird in %1 eingestellt (Abschnitt [Default], Schlüssel comport "
                                 "und baud).")
                                 .arg(QDir::toNativeSeparators(settingsPath()));
    const QStringList ports = describeSerialPorts();
    const QString present =
        ports.isEmpty() ? QStringLiteral("Keine seriellen Anschlüsse gefunden.")
                        : QStringLiteral("Vorhandene serielle Anschlüsse:\n  ") + ports.join(QStringLiteral("\n  "));
    // "Verbinden" in the box: the port is taken and written to the settings.
    const PortAttempt tryPort = [&](const QString& port) -> std::optional<QString> {
      if (probe_) probe_->cancel();  // a check still under way lets the port go
      const QString configured = std::exchange(ComPortName, port);
      if (OpenPort() != SerialPort::Opened) {
        ComPortName = configured;  // "Ohne Logger" then waits for the configured port
        return Port.errorText();
      }
      SaveSettings();
      return std::nullopt;
    };
    const StartupChoice choice = prompts_.startupError(
        QStringLiteral("Kann COM-Port nicht öffnen !"),
        QStringLiteral("Anschluss: %1\nGrund: %2\n\n%3\n\n%4")
            .arg(tried.isEmpty() ? QStringLiteral("(keiner)") : tried, elidedForMessage(Port.errorText()), settingsHint,
                 present),
        ports, tryPort,
        [this](const QString& port, std::function<void(const QString&)> done) { checkPort(port, BaudRate, done); });
    startupFailed_ = choice == StartupChoice::Quit;
    if (choice == StartupChoice::WithoutLogger) continueWithoutLogger();
  } else if (settingsUnreadable) {
    // The default port happened to open; the user still learns that the settings were passed over.
    prompts_.warning(QStringLiteral("Einstellungen"),
                     QStringLiteral("Die Einstellungen in %1 konnten nicht gelesen werden (%2); es gelten die "
                                    "Vorgaben.")
                         .arg(QDir::toNativeSeparators(settingsPath()), *settingsUnreadable));
  }

  setReadOutTimeFromFile(workingFilePath());
  reloadChart();
  showLastTold();

  // The link ticks itself; the clock caption follows each tick. Without a
  // logger the cycle runs all the same: commands are logged as not sent,
  // and the configured port is taken as soon as it is there.
  connect(&Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  Link.startTicking();
}

TMainForm::~TMainForm() {
  // The series' closing record and the stop a read-out owes, while the log
  // and the prompts it may use are still there.
  monitor_.stop();
  publishers_.finish();
  Link.stopBeforeLeaving();
  Link.setLog({});
}

// The file dialogs are built when first needed: building them costs more
// than the rest of start-up together. Their folder starts as the working
// directory all the same.
QFileDialog& TMainForm::OpenDialog1() {
  if (!openDialog_) {
    openDialog_ = makeDataFileDialog(QFileDialog::AcceptOpen);
    openDialog_->setFileMode(QFileDialog::ExistingFile);
  }
  return *openDialog_;
}

QFileDialog& TMainForm::SaveDialog1() {
  if (!saveDialog_) saveDialog_ = makeDataFileDialog(QFileDialog::AcceptSave);
  return *saveDialog_;
}

QFileDialog* TMainForm::makeDataFileDialog(QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(this);
  dialog->setAcceptMode(mode);
  dialog->setNameFilter(QStringLiteral("Protokolldaten (*.pda)"));
  dialog->setDefaultSuffix(QStringLiteral("pda"));
  dialog->setDirectory(workingDirectory());
  return dialog;
}

void TMainForm::wireControls() {
  const auto label = [this](const char* name) { return findChild<QLabel*>(QLatin1String(name)); };
  LDatumZeit = label("LDatumZeit");
  LArbeitsverzeichnis = label("LArbeitsverzeichnis");
  LR = label("LR");
  LW = label("LW");
  LSendbytes = label("LSendbytes");
  readOutStatus_ = label("readOutStatus");
  clockHint_ = label("clockHint");
  lastTold_ = label("lastTold");
  LTag = label("LTag");
  LStu = label("LStu");
  LMin = label("LMin");
  Level = label("Level");
  GroupBox1 = findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
  Image1 = findChild<ChartView*>(QStringLiteral("Image1"));
  GroupBox1->installEventFilter(this);
  Image1->installEventFilter(this);
  addChartMenu();
  addSeriesMenu();
  addConnectionMenu();
  addArchiveMenu();
  addShortcuts();
  findChild<QTabWidget*>(QStringLiteral("LMessValue"))->setCurrentIndex(1);  // "FLASH"

  const std::pair<const char*, void (TMainForm::*)()> clicks[] = {
      {"RAMlesen", &TMainForm::RAMlesenClick},
      {"FlashLoeschen", &TMainForm::FlashLoeschenClick},
      {"FlashLesen", &TMainForm::FlashLesenClick},
      {"SofortMessung", &TMainForm::SofortMessungClick},
      {"SetzteZeit", &TMainForm::SetzteZeitClick},
      {"datastop", &TMainForm::datastopClick},
      {"DateiLaden", &TMainForm::DateiLadenClick},
      {"p1sek", &TMainForm::p1sekClick},
      {"p6sek", &TMainForm::p6sekClick},
      {"p1min", &TMainForm::p1minClick},
      {"Button1", &TMainForm::Button1Click},
      {"DateiSpeichern", &TMainForm::DateiSpeichernClick},
      {"AnDenAnfang", &TMainForm::AnDenAnfangClick},
      {"Zurueck", &TMainForm::ZurueckClick},
      {"Weiter", &TMainForm::WeiterClick},
      {"AnsEnde", &TMainForm::AnsEndeClick},
  };
  for (const auto& [name, handler] : clicks)
    connect(findChild<QPushButton*>(QLatin1String(name)), &QPushButton::clicked, this, handler);
}

void TMainForm::wireLink() {
  Link.setLog([this](std::string_view message) { AppendLog(message); });
  connect(&Link, &LoggerLink::polled, this, &TMainForm::PollPort);
  connect(&Link, &LoggerLink::commandWritten, this, [this](const Bytes& command, bool dropped) {
    LSendbytes->setText(bytesToCaption(command));
    if (dropped) tellNotSent(command, QString::fromUtf8(UnpluggedReason));
    if (!dropped && changesLogger(command)) showLastTold();
    if (command == command::ReadFlash && !dropped) {
      readOutClock_.start();
      readOutWarnedLate_ = false;
      readOutShownRunning_ = true;
      showReadOutStatus(QStringLiteral("Auslesung läuft: wartet auf die Antwort des Loggers…"));
    }
  });
  connect(&Link, &LoggerLink::commandNotSent, this, &TMainForm::tellNotSent);
  connect(&Link, &LoggerLink::readOut, this, &TMainForm::captureFlash);
  connect(&Link, &LoggerLink::readOutEndedEmpty, this, [this] {
    readOutShownRunning_ = false;
    showReadOutStatus(QStringLiteral("Auslesung beendet: vom Logger kam nichts; Flash.tmp bleibt, wie es war."));
  });
  connect(&Link, &LoggerLink::ramImage, this, &TMainForm::showRamImage);
  connect(&Link, &LoggerLink::linkStateChanged, this, [this](bool connected) {
    if (connected) PortOpen = true;  // a logger that appears later is taken as if it had opened at start
    if (!connected && std::exchange(readOutShownRunning_, false))
      showReadOutStatus(QStringLiteral("Auslesung abgebrochen: Logger getrennt; Flash.tmp bleibt, wie es war."));
    showLinkState(connected);
  });
  connect(&Link, &LoggerLink::unanswered, this, [this](const Bytes& command) {
    if (command != command::ReadFlash) return;
    // Ended at once for a command clicked meanwhile: the line under the chart says so already.
    if (!Link.session().readOutUnderWay())
      return prompts_.warning(QStringLiteral("Flash lesen"), QStringLiteral("FlashLesen: %1").arg(noAnswerText()));
    readOutWarnedLate_ = true;
    showReadOutStatus(QStringLiteral("Auslesung: keine Antwort bisher; kommt sie noch, wird sie gespeichert."));
    prompts_.warning(QStringLiteral("Flash lesen"),
                     QStringLiteral("FlashLesen: %1 Die Auslesung bleibt offen: kommt die Antwort noch, wird sie "
                                    "gespeichert. „Datenverkehr Stoppen“ beendet sie.")
                         .arg(noAnswerText()));
  });
}

// A command that did not go out: in the line where the last-told text
// stands, until the next command that changes the logger goes out; an
// erase, and a line that never goes quiet, in a box too.
void TMainForm::tellNotSent(const Bytes& command, const QString& reason) {
  const QString said = QStringLiteral("%1 %2").arg(commandName(command), reason);
  lastTold_->setText(said);
  lastTold_->setToolTip(said);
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
  } else if (reason == QLatin1String(LineNeverQuietReason))
    prompts_.warning(QStringLiteral("Flash lesen"),
                     QStringLiteral("%1 wurde nicht gesendet: Auf der Leitung kommen weiter Daten, auch "
                                    "nach dem Stopp. Ist ein anderes Gerät oder Programm am Anschluss?")
                         .arg(commandName(command)));
  else if (reason == QLatin1String(ReadOutRunningReason))
    showReadOutStatus(QStringLiteral("FlashLesen nicht gesendet: die Auslesung läuft noch."));
}

void TMainForm::closeOnQuitSignals() {
  auto* signalled = new QuitSignals({SIGINT, SIGTERM, SIGHUP}, this);
  connect(signalled, &QuitSignals::received, this, [this] {
    endingOnSignal_ = true;  // logout or shutdown asks nobody
    close();
    QCoreApplication::quit();
  });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A series of measurements records until it is stopped: closing asks first.
  if (monitor_.running() && !endingOnSignal_ && prompts_.confirmQuitSeries && !prompts_.confirmQuitSeries()) {
    event->ignore();
    return;
  }
  // A read-out under way is stopped, so the logger does not send its memory
  // to nobody.
  Link.stopBeforeLeaving();
  QWidget::closeEvent(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // A click on the frame of the link-status group reads the RAM, like its
  // caption says. Qt hands the group its labels' clicks too; those are not
  // clicks on the group, and a stray "R" would turn a read-out in progress
  // into a RAM image.
  if (watched == GroupBox1 && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    if (mouse->button() == Qt::LeftButton && GroupBox1->rect().contains(at) && !GroupBox1->childAt(at)) {
      RAMlesenClick();
      return true;
    }
  }
  if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick) {
    showRecording();
    return true;
  }
  if (watched == Image1 && event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = chartToolTip(help->pos());
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), tip, Image1);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

QString TMainForm::workingDirectory() const { return LArbeitsverzeichnis->text(); }

QString TMainForm::inWorkingDirectory(const QString& fileName) const {
  return QDir(workingDirectory()).filePath(fileName);
}

QString TMainForm::settingsPath() const { return inWorkingDirectory(SettingsFileName); }

QString TMainForm::loggerName() const {
  return loggerNameSet_.isEmpty() ? defaultLoggerName(workingDirectory()) : loggerNameSet_;
}

// Window titles are shown with the application's display name after them
// ("Flash.pda — Kühlschrank 3"), which tells the windows of two loggers
// apart; the titles themselves stay the files' names.
void TMainForm::showLoggerName() { QGuiApplication::setApplicationDisplayName(loggerName()); }

void TMainForm::SaveSettings() {
  // One write at most, and none when the file holds both values already.
  IniFile settings(settingsPath());
  settings.setString(SettingsSection, "comport", ComPortName);
  settings.setString(SettingsSection, "baud", QString::number(BaudRate));
  settings.save();
}

// ---- Serial port -------------------------------------------------------

SerialPort::OpenResult TMainForm::OpenPort() {
  if (PortOpen) return SerialPort::AlreadyOpen;
  const SerialPort::OpenResult result = Link.open(ComPortName, BaudRate);  // arms the first read
  PortOpen = result == SerialPort::Opened;
  return result;
}

// The queue labels turn red and say "getrennt" while the logger is gone;
// the layout stays as it is.
void TMainForm::showLinkState(bool connected) {
  const QString hint = connected ? QString()
                                 : QStringLiteral(
                                       "Verbindung zum Logger unterbrochen (%1). Sobald er wieder "
                                       "angeschlossen ist, wird der Anschluss neu geöffnet.")
                                       .arg(Port.devicePath());
  const QColor background = connected ? form::fromColorRef(form::ValueLabelColor) : QColor(0xFF, 0x80, 0x80);
  for (QLabel* label : {LR, LW}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    label->setPalette(palette);
    label->setText(connected ? QStringLiteral("0") : QStringLiteral("getrennt"));
    label->setToolTip(hint);
  }
  GroupBox1->setToolTip(hint);
}

// ---- Commands ----------------------------------------------------------

// Queued for the next tick and logged; "M" shortens the read interval to
// 10 ms, "F" and the stop set it back to 100 ms.
void TMainForm::SendCommand(const Bytes& text) { Link.send(text); }

void TMainForm::AppendLog(std::string_view message) {
  const QString path = inWorkingDirectory(ProtocolLogFileName);
  if (appendProtocolLog(path, message) || logFailureShown_) return;
  // Once: a log that cannot be written would otherwise warn on every click.
  logFailureShown_ = true;
  prompts_.warning(QStringLiteral("Protokoll"),
                   QStringLiteral("%1 kann nicht geschrieben werden; die Befehle werden trotzdem gesendet, "
                                  "aber nicht protokolliert.")
                       .arg(QDir::toNativeSeparators(path)));
}

void TMainForm::FlashLesenClick() { SendCommand(command::ReadFlash); }
void TMainForm::SofortMessungClick() { SendCommand(command::Measure); }

void TMainForm::RAMlesenClick() { SendCommand(command::ReadRam); }
void TMainForm::FlashLoeschenClick() {
  // One click would erase the logger's memory for good: asked first.
  if (prompts_.confirmErase && !prompts_.confirmErase()) return;
  SendCommand(command::EraseFlash);
}
void TMainForm::p1sekClick() { SendCommand(command::StartLogging1s); }
void TMainForm::p6sekClick() { SendCommand(command::StartLogging6s); }
void TMainForm::p1minClick() { SendCommand(command::StartLogging1min); }

void TMainForm::datastopClick() {
  stopSeries();
  SendCommand(command::StopTraffic);
}

void TMainForm::SetzteZeitClick() { Link.setClock(); }

// ---- Tick and poll cycle -------------------------------------------------

void TMainForm::Timer1Timer() {
  const ClockReading clock = pcClock();
  DayCode = clock.DayCode;
  HourCode = clock.HourCode;
  MinuteCode = clock.MinuteCode;
  LDatumZeit->setText(bytesToCaption(clock.caption));
}

void TMainForm::showMeasurement(std::uint8_t value) {
  Level->resize(std::max(0, measurementBarWidth(value)), Level->height());
  Level->setText(QString::number(value));
}

// What the link polled at this tick, before its write.
void TMainForm::PollPort(const SerialPort::ReadStatus& read, const SerialPort::QueueCounts& queues) {
  RxCount = read.completed ? read.count : 0;
  showPolled(queues);
  if (Link.session().readOutUnderWay()) showReadOutProgress(queues);
}

void TMainForm::continueWithoutLogger() {
  startupFailed_ = false;
  Link.openLater(ComPortName, BaudRate);
  showLinkState(false);
}

// Shown before this tick's write: the bar follows the first byte of the
// buffer for as long as the command last written is "M".
void TMainForm::showPolled(const SerialPort::QueueCounts& queues) {
  OutQueueCount = queues.output;
  InQueueCount = queues.input;
  if (Link.session().lastWrittenIs(command::Measure)) showMeasurement(Port.rxBuffer()[0]);
  if (InQueueCount > 0 || OutQueueCount > 0) {
    LW->setText(QString::number(OutQueueCount));
    LR->setText(QString::number(InQueueCount));
  }
}

void TMainForm::showRamImage(std::span<const std::uint8_t> image) {
  std::copy_n(image.begin(), RamImage.size(), RamImage.begin());
  LMin->setText(QString::number(RamImage[RamMinuteIndex]));
  LStu->setText(QString::number(RamImage[RamHourIndex]));
  LTag->setText(QString::number(RamImage[RamWeekdayIndex]));
  showLoggerClock(image);
}

}  // namespace velmar
