#include "app/read_out_controller.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <new>
#include <utility>

#include "app/app_settings.h"
#include "app/bring_to_front.h"
#include "app/connection_controller.h"
#include "core/archive.h"
#include "core/time_text.h"
#include "flash/archive_record.h"
#include "flash/value_range.h"
#include "link/logger_session.h"
#include "view/page_chart.h"

namespace velmar {

ReadOutController::ReadOutController(LoggerLink& link, AppSettings& settings, const ConnectionController& connection,
                                     UserPrompts& prompts, FileWork& fileWork, QWidget* window, ChartView* chart,
                                     QLabel* status)
    : link_(link),
      settings_(settings),
      connection_(connection),
      prompts_(prompts),
      fileWork_(fileWork),
      window_(window),
      chart_(chart),
      status_(status) {
  connect(&link_, &LoggerLink::commandWritten, this, [this](const Bytes& command, bool dropped) {
    if (command != command::ReadFlash || dropped) return;
    readOutClock_.start();
    warnedLate_ = false;
    shownRunning_ = true;
    showStatus(QStringLiteral("Auslesung läuft: wartet auf die Antwort des Loggers…"));
  });
  connect(&link_, &LoggerLink::commandNotSent, this, [this](const Bytes&, const QString& reason) {
    if (reason == QLatin1String(ReadOutRunningReason))
      showStatus(QStringLiteral("FlashLesen nicht gesendet: die Auslesung läuft noch."));
  });
  connect(&link_, &LoggerLink::polled, this,
          [this](const SerialPort::ReadStatus&, const SerialPort::QueueCounts& queues) {
            if (link_.session().readOutUnderWay()) showProgress(queues);
          });
  connect(&link_, &LoggerLink::readOut, this, &ReadOutController::captureFlash);
  connect(&link_, &LoggerLink::readOutEndedEmpty, this, [this] {
    shownRunning_ = false;
    showStatus(QStringLiteral("Auslesung beendet: vom Logger kam nichts; Flash.tmp bleibt, wie es war."));
  });
  connect(&link_, &LoggerLink::linkStateChanged, this, [this](bool connected) {
    if (!connected && std::exchange(shownRunning_, false))
      showStatus(QStringLiteral("Auslesung abgebrochen: Logger getrennt; Flash.tmp bleibt, wie es war."));
  });
  connect(&link_, &LoggerLink::unanswered, this, [this](const Bytes& command) {
    if (command != command::ReadFlash) return;
    // Ended at once for a command clicked meanwhile: the line under the chart says so already.
    if (!link_.session().readOutUnderWay())
      return prompts_.warning(QStringLiteral("Flash lesen"), QStringLiteral("FlashLesen: %1").arg(noAnswerText()));
    warnedLate_ = true;
    showStatus(QStringLiteral("Auslesung: keine Antwort bisher; kommt sie noch, wird sie gespeichert."));
    prompts_.warning(QStringLiteral("Flash lesen"),
                     QStringLiteral("FlashLesen: %1 Die Auslesung bleibt offen: kommt die Antwort noch, wird sie "
                                    "gespeichert. „Datenverkehr Stoppen“ beendet sie.")
                         .arg(noAnswerText()));
  });
  connect(&settings_, &AppSettings::quantityChanged, this, &ReadOutController::updateDates);
}

// The link hands over what the working file keeps and queues the stop itself.
void ReadOutController::captureFlash(const LoggerLink::ReadOut& readOut) {
  shownRunning_ = false;
  const double seconds = readOutClock_.isValid() ? double(readOutClock_.elapsed()) / 1000.0 : 0.0;
  const StoredReadOut stored =
      storeReadOut(readOut.bytes, {.workingDirectory = settings_.workingDirectory(),
                                   .archiveFolder = settings_.archiveFolder(),
                                   .quantity = settings_.quantity(),  // the archive record's: no CSV is written here
                                   .loggerName = settings_.loggerName(),
                                   .port = connection_.portName()});
  // Stored all the same: a completely full flash has no end mark, and one
  // ended by "Datenverkehr Stoppen" is kept as far as it came.
  if (!readOut.endMarkSeen)
    prompts_.warning(QStringLiteral("Flash lesen"), readOutWithoutEndMarkText(readOut.bytes.size()));
  for (const StoreFailure& failure : stored.failures)
    warnFileFailed(prompts_, QStringLiteral("Flash lesen"), failure.path, failure.failed, failure.reason);
  // Kept whole, in the working file and the archive: only then may an erase clicked meanwhile go out.
  if (stored.workingFileWritten && stored.failures.empty()) link_.readOutStored();
  if (stored.workingFileWritten) emit this->stored(stored, qint64(readOut.bytes.size()));

  QString status = readOutSummary(stored, readOut.bytes.size(), seconds);
  if (!readOut.endMarkSeen)
    status += readOut.endedByUser ? QStringLiteral(". Abgebrochen, ohne Endemarke: vielleicht unvollständig.")
                                  : QStringLiteral(". Ohne Endemarke: vielleicht unvollständig.");
  if (warnedLate_) status += QStringLiteral(" Die Antwort kam doch noch.");
  showStatus(status);

  if (!stored.workingFileWritten) return;  // the chart still shows the working file as it is
  // Only a stored read-out is dated by now; the old file keeps its date.
  // The caption names what is shown: the archive copy, else no file.
  readOutTime_ = stored.capturedAt;
  readOutTimeSource_ = QStringLiteral("Auslesezeit");
  readOutTimeKnown_ = true;
  window_->setWindowTitle(stored.archivedAs ? QDir::toNativeSeparators(*stored.archivedAs) : ProductTitle);
  showRead({stored.index, stored.times, stored.outOfMemory});
}

void ReadOutController::showStatus(const QString& text) {
  status_->setText(text);
  status_->setToolTip(text);  // the line may be cut
}

void ReadOutController::showProgress(const SerialPort::QueueCounts& queues) {
  if (queues.input == 0) return;  // still "waiting for the answer"
  const qint64 elapsedMs = readOutClock_.isValid() ? readOutClock_.elapsed() : 0;
  const double rate = elapsedMs > 0 ? queues.input * 1000.0 / double(elapsedMs) : 0.0;
  showStatus(QStringLiteral("Auslesung läuft: %1 Bytes, %2 Bytes/s, seit %3 s")
                 .arg(queues.input)
                 .arg(rate, 0, 'f', 0)
                 .arg(double(elapsedMs) / 1000.0, 0, 'f', 1));
}

void ReadOutController::showWorkingFile() {
  setReadOutTimeFromFile(settings_.workingFilePath());
  reloadChart();
}

// A recording file, indexed and dated off the window's thread. Read once:
// the scale, the chart's pages and the view all work on the bytes the index
// holds.
ReadRecording ReadOutController::readRecording(const QString& path, const QDateTime& readOut) {
  ReadRecording result;
  fileWork_.run(QStringLiteral("Die Aufzeichnung wird gelesen…"), QFileInfo(path).size(),
                [&](const ProgressReport& progress) {
                  // Shown, but not to be cut short: a recording read in part would be shown as if whole.
                  try {
                    auto read = RecordingIndex::ofFile(path, [&](qint64 done, qint64 total) { progress(done, total); });
                    if (!read) return;
                    result.index = std::make_shared<const RecordingIndex>(std::move(*read));
                    result.times = RecordingTimes(result.index, toWallSeconds(readOut));
                  } catch (const std::bad_alloc&) {
                    result = {};
                    result.outOfMemory = true;
                  }
                });
  return result;
}

// The working file changed: its value range (the chart's scale), the index
// of its stamps, and the chart.
void ReadOutController::reloadChart() { showRead(readRecording(settings_.workingFilePath(), readOutTime_)); }

// The working file as read; one too large for the memory is not shown, and the user is told.
void ReadOutController::showRead(ReadRecording read) {
  if (read.outOfMemory)
    warnOutOfMemory(prompts_, QStringLiteral("Aufzeichnung"), settings_.workingFilePath(),
                    QStringLiteral("sie wird nicht gezeigt."));
  useRecording(std::move(read));
}

void ReadOutController::useRecording(ReadRecording read) {
  workingFileRead_ = read.index != nullptr;
  if (read.index) MinValue = scanValueRange(read.index->bytes());  // a file that cannot be read leaves the scale
  recording_.index = read.index ? std::move(read.index) : std::make_shared<const RecordingIndex>();
  recording_.times = std::move(read.times);
  recording_.name = window_->windowTitle();
  recording_.logger = settings_.loggerName();
  updateDates();
  DrawFlashChart();
}

// What the dates of the recording shown were taken from, and what judges
// it, for the view and the report.
void ReadOutController::updateDates() {
  recording_.datedBy = QStringLiteral("%1 %2").arg(readOutTimeSource_, dateTimeText(readOutTime_));
  recording_.readOutTimeKnown = readOutTimeKnown_;
  // An archived read-out is judged by the quantity and limits its record
  // keeps; any other file by today's, which the report says.
  const std::optional<QString> file = fileShown();
  const QuantityInForce inForce =
      file ? quantityInForce(*file, settings_.quantity()) : QuantityInForce{settings_.quantity(), true};
  recording_.quantity = inForce.quantity;
  recording_.todaysLimits = inForce.today;
  if (recordingWindow_) recordingWindow_->setRecording(recording_);
}

void ReadOutController::setReadOutTimeFromFile(const QString& path) {
  readOutTime_ = readOutTimeOfFile(path);
  readOutTimeKnown_ = timeInFileName(path).has_value();
  readOutTimeSource_ = readOutTimeKnown_ ? QStringLiteral("Auslesezeit aus dem Dateinamen")
                                         : QStringLiteral("Änderungszeit von %1,").arg(QFileInfo(path).fileName());
}

void ReadOutController::setReadOutTimeByHand(const QDateTime& time) {
  readOutTime_ = time;
  readOutTimeSource_ = QStringLiteral("Auslesezeit von Hand");
  recording_.times = RecordingTimes(recording_.index, toWallSeconds(time));
  updateDates();
}

void ReadOutController::showPage(std::int64_t offset) {
  DisplayOffset = offset;
  DrawFlashChart();
}

void ReadOutController::DrawFlashChart() {
  const std::span<const std::uint8_t> bytes = recording_.index->bytes();
  QByteArray stream = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer flash(&stream);
  flash.open(QIODevice::ReadOnly);
  const QFont font = window_->font();
  chartColumns_ =
      chart::drawFlashChart(chart_->canvas(), workingFileRead_ ? &flash : nullptr, DisplayOffset, MinValue, font);
  if (QImage* screen = chart_->screenCanvas()) {
    flash.seek(0);
    chart::drawFlashChart(*screen, workingFileRead_ ? &flash : nullptr, DisplayOffset, MinValue, font);
  }
  chart_->update();
  pageStartStamp_.reset();
  // Past the file ("Ans Ende"), the chart shows the tail: its offset is the
  // one shown from now on, so that paging back moves; a file too short for
  // a tail shows nothing, and paging goes on from its end.
  if (DisplayOffset > qint64(bytes.size()))
    DisplayOffset = chartColumns_.empty() ? qint64(bytes.size()) : chartColumns_.front().offset;
  if (chartColumns_.empty()) {
    if (recordingWindow_) recordingWindow_->setPage(0, 0);
    return;
  }
  pageStartStamp_ = recording_.index->lastStampUpTo(chartColumns_.front().offset - 1);
  if (recordingWindow_)
    recordingWindow_->setPage(recording_.index->sampleAtOffset(chartColumns_.front().offset),
                              recording_.index->sampleAtOffset(chartColumns_.back().offset) + 1);
}

QString ReadOutController::chartToolTip(QPoint position) const {
  const int column = position.x() - chart::FirstColumn;
  if (column < 0 || std::size_t(column) >= chartColumns_.size()) return {};
  const Sample& sample = chartColumns_[std::size_t(column)];
  // The last stamp on the page up to this bar, else the one in force where
  // the page starts: no file is read on a hover.
  std::optional<TimeStamp> stamp = pageStartStamp_;
  for (auto at = chartColumns_.begin() + column + 1; at != chartColumns_.begin(); --at)
    if (std::prev(at)->stamp) {
      stamp = std::prev(at)->stamp;
      break;
    }
  const auto& quantity = recording_.quantity;  // an archived read-out's own, as Aufzeichnung shows it
  const QString value = quantity ? QStringLiteral("%1 (%2)").arg(sample.value).arg(quantity->withUnit(sample.value))
                                 : QString::number(sample.value);
  // The sample's own date and time where the recording's dates tell it.
  const std::optional<WallSeconds> time = recording_.times.timeOf(recording_.index->sampleAtOffset(sample.offset));
  const QString when = time ? fullDateTimeText(*time) : stamp ? stamp->label() : QStringLiteral("–");
  return QStringLiteral("Byte: %1\nWert: %2\nZeit: %3").arg(sample.offset).arg(value, when);
}

void ReadOutController::showRecording() {
  if (!recordingWindow_) {
    recordingWindow_ = new view::RecordingWindow(window_);
    connect(recordingWindow_, &view::RecordingWindow::sampleRequested, this,
            [this](qint64 sample) { showPage(recording_.index->offsetOf(sample)); });
    connect(recordingWindow_, &view::RecordingWindow::printRequested, this,
            [this] { emit printRequested(recordingWindow_->plot()->range()); });
    connect(recordingWindow_, &view::RecordingWindow::savePngRequested, this, &ReadOutController::pngRequested);
    connect(recordingWindow_, &view::RecordingWindow::csvRequested, this, &ReadOutController::csvRequested);
    connect(recordingWindow_, &view::RecordingWindow::readOutTimeChosen, this,
            &ReadOutController::setReadOutTimeByHand);
    connect(recordingWindow_, &view::RecordingWindow::quantityRequested, this, &ReadOutController::quantityRequested);
    recordingWindow_->setRecording(recording_);
    DrawFlashChart();  // marks the page
  }
  bringToFront(*recordingWindow_);
}

view::Recording ReadOutController::recordingToPrint() const {
  view::Recording printed = recording_;
  printed.name = fileShown().value_or(settings_.workingFilePath());
  printed.logger = settings_.loggerName();
  return printed;
}

std::optional<QString> ReadOutController::fileShown() const {
  const QString title = window_->windowTitle();
  if (title == ProductTitle) return std::nullopt;
  return title;
}

QString ReadOutController::baseName() const {
  if (const auto file = fileShown()) return QFileInfo(*file).completeBaseName();
  return QStringLiteral("Velmar_") + fileNameTimeText(readOutTime_);
}

}  // namespace velmar
