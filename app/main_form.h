#pragma once
// The main window. It owns all program state under the names the logger's
// documentation uses, runs the start-up sequence in its constructor, and
// wires clicks and the 100 ms tick to the link and flash code. It decodes no
// bytes and draws no pixels itself.
//
// Names: what the logger's documentation names keeps its spelling, German
// and PascalCase included: the class TMainForm, its state (ComPortName,
// RxCount, DisplayOffset, ...), its operations (PollPort, SendCommand,
// DrawFlashChart, ...), the handlers (FlashLesenClick = control + event) and
// the controls (LSendbytes, GroupBox1, ...). Everything added since is the
// house style: camelCase functions (captureFlash, showLinkState,
// reloadChart), members with a trailing underscore.

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/background_work.h"
#include "app/chart_view.h"
#include "app/user_prompts.h"
#include "core/limit_watch.h"
#include "core/quantity.h"
#include "flash/sample_stream.h"
#include "link/logger_link.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "monitor/publishers.h"
#include "monitor/series_monitor.h"
#include "view/recording_window.h"
#include "view/series_window.h"

class QGroupBox;

namespace velmar {

class ArchiveWindow;
class PortProbe;

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  static inline const QString ProductTitle = QStringLiteral("Velmar Datenlogger");

  // `workingDirectory` is where the settings, the log and the working file
  // live; it is fixed for the life of the window.
  explicit TMainForm(const QString& workingDirectory, UserPrompts prompts = UserPrompts::interactive());
  ~TMainForm() override;

  bool startupFailed() const { return startupFailed_; }
  // The window without a port, to look at files: shown as unplugged, the
  // configured port tried every 3 s.
  void continueWithoutLogger();
  // What "DateiLaden" does once a file is chosen; also for a file named at start.
  void loadDataFile(const QString& path);
  // Dates the recording shown from a read-out time the user knows, until
  // the next read-out or load.
  void setReadOutTimeByHand(const QDateTime& time);
  // "Messgröße…": what the raw values mean, saved to velmar.ini.
  void editQuantity();
  // SIGTERM, SIGHUP and SIGINT (logout, shutdown, a kill) end the program
  // as closing the window does: the stop a read-out owes goes out first.
  void closeOnQuitSignals();
  void showLoggerName();  // after the window's titles

  // Settings and port
  // The logger's name ([Logger] name=, else the working folder's): in every
  // window's title, the report and what is published.
  QString loggerName() const;
  QString ComPortName;
  std::int32_t BaudRate = 0;
  bool PortOpen = false;  // OpenPort succeeded: the cycle runs, across unplugs too

  // The link runs the poll cycle: the queued command, which block means
  // what, the reconnect. The window shows what it reports.
  LoggerLink Link;
  SerialPort& Port = Link.port();
  std::uint32_t RxCount = 0;
  std::int32_t OutQueueCount = 0;
  std::int32_t InQueueCount = 0;
  std::array<std::uint8_t, RamImageSize> RamImage{};
  std::uint8_t DayCode = 0;
  std::uint8_t HourCode = 0;
  std::uint8_t MinuteCode = 0;

  // Flash chart
  std::int32_t MinValue = 0;
  std::int64_t DisplayOffset = 0;  // 64-bit: every file that loads can be paged to its end

  QTimer& Timer1 = Link.ticker();  // the link's 100 ms tick; the window's clock follows it
  QFileDialog& OpenDialog1();
  QFileDialog& SaveDialog1();

