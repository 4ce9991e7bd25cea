#include "app/main_form.h"

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QToolTip>

#include <initializer_list>
#include <utility>

#include "app/form_layout.h"
#include "core/ini_file.h"
#include "core/link_settings.h"
#include "core/protocol_log.h"
#include "core/quit_signals.h"
#include "flash/paging.h"
#include "link/logger_session.h"

#include "app/velmar_icon.xpm"

namespace velmar {

namespace {
QString bytesToCaption(const Bytes& bytes) {
  // Latin-1 maps every byte to one character and back, ESC and time codes included.
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// Value labels turn red for what the user must see to; their places and texts stay.
void markWrong(std::initializer_list<QLabel*> labels, bool wrong, const QString& why) {
  const QColor background = wrong ? QColor(0xFF, 0x80, 0x80) : form::fromColorRef(form::ValueLabelColor);
  for (QLabel* label : labels) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    label->setPalette(palette);
    label->setToolTip(why);
  }
}
}  // namespace

TMainForm::TMainForm(const QString& workingDirectory, UserPrompts prompts)
    : prompts_(std::move(prompts)),
      settings_(QDir(workingDirectory).absolutePath()),
      connection_(Link, settings_, prompts_, label("clockHint"), label("lastTold"), this),
      readOut_(Link, settings_, connection_, prompts_, fileWork_, this, Image1, label("readOutStatus")),
      files_(settings_, prompts_, fileWork_, readOut_, this),
      archive_(settings_, prompts_, fileWork_, files_, this),
      series_(Link, settings_, prompts_, this) {
  // Start-up: working directory, title, settings read and written back, port, chart.
  LArbeitsverzeichnis->setText(settings_.workingDirectory());
  setWindowTitle(ProductTitle);
  setWindowIcon(QIcon(QPixmap(velmar_icon)));
  wireControls();
  wireLink();

  // velmar.ini is read once here; the port's settings are written back at once.
  const IniFile settingsFile(settings_.settingsPath());
  for (const AppSettings::Problem& problem : settings_.read(settingsFile))
    prompts_.warning(problem.title, problem.text);
  // Window titles are shown with the application's display name after them
  // ("Flash.pda — Kühlschrank 3"), which tells the windows of two loggers
  // apart; the titles themselves stay the files' names.
  QGuiApplication::setApplicationDisplayName(settings_.loggerName());
  connect(&settings_, &AppSettings::loggerNameChanged, this,
          [this] { QGuiApplication::setApplicationDisplayName(settings_.loggerName()); });
  series_.configurePublishers(settingsFile);
  const StartupChoice choice = connection_.openAtStart(readLinkSettings(settingsFile));
  startupFailed_ = choice == StartupChoice::Quit;
  if (choice == StartupChoice::WithoutLogger) showLinkState(false);

  readOut_.showWorkingFile();
  connection_.showLastTold();

  // The link ticks itself; the clock caption follows each tick. Without a
  // logger the cycle runs all the same: commands are logged as not sent,
  // and the configured port is taken as soon as it is there.
  connect(&Link.ticker(), &QTimer::timeout, this, &TMainForm::Timer1Timer);
  Link.startTicking();
}

TMainForm::~TMainForm() {
  // The series' closing record and the stop a read-out owes, while the log
  // and the prompts it may use are still there.
  series_.finish();
  Link.stopBeforeLeaving();
  Link.setLog({});
}

bool TMainForm::buildForm() {
  setObjectName(QStringLiteral("MainForm"));
  setFont(form::windowFont());
  form::build(*this);
  move(form::WindowLeft, form::WindowTop);
  resize(form::WindowClientWidth, form::WindowClientHeight);
  return true;
}

QLabel* TMainForm::label(const char* name) const { return findChild<QLabel*>(QLatin1String(name)); }

void TMainForm::wireControls() {
  GroupBox1->installEventFilter(this);
  Image1->installEventFilter(this);
  addMenus();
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
  connect(&Link, &LoggerLink::commandWritten, this,
          [this](const Bytes& command, bool) { LSendbytes->setText(bytesToCaption(command)); });
  connect(&Link, &LoggerLink::ramImage, this, &TMainForm::showRamImage);
  connect(&Link, &LoggerLink::linkStateChanged, this, &TMainForm::showLinkState);
  connect(&readOut_, &ReadOutController::stored, this, [this](const StoredReadOut& stored, qint64 bytes) {
    series_.publishers().readOutStored(stored, std::size_t(bytes), settings_.quantity());
  });
  connect(&connection_, &ConnectionController::clockOffsetMeasured, this,
          [this](double seconds) { series_.publishers().clockOffset(seconds); });
  connect(&readOut_, &ReadOutController::printRequested, &files_, &FilesController::printShown);
  connect(&readOut_, &ReadOutController::pngRequested, this,
          [this] { files_.savePngAs(readOut_.recordingWindow()->plot()->grab().toImage()); });
  connect(&readOut_, &ReadOutController::csvRequested, &files_, &FilesController::exportShownCsv);
  connect(&readOut_, &ReadOutController::quantityRequested, this, &TMainForm::editQuantity);
  connect(&archive_, &ArchiveController::loadRequested, &files_, &FilesController::load);
  connect(&archive_, &ArchiveController::quantityRequested, this, &TMainForm::editQuantity);
}

void TMainForm::closeOnQuitSignals() {
  auto* signalled = new QuitSignals({SIGINT, SIGTERM, SIGHUP}, this);
  connect(signalled, &QuitSignals::received, this, [this] {
    endingOnSignal_ = true;
    close();
    QCoreApplication::quit();
  });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A series of measurements records until it is stopped: closing asks first.
  if (series_.running() && !endingOnSignal_ && prompts_.confirmQuitSeries && !prompts_.confirmQuitSeries()) {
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
    readOut_.showRecording();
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

void TMainForm::continueWithoutLogger() {
  startupFailed_ = false;
  connection_.continueWithoutLogger();
  showLinkState(false);
}

// The queue labels turn red and say "getrennt" while the logger is gone;
// the layout stays as it is.
void TMainForm::showLinkState(bool connected) {
  const QString hint = connected ? QString()
                                 : QStringLiteral(
                                       "Verbindung zum Logger unterbrochen (%1). Sobald er wieder "
                                       "angeschlossen ist, wird der Anschluss neu geöffnet.")
                                       .arg(Link.port().devicePath());
  markWrong({LR, LW}, !connected, hint);
  for (QLabel* queue : {LR, LW}) queue->setText(connected ? QStringLiteral("0") : QStringLiteral("getrennt"));
  GroupBox1->setToolTip(hint);
}

// ---- Commands ----------------------------------------------------------

// Queued for the next tick, or held while a read-out runs; logged when it
// goes out.
void TMainForm::SendCommand(const Bytes& text) { Link.send(text); }

void TMainForm::AppendLog(std::string_view message) {
  const QString path = settings_.inWorkingDirectory(ProtocolLogFileName);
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
  series_.stop();
  SendCommand(command::StopTraffic);
}

void TMainForm::SetzteZeitClick() { Link.setClock(); }

// ---- Files and the chart's pages ---------------------------------------

void TMainForm::Button1Click() { files_.printShown({0, double(readOut_.recording().samples())}); }
void TMainForm::DateiLadenClick() { files_.chooseAndLoad(); }
void TMainForm::DateiSpeichernClick() { files_.chooseAndSave(); }
void TMainForm::AnDenAnfangClick() { readOut_.showPage(paging::toStart()); }
void TMainForm::ZurueckClick() { readOut_.showPage(paging::back(readOut_.displayOffset())); }
void TMainForm::WeiterClick() { readOut_.showPage(paging::forward(readOut_.displayOffset())); }
void TMainForm::AnsEndeClick() { readOut_.showPage(paging::toEnd()); }

// ---- Tick and poll cycle -------------------------------------------------

void TMainForm::Timer1Timer() {
  const ClockReading clock = pcClock();
  DayCode = clock.DayCode;
  HourCode = clock.HourCode;
  MinuteCode = clock.MinuteCode;
  LDatumZeit->setText(bytesToCaption(clock.caption));
}

// What the link polled at this tick, before its write.
void TMainForm::PollPort(const SerialPort::ReadStatus& read, const SerialPort::QueueCounts& queues) {
  RxCount = read.completed ? read.count : 0;
  showPolled(queues);
}

// Shown before this tick's write: the bar follows the first byte of the
// buffer for as long as the command last written is "M".
void TMainForm::showPolled(const SerialPort::QueueCounts& queues) {
  OutQueueCount = queues.output;
  InQueueCount = queues.input;
  if (Link.session().lastWrittenIs(command::Measure)) showMeasurement(Link.port().rxBuffer()[0]);
  if (InQueueCount > 0 || OutQueueCount > 0) {
    LW->setText(QString::number(OutQueueCount));
    LR->setText(QString::number(InQueueCount));
  }
}

void TMainForm::showMeasurement(std::uint8_t value) {
  Level->resize(std::max(0, measurementBarWidth(value)), Level->height());
  Level->setText(QString::number(value));
}

void TMainForm::showRamImage(std::span<const std::uint8_t> image) {
  std::copy_n(image.begin(), RamImage.size(), RamImage.begin());
  LMin->setText(QString::number(RamImage[RamMinuteIndex]));
  LStu->setText(QString::number(RamImage[RamHourIndex]));
  LTag->setText(QString::number(RamImage[RamWeekdayIndex]));
  // The clock labels keep their places and texts; wrong by more than two
  // minutes, they turn red and say by how much, and a line offers SetzteZeit.
  const ClockCheck clock = connection_.checkClock(image);
  markWrong({LTag, LStu, LMin}, clock.wrong(), clock.text());
}

}  // namespace velmar
