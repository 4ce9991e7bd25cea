// The main window's flash side: capture of a read-out into the working file,
// the chart and its paging, and saving and loading protocol-data files.

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <limits>
#include <new>
#include <utility>

#include "app/background_work.h"
#include "app/main_form.h"
#include "core/archive.h"
#include "core/file_copy.h"
#include "core/time_text.h"
#include "flash/archive_record.h"
#include "flash/paging.h"
#include "flash/read_out_store.h"
#include "flash/value_range.h"
#include "flash/working_file.h"
#include "view/page_chart.h"

namespace velmar {

namespace {
// Gives a file the time its recording is dated by, as its modification time.
void dateFile(const QString& path, const QDateTime& time) {
  QFile file(path);
  if (time.isValid() && file.open(QIODevice::ReadWrite)) file.setFileTime(time, QFileDevice::FileModificationTime);
}
}  // namespace

QString TMainForm::workingFilePath() const { return inWorkingDirectory(WorkingFileName); }

bool TMainForm::runFileWork(const QString& label, qint64 size, const std::function<void(const ProgressReport&)>& work) {
  const bool wasRunning = std::exchange(fileWorkRunning_, true);
  Link.holdDispatch(true);
  const bool cancelled = runWithProgress(this, label, size, work);
  fileWorkRunning_ = wasRunning;
  Link.holdDispatch(wasRunning);
  return cancelled;
}

// The whole-file copy of a load or a save. True when it is complete; a
// failure is told (naming the file that failed), a cancelled copy is not.
bool TMainForm::copyWithProgress(const QString& title, const QString& source, const QString& target,
                                 const QString& sourceFailed, const QString& targetFailed) {
  std::optional<FileError> error;
  const bool cancelled =
      runFileWork(QStringLiteral("%1…").arg(title), QFileInfo(source).size(),
                  [&](const ProgressReport& progress) { error = copyFileAtomically(source, target, progress); });
  if (!error) return true;  // done, even if the user asked to stop just too late
  if (!cancelled)
    warnFileFailed(title, error->path, error->path == source ? sourceFailed : targetFailed, error->reason);
  return false;
}

void TMainForm::warnFileFailed(const QString& title, const QString& path, const QString& failed,
                               const QString& reason) {
  prompts_.warning(title,
                   QStringLiteral("%1 konnte nicht %2 werden: %3").arg(QDir::toNativeSeparators(path), failed, reason));
}

// The link hands over what the working file keeps and queues the stop itself.
void TMainForm::captureFlash(const LoggerLink::ReadOut& readOut) {
  readOutShownRunning_ = false;
  const double seconds = readOutClock_.isValid() ? double(readOutClock_.elapsed()) / 1000.0 : 0.0;
  const StoredReadOut stored =
      storeReadOut(readOut.bytes, {.workingDirectory = workingDirectory(),
                                   .archiveFolder = archiveFolder_,
                                   .quantity = quantity_,  // the archive record's: no CSV is written here
                                   .loggerName = loggerName(),
                                   .port = ComPortName});
  // Stored all the same: a completely full flash has no end mark, and one
  // ended by "Datenverkehr Stoppen" is kept as far as it came.
  if (!readOut.endMarkSeen)
    prompts_.warning(QStringLiteral("Flash lesen"), readOutWithoutEndMarkText(readOut.bytes.size()));
  for (const StoreFailure& failure : stored.failures)
    warnFileFailed(QStringLiteral("Flash lesen"), failure.path, failure.failed, failure.reason);
  // Kept whole, in the working file and the archive: only then may an erase clicked meanwhile go out.
  if (stored.workingFileWritten && stored.failures.empty()) Link.readOutStored();
  if (stored.workingFileWritten) publishers_.readOutStored(stored, readOut.bytes.size(), quantity_);

  QString status = readOutSummary(stored, readOut.bytes.size(), seconds);
  if (!readOut.endMarkSeen)
    status += readOut.endedByUser ? QStringLiteral(". Abgebrochen, ohne Endemarke: vielleicht unvollständig.")
                                  : QStringLiteral(". Ohne Endemarke: vielleicht unvollständig.");
  if (readOutWarnedLate_) status += QStringLiteral(" Die Antwort kam doch noch.");
  showReadOutStatus(status);

  if (!stored.workingFileWritten) return;  // the chart still shows the working file as it is
  // Only a stored read-out is dated by now; the old file keeps its date.
  // The caption names what is shown: the archive copy, else no file.
  readOutTime_ = stored.capturedAt;
  readOutTimeSource_ = QStringLiteral("Auslesezeit");
  readOutTimeKnown_ = true;
  setWindowTitle(stored.archivedAs ? QDir::toNativeSeparators(*stored.archivedAs) : ProductTitle);
  if (stored.outOfMemory) {
    warnOutOfMemory(QStringLiteral("Aufzeichnung"), workingFilePath(), QStringLiteral("sie wird nicht gezeigt."));
    useRecording({});
    return;
  }
  useRecording({stored.index, stored.times});
}

void TMainForm::showReadOutStatus(const QString& text) {
  readOutStatus_->setText(text);
  readOutStatus_->setToolTip(text);  // the line may be cut
}

void TMainForm::showReadOutProgress(const SerialPort::QueueCounts& queues) {
  if (queues.input == 0) return;  // still "waiting for the answer"
  const qint64 elapsedMs = readOutClock_.isValid() ? readOutClock_.elapsed() : 0;
  const double rate = elapsedMs > 0 ? queues.input * 1000.0 / double(elapsedMs) : 0.0;
  showReadOutStatus(QStringLiteral("Auslesung läuft: %1 Bytes, %2 Bytes/s, seit %3 s")
                        .arg(queues.input)
                        .arg(rate, 0, 'f', 0)
                        .arg(double(elapsedMs) / 1000.0, 0, 'f', 1));
}

// A recording file, indexed and dated off the window's thread. Read once:
// the scale, the chart's pages and the view all work on the bytes the index
// holds.
TMainForm::ReadRecording TMainForm::readRecording(const QString& path, const QDateTime& readOut) {
  ReadRecording result;
  runFileWork(QStringLiteral("Die Aufzeichnung wird gelesen…"), QFileInfo(path).size(),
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

void TMainForm::warnOutOfMemory(const QString& caption, const QString& path, const QString& consequence) {
  prompts_.warning(
      caption,
      QStringLiteral("Für %1 reicht der freie Speicher nicht; %2").arg(QDir::toNativeSeparators(path), consequence));
}

// The working file changed: its value range (the chart's scale), the index
// of its stamps, and the chart.
void TMainForm::reloadChart() {
  ReadRecording read = readRecording(workingFilePath(), readOutTime_);
  if (read.outOfMemory)
    warnOutOfMemory(QStringLiteral("Aufzeichnung"), workingFilePath(), QStringLiteral("sie wird nicht gezeigt."));
  useRecording(std::move(read));
}

void TMainForm::useRecording(ReadRecording read) {
  workingFileRead_ = read.index != nullptr;
  if (read.index) MinValue = scanValueRange(read.index->bytes());  // a file that cannot be read leaves the scale
  recording_.index = read.index ? std::move(read.index) : std::make_shared<const RecordingIndex>();
  recording_.times = std::move(read.times);
  recording_.name = windowTitle();
  recording_.logger = loggerName();
  updateDates();
  DrawFlashChart();
}

// What the dates of the recording shown were taken from, for the view and the report.
void TMainForm::updateDates() {
  recording_.datedBy = QStringLiteral("%1 %2").arg(readOutTimeSource_, dateTimeText(readOutTime_));
  recording_.readOutTimeKnown = readOutTimeKnown_;
  // An archived read-out is judged by the quantity and limits its record
  // keeps; any other file by today's, which the report says.
  const QuantityInForce inForce =
      windowTitle() != ProductTitle ? quantityInForce(windowTitle(), quantity_) : QuantityInForce{quantity_, true};
  recording_.quantity = inForce.quantity;
  recording_.todaysLimits = inForce.today;
  if (recordingWindow_) recordingWindow_->setRecording(recording_);
}

void TMainForm::setReadOutTimeFromFile(const QString& path) {
  readOutTime_ = readOutTimeOfFile(path);
  readOutTimeKnown_ = timeInFileName(path).has_value();
  readOutTimeSource_ = readOutTimeKnown_ ? QStringLiteral("Auslesezeit aus dem Dateinamen")
                                         : QStringLiteral("Änderungszeit von %1,").arg(QFileInfo(path).fileName());
}

void TMainForm::setReadOutTimeByHand(const QDateTime& time) {
  readOutTime_ = time;
  readOutTimeSource_ = QStringLiteral("Auslesezeit von Hand");
  recording_.times = RecordingTimes(recording_.index, toWallSeconds(time));
  updateDates();
}

void TMainForm::DrawFlashChart() {
  const std::span<const std::uint8_t> bytes = recording_.index->bytes();
  QByteArray stream = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer flash(&stream);
  flash.open(QIODevice::ReadOnly);
  chartColumns_ =
      chart::drawFlashChart(Image1->canvas(), workingFileRead_ ? &flash : nullptr, DisplayOffset, MinValue, font());
  if (QImage* screen = Image1->screenCanvas()) {
    flash.seek(0);
    chart::drawFlashChart(*screen, workingFileRead_ ? &flash : nullptr, DisplayOffset, MinValue, font());
  }
  Image1->update();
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

void TMainForm::showRecording() {
  if (!recordingWindow_) {
    recordingWindow_ = new view::RecordingWindow(this);
    connect(recordingWindow_, &view::RecordingWindow::sampleRequested, this, [this](qint64 sample) {
      DisplayOffset = recording_.index->offsetOf(sample);
      DrawFlashChart();
    });
    connect(recordingWindow_, &view::RecordingWindow::printRequested, this,
            [this] { printWorkingFile(recordingWindow_->plot()->range()); });
    connect(recordingWindow_, &view::RecordingWindow::savePngRequested, this, &TMainForm::saveRecordingPng);
    connect(recordingWindow_, &view::RecordingWindow::csvRequested, this, &TMainForm::exportCsv);
    connect(recordingWindow_, &view::RecordingWindow::readOutTimeChosen, this, &TMainForm::setReadOutTimeByHand);
    connect(recordingWindow_, &view::RecordingWindow::quantityRequested, this, &TMainForm::editQuantity);
    recordingWindow_->setRecording(recording_);
    DrawFlashChart();  // marks the page
  }
  recordingWindow_->show();
  recordingWindow_->raise();
  recordingWindow_->activateWindow();
}

void TMainForm::AnDenAnfangClick() {
  DisplayOffset = paging::toStart();
  DrawFlashChart();
}

void TMainForm::ZurueckClick() {
  DisplayOffset = paging::back(DisplayOffset);
  DrawFlashChart();
}

void TMainForm::WeiterClick() {
  DisplayOffset = paging::forward(DisplayOffset);
  DrawFlashChart();
}

void TMainForm::AnsEndeClick() {
  DisplayOffset = paging::toEnd();
  DrawFlashChart();
}

void TMainForm::DateiLadenClick() {
  OpenDialog1().setWindowTitle(QStringLiteral("Flash-Datei vom PC laden....."));
  // The archive in the side bar: every read-out is there.
  if (archiveFolder_ && QFileInfo(*archiveFolder_).isDir()) {
    QList<QUrl> places = OpenDialog1().sidebarUrls();
    const QUrl archive = QUrl::fromLocalFile(*archiveFolder_);
    if (!places.contains(archive)) OpenDialog1().setSidebarUrls(places << archive);
  }
  const auto chosen = prompts_.chooseFile(OpenDialog1());
  if (chosen) loadDataFile(*chosen);
}

void TMainForm::loadDataFile(const QString& path) {
  const QString source = QFileInfo(path).absoluteFilePath();
  // A load that fails leaves the caption and the working file as they were,
  // so the window never names a file it is not showing. The file is read
  // first: one too large for the memory replaces nothing.
  ReadRecording read = readRecording(source, readOutTimeOfFile(source));
  if (read.outOfMemory) {
    warnOutOfMemory(QStringLiteral("Datei laden"), source,
                    QStringLiteral("die bisherige Aufzeichnung bleibt geladen."));
    return;
  }
  if (!copyWithProgress(QStringLiteral("Datei laden"), source, workingFilePath(), QStringLiteral("geladen"),
                        QStringLiteral("geschrieben")))
    return;
  setWindowTitle(source);
  setReadOutTimeFromFile(source);
  // The working file takes the loaded file's time, so that it is dated the
  // same way after a restart.
  dateFile(workingFilePath(), readOutTime_);
  if (read.index)
    useRecording(std::move(read));
  else
    reloadChart();  // the copy went through where the read did not: show what was copied
}

void TMainForm::DateiSpeichernClick() {
  SaveDialog1().setWindowTitle(QStringLiteral("Flash-Datei abspeichern....."));
  // The file shown, or before any, a name from the read-out time in the working directory.
  SaveDialog1().selectFile(
      windowTitle() != ProductTitle ? windowTitle() : inWorkingDirectory(recordingBaseName() + QStringLiteral(".pda")));
  const auto chosen = prompts_.chooseFile(SaveDialog1());
  if (!chosen) return;
  const QString target = QFileInfo(*chosen).absoluteFilePath();
  if (!copyWithProgress(QStringLiteral("Datei speichern"), workingFilePath(), target, QStringLiteral("gelesen"),
                        QStringLiteral("gespeichert")))
    return;
  // The copy carries the time the recording is dated by, so that a renamed
  // copy, or one copied on with its times, is still dated right.
  dateFile(target, readOutTime_);
  setWindowTitle(target);
}

}  // namespace velmar