  QString workingFilePath() const;
  const QImage& chartImage() const { return Image1->image(); }
  // What hovering over the chart at `position` (in the image) tells.
  QString chartToolTip(QPoint position) const;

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
  SerialPort::OpenResult OpenPort();
  void PollPort(const SerialPort::ReadStatus& read, const SerialPort::QueueCounts& queues);
  void SendCommand(const Bytes& text);
  void AppendLog(std::string_view message);
  void SaveSettings();
  void reloadChart();
  struct ReadRecording {
    std::shared_ptr<const RecordingIndex> index;  // nothing: the file could not be read
    RecordingTimes times;
    bool outOfMemory = false;
  };
  ReadRecording readRecording(const QString& path, const QDateTime& readOut);
  void useRecording(ReadRecording read);
  void warnOutOfMemory(const QString& caption, const QString& path, const QString& consequence);
  void setReadOutTimeFromFile(const QString& path);
  void updateDates();
  void showRecording();
  void printReport(const view::Recording& recording, const view::ChartRange& range, const QString& baseName);
  void printWorkingFile(const view::ChartRange& range);
  void saveRecordingPng();
  void savePng(const QString& target, const QImage& image);
  bool runFileWork(const QString& label, qint64 size, const std::function<void(const ProgressReport&)>& work);
  bool copyWithProgress(const QString& title, const QString& source, const QString& target, const QString& sourceFailed,
                        const QString& targetFailed);
  void DrawFlashChart();
  void captureFlash(const LoggerLink::ReadOut& readOut);
  // The line under the chart: a read-out's progress, then where it went.
  void showReadOutStatus(const QString& text);
  void showReadOutProgress(const SerialPort::QueueCounts& queues);
  void showPolled(const SerialPort::QueueCounts& queues);
  void showRamImage(std::span<const std::uint8_t> image);
  void wireLink();
  void saveChartPng();
  void exportCsv();
  void exportRecordingCsv(const view::Recording& recording, const QString& baseName);
  // A file to export to, offered as `baseName` (empty: the recording's) in the working directory.
  std::optional<QString> chooseExportFile(const QString& filter, const QString& suffix, const QString& baseName = {});
  QString recordingBaseName() const;
  void addChartMenu();
  // The series of measurements and its window "Messreihe".
  void addSeriesMenu();  // on the logger group, where the measurement bar is
  void openSeriesWindow();
  void startSeries(int intervalMs);
  void stopSeries();
  void changeSeriesSettings();  // after Messgröße…, for the points to come
  void showMeasurement(std::uint8_t value);
  void showLinkState(bool connected);
  // The connection: "Anschluss…", the logger's clock, what it was last told.
  void addToContextMenus(const QString& text, void (TMainForm::*handler)());
  void addConnectionMenu();
  void addArchiveMenu();
  void openArchiveWindow();
  void openLongView(const QStringList& paths);
  void openComparison(const QStringList& paths);
  void openConnectionDialog();
  void checkPort(const QString& port, std::int32_t baudRate, const std::function<void(const QString&)>& done);
  void showLoggerClock(std::span<const std::uint8_t> image);
  void showLastTold();
  void tellNotSent(const Bytes& command, const QString& reason);
  void warnFileFailed(const QString& title, const QString& path, const QString& failed, const QString& reason);

  QString workingDirectory() const;
  QString inWorkingDirectory(const QString& fileName) const;
  QString settingsPath() const;
  void wireControls();
  void addShortcuts();
  void showAbout();

  // While a large file is copied or read off the window's thread, the tick
  // runs on but completed blocks wait: a capture must not race a load.
  bool fileWorkRunning_ = false;
  bool logFailureShown_ = false;
  QFileDialog* makeDataFileDialog(QFileDialog::AcceptMode mode);
  QFileDialog* openDialog_ = nullptr;
  QFileDialog* saveDialog_ = nullptr;
  UserPrompts prompts_;
  bool startupFailed_ = false;
  bool endingOnSignal_ = false;
  std::vector<Sample> chartColumns_;         // the sample drawn in each column from x = 20
  view::Recording recording_;                // the working file, indexed and dated
  bool workingFileRead_ = false;             // else the chart stays blank
  std::optional<TimeStamp> pageStartStamp_;  // in force where the chart starts
  // When the recording was read out, which dates its stamps: the capture's
  // time, or a loaded file's modification time.
  QDateTime readOutTime_;
  QString readOutTimeSource_;
  bool readOutTimeKnown_ = false;         // from a capture or a file's name
  std::optional<QString> archiveFolder_;  // nothing: archiving is off
  QString loggerNameSet_;                 // [Logger] name= as written; empty: the working folder's
  std::optional<Quantity> quantity_;      // what the raw values mean; nothing: raw values
  LimitRule limitRule_;                   // when a series says its value is beyond a limit
  view::RecordingWindow* recordingWindow_ = nullptr;
  ArchiveWindow* archiveWindow_ = nullptr;
  view::RecordingWindow* longViewWindow_ = nullptr;  // "Verlauf": read-outs of the archive as one
  Publishers publishers_;        // [MQTT] and [Prometheus]: the series, its crossings and the read-outs
  SeriesMonitor monitor_{Link};  // the series "Messreihe", its file, limits and alarm program
  view::SeriesWindow* seriesWindow_ = nullptr;
  std::unique_ptr<MonitorSink> crossingNotices_;  // on the desktop
  bool seriesFileWarned_ = false;                 // the first write error of a series comes in a box too

  // Controls the program reads or writes; the rest live in the form table.
  QLabel* LDatumZeit = nullptr;
  QLabel* LArbeitsverzeichnis = nullptr;
  QLabel* LR = nullptr;
  QLabel* LW = nullptr;
  QLabel* LSendbytes = nullptr;
  QLabel* LTag = nullptr;
  QLabel* LStu = nullptr;
  QLabel* LMin = nullptr;
  QLabel* Level = nullptr;
  QLabel* readOutStatus_ = nullptr;
  QLabel* clockHint_ = nullptr;  // the logger's clock is wrong: by how much, and SetzteZeit
  QLabel* lastTold_ = nullptr;   // what the logger was last told
  PortProbe* probe_ = nullptr;   // "Prüfen" on a port the link does not hold
  std::function<void(const QString&)> probeDone_;
  QElapsedTimer readOutClock_;        // since the "F" went out
  bool readOutWarnedLate_ = false;    // the user was told it did not answer
  bool readOutShownRunning_ = false;  // the line under the chart says a read-out runs
  QGroupBox* GroupBox1 = nullptr;
  ChartView* Image1 = nullptr;
};

}  // namespace velmar
