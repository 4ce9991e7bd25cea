#include "app/files_controller.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPdfWriter>
#include <QPrinter>
#include <QUrl>

#include "app/app_settings.h"
#include "app/read_out_controller.h"
#include "core/archive.h"
#include "core/file_copy.h"
#include "flash/csv_export.h"
#include "flash/long_view.h"
#include "view/recording_report.h"

namespace velmar {

namespace {
// Gives a file the time its recording is dated by, as its modification time.
void dateFile(const QString& path, const QDateTime& time) {
  QFile file(path);
  if (time.isValid() && file.open(QIODevice::ReadWrite)) file.setFileTime(time, QFileDevice::FileModificationTime);
}
}  // namespace

FilesController::FilesController(AppSettings& settings, UserPrompts& prompts, FileWork& fileWork,
                                 ReadOutController& readOut, QWidget* window)
    : settings_(settings), prompts_(prompts), fileWork_(fileWork), readOut_(readOut), window_(window) {}

QFileDialog& FilesController::OpenDialog1() {
  if (!openDialog_) {
    openDialog_ = makeDataFileDialog(QFileDialog::AcceptOpen);
    openDialog_->setFileMode(QFileDialog::ExistingFile);
  }
  return *openDialog_;
}

QFileDialog& FilesController::SaveDialog1() {
  if (!saveDialog_) saveDialog_ = makeDataFileDialog(QFileDialog::AcceptSave);
  return *saveDialog_;
}

QFileDialog* FilesController::makeDataFileDialog(QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(window_);
  dialog->setAcceptMode(mode);
  dialog->setNameFilter(QStringLiteral("Protokolldaten (*.pda)"));
  dialog->setDefaultSuffix(QStringLiteral("pda"));
  dialog->setDirectory(settings_.workingDirectory());
  return dialog;
}

bool FilesController::copyWithProgress(const QString& title, const QString& source, const QString& target,
                                       const QString& sourceFailed, const QString& targetFailed) {
  std::optional<FileError> error;
  const bool cancelled =
      fileWork_.run(QStringLiteral("%1…").arg(title), QFileInfo(source).size(),
                    [&](const ProgressReport& progress) { error = copyFileAtomically(source, target, progress); });
  if (!error) return true;  // done, even if the user asked to stop just too late
  if (!cancelled)
    warnFileFailed(prompts_, title, error->path, error->path == source ? sourceFailed : targetFailed, error->reason);
  return false;
}

void FilesController::chooseAndLoad() {
  OpenDialog1().setWindowTitle(QStringLiteral("Flash-Datei vom PC laden....."));
  // The archive in the side bar: every read-out is there.
  const auto& archive = settings_.archiveFolder();
  if (archive && QFileInfo(*archive).isDir()) {
    QList<QUrl> places = OpenDialog1().sidebarUrls();
    const QUrl place = QUrl::fromLocalFile(*archive);
    if (!places.contains(place)) OpenDialog1().setSidebarUrls(places << place);
  }
  if (const auto chosen = prompts_.chooseFile(OpenDialog1())) load(*chosen);
}

void FilesController::load(const QString& path) {
  const QString source = QFileInfo(path).absoluteFilePath();
  // The file is read first: one too large for the memory replaces nothing.
  ReadRecording read = readOut_.readRecording(source, readOutTimeOfFile(source));
  if (read.outOfMemory) {
    warnOutOfMemory(prompts_, QStringLiteral("Datei laden"), source,
                    QStringLiteral("die bisherige Aufzeichnung bleibt geladen."));
    return;
  }
  if (!copyWithProgress(QStringLiteral("Datei laden"), source, settings_.workingFilePath(), QStringLiteral("geladen"),
                        QStringLiteral("geschrieben")))
    return;
  window_->setWindowTitle(source);
  readOut_.setReadOutTimeFromFile(source);
  // The working file takes the loaded file's time, so that it is dated the
  // same way after a restart.
  dateFile(settings_.workingFilePath(), readOut_.readOutTime());
  if (read.index)
    readOut_.useRecording(std::move(read));
  else
    readOut_.reloadChart();  // the copy went through where the read did not: show what was copied
}

void FilesController::chooseAndSave() {
  SaveDialog1().setWindowTitle(QStringLiteral("Flash-Datei abspeichern....."));
  // The file shown, or before any, a name from the read-out time in the working directory.
  SaveDialog1().selectFile(
      readOut_.fileShown().value_or(settings_.inWorkingDirectory(readOut_.baseName() + QStringLiteral(".pda"))));
  const auto chosen = prompts_.chooseFile(SaveDialog1());
  if (!chosen) return;
  const QString target = QFileInfo(*chosen).absoluteFilePath();
  if (!copyWithProgress(QStringLiteral("Datei speichern"), settings_.workingFilePath(), target,
                        QStringLiteral("gelesen"), QStringLiteral("gespeichert")))
    return;
  // The copy carries the time the recording is dated by, so that a renamed
  // copy, or one copied on with its times, is still dated right.
  dateFile(target, readOut_.readOutTime());
  window_->setWindowTitle(target);
}

void FilesController::printShown(const view::ChartRange& range) {
  printReport(readOut_.recordingToPrint(), range, readOut_.baseName());
}

void FilesController::printReport(const view::Recording& recording, const view::ChartRange& range,
                                  const QString& baseName) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  // A base name: the dialog's PDF file is made from it, and a path there
  // would be appended to the folder.
  printer.setDocName(baseName);
  printer.setOutputFileName(settings_.inWorkingDirectory(baseName + QStringLiteral(".pdf")));
  if (!prompts_.choosePrinter(printer)) return;
  const QString date = QLocale().toString(QDate::currentDate(), QLocale::LongFormat);
  const QString pdfFile = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
  if (pdfFile.isEmpty()) {
    if (!view::printRecordingReport(printer, recording, range, date))
      prompts_.warning(QStringLiteral("Drucken"), QStringLiteral("Der Drucker konnte nicht gestartet werden."));
    return;
  }
  // A PDF is a file like any other the program writes: made whole in memory
  // (Qt's PDF writer does not check its writes), then written and checked.
  QBuffer pdf;
  pdf.open(QIODevice::WriteOnly);
  bool rendered;
  {
    QPdfWriter writer(&pdf);
    writer.setPageLayout(printer.pageLayout());
    writer.setResolution(printer.resolution());
    writer.setTitle(recording.name);
    rendered = view::printRecordingReport(writer, recording, range, date);
  }
  const auto error = rendered ? writeFileAtomically(pdfFile, pdf.data().constData(), pdf.data().size())
                              : std::optional<QString>(QStringLiteral("Das PDF konnte nicht erzeugt werden"));
  if (error) warnFileFailed(prompts_, QStringLiteral("Drucken"), pdfFile, QStringLiteral("geschrieben"), *error);
}

