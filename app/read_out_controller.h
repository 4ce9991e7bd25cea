#pragma once
// A read-out and the recording the main chart shows: the line under the
// chart while a read-out comes in and what became of it, storing it
// (working file, archive, record), the working file's recording with the
// time its samples are dated from, the page of it the chart shows
// (DisplayOffset, on the scale MinValue), and the window "Aufzeichnung".

#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QObject>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/background_work.h"
#include "app/chart_view.h"
#include "app/user_prompts.h"
#include "flash/read_out_store.h"
#include "flash/sample_stream.h"
#include "link/logger_link.h"
#include "view/recording.h"
#include "view/recording_window.h"

namespace velmar {

class AppSettings;
class ConnectionController;

// A recording file read and indexed; no index: it could not be read.
struct ReadRecording {
  std::shared_ptr<const RecordingIndex> index;
  RecordingTimes times;
  bool outOfMemory = false;
};

class ReadOutController : public QObject {
  Q_OBJECT
 public:
  // `window`'s title names the file shown; `chart` is the page drawn;
  // `status` the line under it.
  ReadOutController(LoggerLink& link, AppSettings& settings, const ConnectionController& connection,
                    UserPrompts& prompts, FileWork& fileWork, QWidget* window, ChartView* chart, QLabel* status);

  // The working file the last run left, dated by its modification time.
  void showWorkingFile();
  // Read off the window's thread; nothing is shown yet.
  ReadRecording readRecording(const QString& path, const QDateTime& readOut);
  // Shows what was read, or the working file as it is now.
  void useRecording(ReadRecording read);
  void reloadChart();
  void setReadOutTimeFromFile(const QString& path);
  // Dates the recording shown from a read-out time the user knows, until
  // the next read-out or load.
  void setReadOutTimeByHand(const QDateTime& time);

  // The chart's page: from byte `offset` on (past the end: the tail).
  void showPage(std::int64_t offset);
  void DrawFlashChart();
  std::int64_t displayOffset() const { return DisplayOffset; }
  std::int32_t minValue() const { return MinValue; }
  // What hovering over the chart at `position` (in its image) tells.
  QString chartToolTip(QPoint position) const;

  // "Aufzeichnung": the whole recording, with the chart's page marked.
  void showRecording();
  view::RecordingWindow* recordingWindow() const { return recordingWindow_; }

  const view::Recording& recording() const { return recording_; }
  // As the report names it: the file the caption names, else the working file.
  view::Recording recordingToPrint() const;
  bool workingFileRead() const { return workingFileRead_; }
  const QDateTime& readOutTime() const { return readOutTime_; }
  // The file the window's caption names; nothing before a load, save or archived read-out.
  std::optional<QString> fileShown() const;
  // What exports and reports of it are called: the file it came from, else its read-out time.
  QString baseName() const;

 signals:
  // Kept in the working file: for the publishers.
  void stored(const StoredReadOut& stored, qint64 bytes);
  // The buttons of "Aufzeichnung".
  void printRequested(const view::ChartRange& range);
  void pngRequested();
  void csvRequested();
  void quantityRequested();

 private:
  void captureFlash(const LoggerLink::ReadOut& readOut);
  void showRead(ReadRecording read);
  void showStatus(const QString& text);
  void showProgress(const SerialPort::QueueCounts& queues);
  void updateDates();

  LoggerLink& link_;
  AppSettings& settings_;
  const ConnectionController& connection_;
  UserPrompts& prompts_;
  FileWork& fileWork_;
  QWidget* window_;
  ChartView* chart_;
  QLabel* status_;
  QElapsedTimer readOutClock_;    // since the "F" went out
  bool warnedLate_ = false;       // the user was told it did not answer
  bool shownRunning_ = false;     // the line says a read-out runs
  view::Recording recording_;     // the working file, indexed and dated
  bool workingFileRead_ = false;  // else the chart stays blank
  // When the recording was read out, which dates its stamps: the capture's
  // time, or a loaded file's (from its name, else its modification time).
  QDateTime readOutTime_;
  QString readOutTimeSource_;
  bool readOutTimeKnown_ = false;  // from a capture or a file's name
  std::int32_t MinValue = 0;
  std::int64_t DisplayOffset = 0;            // 64-bit: every file that loads can be paged to its end
  std::vector<Sample> chartColumns_;         // the sample drawn in each column from x = 20
  std::optional<TimeStamp> pageStartStamp_;  // in force where the chart starts
  view::RecordingWindow* recordingWindow_ = nullptr;
};

}  // namespace velmar
