#pragma once
// The main window. Its controls keep the names of the form (LSendbytes,
// GroupBox1, Image1, …) and its click handlers are named after them
// (FlashLesenClick is FlashLesen's click); the state of the tick keeps its
// names too: the queue counts, the RAM image and the PC's time codes. It
// builds the form, runs the start-up, wires clicks and the 100 ms tick to
// the link, and shows what the link reports. What a click sets going
// lives in the controller for it:
// - ConnectionController: the port and its speed, "Anschluss…", the
//   logger's clock, what the logger was last told;
// - ReadOutController: a read-out coming in and stored, the recording the
//   chart shows and its page, "Aufzeichnung";
// - FilesController: DateiLaden, DateiSpeichern, Drucken, PNG and CSV;
// - ArchiveController: "Archiv…", "Verlauf", "Vergleichen";
// - SeriesController: "Messreihe…" and the publishers.
// The window decodes no bytes and draws no chart itself.

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

#include "app/app_settings.h"
#include "app/archive_controller.h"
#include "app/background_work.h"
#include "app/chart_view.h"
#include "app/connection_controller.h"
#include "app/files_controller.h"
#include "app/read_out_controller.h"
#include "app/series_controller.h"
#include "app/user_prompts.h"
#include "link/logger_link.h"
#include "link/protocol.h"

namespace velmar {

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // `workingDirectory` is where the settings, the log and the working file
  // live; it is fixed for the life of the window.
  explicit TMainForm(const QString& workingDirectory, UserPrompts prompts = UserPrompts::interactive());
  ~TMainForm() override;

  bool startupFailed() const { return startupFailed_; }
  // The window without a port, to look at files: shown as unplugged, the
  // configured port tried every 3 s.
  void continueWithoutLogger();
  // What "DateiLaden" does once a file is chosen; also for a file named at start.
  void loadDataFile(const QString& path) { files_.load(path); }
  // SIGTERM, SIGHUP and SIGINT (logout, shutdown, a kill) end the program
  // as closing the window does: the stop a read-out owes goes out first.
  void closeOnQuitSignals();

  // The chart as saved and looked up, 481×160, and what hovering at `position` in it tells.
  const QImage& chartImage() const { return Image1->image(); }
  QString chartToolTip(QPoint position) const { return readOut_.chartToolTip(position); }
  QString workingFilePath() const { return settings_.workingFilePath(); }

  ConnectionController& connection() { return connection_; }
  ReadOutController& readOut() { return readOut_; }
  FilesController& files() { return files_; }

 public slots:
  void FlashLesenClick();
  void SofortMessungClick();
  void RAMlesenClick();
  void FlashLoeschenClick();
  void p1sekClick();
  void p6sekClick();
  void p1minClick();
  void datastopClick();
  void SetzteZeitClick();
  void Button1Click();
  void Timer1Timer();

  void AnDenAnfangClick();
  void ZurueckClick();
  void WeiterClick();
  void AnsEndeClick();
  void DateiLadenClick();
  void DateiSpeichernClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool buildForm();  // the controls, before anything that shows in them
  QLabel* label(const char* name) const;
  void wireControls();
  void wireLink();
  void addMenus();
  void addShortcuts();
  void showAbout();
  // "Messgröße…": what the raw values mean, saved to velmar.ini.
  void editQuantity();
  void PollPort(const SerialPort::ReadStatus& read, const SerialPort::QueueCounts& queues);
  void SendCommand(const Bytes& text);
  void AppendLog(std::string_view message);
  void showPolled(const SerialPort::QueueCounts& queues);
  void showMeasurement(std::uint8_t value);
  void showRamImage(std::span<const std::uint8_t> image);
  void showLinkState(bool connected);

  UserPrompts prompts_;
  bool startupFailed_ = false;
  bool endingOnSignal_ = false;   // logout or shutdown asks nobody
  bool logFailureShown_ = false;  // a log that cannot be written is told once

  // Controls the program reads or writes; the rest live in the form table.
  const bool formBuilt_ = buildForm();
  QLabel* LDatumZeit = label("LDatumZeit");
  QLabel* LArbeitsverzeichnis = label("LArbeitsverzeichnis");
  QLabel* LR = label("LR");
  QLabel* LW = label("LW");
  QLabel* LSendbytes = label("LSendbytes");
  QLabel* LTag = label("LTag");
  QLabel* LStu = label("LStu");
  QLabel* LMin = label("LMin");
  QLabel* Level = label("Level");
  QGroupBox* GroupBox1 = findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
  ChartView* Image1 = findChild<ChartView*>(QStringLiteral("Image1"));

  // The link runs the poll cycle: the queued command, which block means
  // what, the reconnect. The window shows what it reports at each tick.
  LoggerLink Link;
  std::uint32_t RxCount = 0;
  std::int32_t OutQueueCount = 0;
  std::int32_t InQueueCount = 0;
  std::array<std::uint8_t, RamImageSize> RamImage{};
  std::uint8_t DayCode = 0;
  std::uint8_t HourCode = 0;
  std::uint8_t MinuteCode = 0;

  AppSettings settings_;
  FileWork fileWork_{this, Link};
  ConnectionController connection_;
  ReadOutController readOut_;
  FilesController files_;
  ArchiveController archive_;
  SeriesController series_;
};

}  // namespace velmar