void FilesController::savePngAs(const QImage& image, const QString& baseName) {
  const auto target = chooseExportFile(QStringLiteral("PNG-Bild (*.png)"), QStringLiteral("png"), baseName);
  if (!target) return;
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  std::optional<QString> error;
  if (!image.save(&png, "PNG"))
    error = QStringLiteral("Das Bild konnte nicht erzeugt werden");
  else
    error = writeFileAtomically(*target, png.data().constData(), png.data().size());
  if (error)
    warnFileFailed(prompts_, QStringLiteral("Diagramm speichern"), *target, QStringLiteral("gespeichert"), *error);
}

std::optional<QString> FilesController::chooseExportFile(const QString& filter, const QString& suffix,
                                                         const QString& baseName) {
  QFileDialog dialog(window_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDirectory(settings_.workingDirectory());
  dialog.setNameFilter(filter);
  dialog.setDefaultSuffix(suffix);
  dialog.selectFile((baseName.isEmpty() ? readOut_.baseName() : baseName) + u'.' + suffix);
  const auto chosen = prompts_.chooseFile(dialog);
  if (!chosen) return std::nullopt;
  return QFileInfo(*chosen).absoluteFilePath();
}

void FilesController::exportShownCsv() {
  if (!readOut_.workingFileRead()) {
    warnFileFailed(prompts_, QStringLiteral("Daten exportieren"), settings_.workingFilePath(),
                   QStringLiteral("gelesen"), QStringLiteral("Die Datei fehlt oder kann nicht gelesen werden"));
    return;
  }
  exportCsv(readOut_.recording(), readOut_.baseName());
}

void FilesController::exportCsv(const view::Recording& recording, const QString& baseName) {
  if (const QStringList others = partsInOtherUnits(recording.parts); !others.isEmpty()) {
    prompts_.warning(QStringLiteral("Daten exportieren"),
                     QStringLiteral("Nicht exportiert: eine Spalte hält nur Werte einer Einheit, und diese Auslesungen "
                                    "wurden in einer anderen Messgröße oder Einheit ausgelesen als %1:\n%2")
                         .arg(QFileInfo(recording.parts.front().path).fileName(), others.join(u'\n')));
    return;
  }
  const auto target = chooseExportFile(QStringLiteral("CSV-Datei (*.csv)"), QStringLiteral("csv"), baseName);
  if (!target) return;
  // Each read-out of a long view in its own quantity, as its record keeps it.
  const std::optional<Quantity> quantity = csvQuantity(recording.parts, recording.quantity);
  // From the bytes the index holds; a large export runs off the window's
  // thread with progress, and a cancelled one leaves the target as it was.
  const std::span<const std::uint8_t> bytes = recording.index->bytes();
  const std::vector<CsvSource> sources = csvSources(recording.parts);
  std::optional<QString> error;
  bool stopped = false;
  const bool cancelled = fileWork_.run(QStringLiteral("Daten werden exportiert…"), qint64(bytes.size()),
                                       [&](const ProgressReport& progress) {
                                         error = writeAtomically(*target, [&](QIODevice& out) {
                                           return writeSamplesCsv(
                                               bytes, out, recording.times, quantity,
                                               [&](qint64 done, qint64 total) {
                                                 stopped = !progress(done, total);
                                                 return !stopped;
                                               },
                                               sources);
                                         });
                                       });
  if (error && !(cancelled && stopped))
    warnFileFailed(prompts_, QStringLiteral("Daten exportieren"), *target, QStringLiteral("geschrieben"), *error);
}

}  // namespace velmar
