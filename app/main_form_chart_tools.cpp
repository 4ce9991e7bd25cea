// What the program offers beyond reading the chart on screen: printing it,
// saving it as a picture, exporting the samples, and reading values off it.

#include <QAction>
#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPdfWriter>

#include "app/main_form.h"
#include "app/quantity_dialog.h"
#include "core/file_copy.h"
#include "core/ini_file.h"
#include "core/time_text.h"
#include "flash/csv_export.h"
#include "view/page_chart.h"
#include "view/recording_report.h"

namespace velmar {

void TMainForm::editQuantity() {
  QuantityDialog dialog(quantity_, limitRule_, this);
  if (!prompts_.runDialog || !prompts_.runDialog(dialog)) return;
  const auto chosen = dialog.quantity();
  const auto rule = dialog.rule();
  if (!chosen || !rule) return;
  IniFile settings(settingsPath());
  putQuantity(settings, *chosen);
  putLimitRule(settings, *rule);
  if (!settings.save())
    warnFileFailed(QStringLiteral("Messgröße"), settingsPath(), QStringLiteral("gespeichert"),
                   settings.saveError().value_or(QStringLiteral("Die Einstellungen konnten nicht geschrieben werden")));
  // In force all the same, for as long as the window is open.
  quantity_ = chosen;
  limitRule_ = *rule;
  changeSeriesSettings();
  updateDates();
  if (longViewWindow_) {
    view::Recording longView = longViewWindow_->recording();
    view::judgeByParts(longView, quantity_);
    longViewWindow_->setRecording(std::move(longView));
  }
  if (seriesWindow_) seriesWindow_->setQuantity(quantity_);
}

// What exports and reports of the recording shown are called: the file it
// came from, else the time it was read out.
QString TMainForm::recordingBaseName() const {
  if (windowTitle() != ProductTitle) return QFileInfo(windowTitle()).completeBaseName();
  return QStringLiteral("Velmar_") + fileNameTimeText(readOutTime_);
}

// "Drucken": a report of the whole recording.
void TMainForm::Button1Click() { printWorkingFile({0, double(recording_.samples())}); }

// The recording shown, under the name the caption gives it; the working
// file where the caption names none, since that is the file it shows.
void TMainForm::printWorkingFile(const view::ChartRange& range) {
  recording_.name = windowTitle() != ProductTitle ? windowTitle() : workingFilePath();
  recording_.logger = loggerName();
  printReport(recording_, range, recordingBaseName());
}

void TMainForm::printReport(const view::Recording& recording, const view::ChartRange& range, const QString& baseName) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  // A base name: the dialog's PDF file is made from it, and a path there
  // would be appended to the folder.
  printer.setDocName(baseName);
  printer.setOutputFileName(inWorkingDirectory(baseName + QStringLiteral(".pdf")));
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
  if (error) warnFileFailed(QStringLiteral("Drucken"), pdfFile, QStringLiteral("geschrieben"), *error);
}

// The whole-recording view as a picture at the size it has on screen.
void TMainForm::saveRecordingPng() {
  const auto target = chooseExportFile(QStringLiteral("PNG-Bild (*.png)"), QStringLiteral("png"));
  if (!target) return;
  savePng(*target, recordingWindow_->plot()->grab().toImage());
}

void TMainForm::savePng(const QString& target, const QImage& image) {
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  std::optional<QString> error;
  if (!image.save(&png, "PNG"))
    error = QStringLiteral("Das Bild konnte nicht erzeugt werden");
  else
    error = writeFileAtomically(target, png.data().constData(), png.data().size());
  if (error) warnFileFailed(QStringLiteral("Diagramm speichern"), target, QStringLiteral("gespeichert"), *error);
}

void TMainForm::addChartMenu() {
  Image1->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* showWhole = new QAction(QStringLiteral("Ganze Aufzeichnung anzeigen…"), Image1);
  auto* savePng = new QAction(QStringLiteral("Diagramm als PNG speichern…"), Image1);
  auto* exportCsv = new QAction(QStringLiteral("Daten als CSV exportieren…"), Image1);
  auto* quantity = new QAction(QStringLiteral("Messgröße…"), Image1);
  connect(quantity, &QAction::triggered, this, &TMainForm::editQuantity);
  connect(showWhole, &QAction::triggered, this, &TMainForm::showRecording);
  connect(savePng, &QAction::triggered, this, &TMainForm::saveChartPng);
  connect(exportCsv, &QAction::triggered, this, &TMainForm::exportCsv);
  auto* series = new QAction(QStringLiteral("Messreihe…"), Image1);
  connect(series, &QAction::triggered, this, &TMainForm::openSeriesWindow);
  Image1->addActions({showWhole, savePng, exportCsv, quantity, series});
}

std::optional<QString> TMainForm::chooseExportFile(const QString& filter, const QString& suffix,
                                                   const QString& baseName) {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDirectory(workingDirectory());
  dialog.setNameFilter(filter);
  dialog.setDefaultSuffix(suffix);
  dialog.selectFile((baseName.isEmpty() ? recordingBaseName() : baseName) + u'.' + suffix);
  const auto chosen = prompts_.chooseFile(dialog);
  if (!chosen) return std::nullopt;
  return QFileInfo(*chosen).absoluteFilePath();
}

void TMainForm::saveChartPng() {
  const auto target = chooseExportFile(QStringLiteral("PNG-Bild (*.png)"), QStringLiteral("png"));
  if (target) savePng(*target, chartImage());
}

void TMainForm::exportCsv() {
  if (!workingFileRead_) {
    warnFileFailed(QStringLiteral("Daten exportieren"), workingFilePath(), QStringLiteral("gelesen"),
                   QStringLiteral("Die Datei fehlt oder kann nicht gelesen werden"));
    return;
  }
  exportRecordingCsv(recording_, recordingBaseName());
}

void TMainForm::exportRecordingCsv(const view::Recording& recording, const QString& baseName) {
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
  const std::optional<Quantity> quantity =
      recording.parts.empty() ? recording.quantity : recording.parts.front().quantity.quantity;
  // From the bytes the index holds; a large export runs off the window's
  // thread with progress, and a cancelled one leaves the target as it was.
  const std::span<const std::uint8_t> bytes = recording.index->bytes();
  const std::vector<CsvSource> sources = csvSources(recording.parts);
  std::optional<QString> error;
  bool stopped = false;
  const bool cancelled = runFileWork(QStringLiteral("Daten werden exportiert…"), qint64(bytes.size()),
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
    warnFileFailed(QStringLiteral("Daten exportieren"), *target, QStringLiteral("geschrieben"), *error);
}

QString TMainForm::chartToolTip(QPoint position) const {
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
  const QString value = quantity_ ? QStringLiteral("%1 (%2)").arg(sample.value).arg(quantity_->withUnit(sample.value))
                                  : QString::number(sample.value);
  // The sample's own date and time where the recording's dates tell it.
  const std::optional<WallSeconds> time = recording_.times.timeOf(recording_.index->sampleAtOffset(sample.offset));
  const QString when = time ? fullDateTimeText(*time) : stamp ? stamp->label() : QStringLiteral("–");
  return QStringLiteral("Byte: %1\nWert: %2\nZeit: %3").arg(sample.offset).arg(value, when);
}

}  // namespace velmar
