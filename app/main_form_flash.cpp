// The main window's flash side: capture of a read-out into the working file,
// the chart and its paging, and saving and loading protocol-data files.

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <limits>
#include <utility>

#include "app/background_work.h"
#include "app/main_form.h"
#include "core/file_copy.h"
#include "flash/paging.h"
#include "flash/value_range.h"
#include "flash/working_file.h"
#include "view/page_chart.h"

namespace velmar {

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
  // Stored all the same: a completely full flash has no end mark.
  if (!readOut.endMarkSeen)
    prompts_.warning(QStringLiteral("Flash lesen"), readOutWithoutEndMarkText(readOut.bytes.size()));
  // Written beside the old file and renamed over it: a failed write keeps
  // the previous read-out whole instead of losing both.
  if (const auto error = writeFileAtomically(workingFilePath(), reinterpret_cast<const char*>(readOut.bytes.data()),
                                             qint64(readOut.bytes.size()))) {
    warnFileFailed(QStringLiteral("Flash lesen"), workingFilePath(), QStringLiteral("gespeichert"), *error);
  } else {
    // Only a stored read-out is dated by now; the old file keeps its date.
    readOutTime_ = QDateTime::currentDateTime();
    readOutTimeSource_ = QStringLiteral("Auslesezeit");
  }
  reloadChart();
}

// The working file changed: its value range (the chart's scale), the index
// of its stamps, and the chart. Reading a large file happens off the
// window's thread.
void TMainForm::reloadChart() {
  const QString path = workingFilePath();
  std::optional<RecordingIndex> read;
  RecordingTimes times;
  // Read once; the scale, the chart's pages and the view all work on the bytes the index holds.
  runFileWork(QStringLiteral("Die Aufzeichnung wird gelesen…"), QFileInfo(path).size(),
              [&](const ProgressReport& progress) {
                // Shown, but not to be cut short: a recording read in part would be shown as if whole.
                read = RecordingIndex::ofFile(path, [&](qint64 done, qint64 total) { progress(done, total); });
                if (read) times = RecordingTimes(read->stamps(), toWallSeconds(readOutTime_));
              });
  workingFileRead_ = read.has_value();
  if (read) MinValue = scanValueRange(read->bytes());  // a file that cannot be read leaves the scale as it was
  recording_.index = std::make_shared<const RecordingIndex>(read ? std::move(*read) : RecordingIndex());
  recording_.times = std::move(times);
  recording_.name = windowTitle();
  recording_.datedBy =
      QStringLiteral("%1 %2").arg(readOutTimeSource_, readOutTime_.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
  if (recordingWindow_) recordingWindow_->setRecording(recording_);
  DrawFlashChart();
}

void TMainForm::setReadOutTimeFromFile(const QString& path) {
  readOutTime_ = QFileInfo(path).lastModified();
  readOutTimeSource_ = QStringLiteral("Änderungszeit von %1,").arg(QFileInfo(path).fileName());
}

void TMainForm::DrawFlashChart() {
  const std::span<const std::uint8_t> bytes = recording_.index->bytes();
  QByteArray stream = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer flash(&stream);
  flash.open(QIODevice::ReadOnly);
  chartColumns_ =
      chart::drawFlashChart(Image1->canvas(), workingFileRead_ ? &flash : nullptr, DisplayOffset, MinValue, font());
  Image1->update();
  pageStartStamp_.reset();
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
      DisplayOffset =
          std::int32_t(std::min<qint64>(recording_.index->offsetOf(sample), std::numeric_limits<std::int32_t>::max()));
      DrawFlashChart();
    });
    connect(recordingWindow_, &view::RecordingWindow::printRequested, this, [this] {
      const view::ChartRange range = recordingWindow_->plot()->range();
      printReport(range);
    });
    connect(recordingWindow_, &view::RecordingWindow::savePngRequested, this, &TMainForm::saveRecordingPng);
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
  const auto chosen = prompts_.chooseFile(OpenDialog1());
  if (chosen) loadDataFile(*chosen);
}

void TMainForm::loadDataFile(const QString& path) {
  const QString source = QFileInfo(path).absoluteFilePath();
  // A load that fails leaves the caption and the working file as they were,
  // so the window never names a file it is not showing.
  if (!copyWithProgress(QStringLiteral("Datei laden"), source, workingFilePath(), QStringLiteral("geladen"),
                        QStringLiteral("geschrieben")))
    return;
  setWindowTitle(source);
  setReadOutTimeFromFile(source);
  // The working file takes the loaded file's time, so that it is dated the
  // same way after a restart.
  QFile working(workingFilePath());
  if (working.open(QIODevice::ReadWrite)) working.setFileTime(readOutTime_, QFileDevice::FileModificationTime);
  reloadChart();
}

void TMainForm::DateiSpeichernClick() {
  SaveDialog1().setWindowTitle(QStringLiteral("Flash-Datei abspeichern....."));
  SaveDialog1().selectFile(windowTitle());
  const auto chosen = prompts_.chooseFile(SaveDialog1());
  if (!chosen) return;
  const QString target = QFileInfo(*chosen).absoluteFilePath();
  if (!copyWithProgress(QStringLiteral("Datei speichern"), workingFilePath(), target, QStringLiteral("gelesen"),
                        QStringLiteral("gespeichert")))
    return;
  setWindowTitle(target);
}

}  // namespace velmar
