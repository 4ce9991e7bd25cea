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

#include "app/chart_print.h"
#include "app/main_form.h"
#include "flash/chart.h"
#include "flash/csv_export.h"
#include "flash/file_copy.h"

namespace velmar {

void TMainForm::Button1Click() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  printer.setDocName(windowTitle());
  if (!prompts_.choosePrinter(printer)) return;
  const QString date = QLocale().toString(QDate::currentDate(), QLocale::LongFormat);
  const QString pdfFile = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
  if (pdfFile.isEmpty()) {
    if (!printChart(printer, chartImage(), windowTitle(), date))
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
    writer.setTitle(windowTitle());
    rendered = printChart(writer, chartImage(), windowTitle(), date);
  }
  const auto error = rendered ? writeFileAtomically(pdfFile, pdf.data().constData(), pdf.data().size())
                              : std::optional<QString>(QStringLiteral("Das PDF konnte nicht erzeugt werden"));
  if (error) warnFileFailed(QStringLiteral("Drucken"), pdfFile, QStringLiteral("geschrieben"), *error);
}

void TMainForm::addChartMenu() {
  Image1->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* savePng = new QAction(QStringLiteral("Diagramm als PNG speichern…"), Image1);
  auto* exportCsv = new QAction(QStringLiteral("Daten als CSV exportieren…"), Image1);
  connect(savePng, &QAction::triggered, this, &TMainForm::SaveChartPng);
  connect(exportCsv, &QAction::triggered, this, &TMainForm::ExportCsv);
  Image1->addActions({savePng, exportCsv});
}

std::optional<QString> TMainForm::chooseExportFile(const QString& filter, const QString& suffix) {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The data files' save dialog is not built just to ask where it points:
  // until it has been used, that is the working directory.
  dialog.setDirectory(saveDialog_ ? saveDialog_->directory().path() : workingDirectory());
  dialog.setNameFilter(filter);
  dialog.setDefaultSuffix(suffix);
  const auto chosen = prompts_.chooseFile(dialog);
  if (!chosen) return std::nullopt;
  return QFileInfo(*chosen).absoluteFilePath();
}

void TMainForm::SaveChartPng() {
  const auto target = chooseExportFile(QStringLiteral("PNG-Bild (*.png)"), QStringLiteral("png"));
  if (!target) return;
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  std::optional<QString> error;
  if (!chartImage().save(&png, "PNG"))
    error = QStringLiteral("Das Bild konnte nicht erzeugt werden");
  else
    error = writeFileAtomically(*target, png.data().constData(), png.data().size());
  if (error) warnFileFailed(QStringLiteral("Diagramm speichern"), *target, QStringLiteral("gespeichert"), *error);
}

void TMainForm::ExportCsv() {
  const auto target = chooseExportFile(QStringLiteral("CSV-Datei (*.csv)"), QStringLiteral("csv"));
  if (!target) return;
  QFile flash(workingFilePath());
  if (!flash.open(QIODevice::ReadOnly)) {
    warnFileFailed(QStringLiteral("Daten exportieren"), workingFilePath(), QStringLiteral("gelesen"),
                   flash.errorString());
    return;
  }
  if (const auto error = writeAtomically(*target, [&](QIODevice& out) { return writeSamplesCsv(flash, out); }))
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
  return QStringLiteral("Offset: %1\nWert: %2\nZeit: %3")
      .arg(sample.offset)
      .arg(sample.value)
      .arg(stamp ? stamp->label() : QStringLiteral("–"));
}

}  // namespace velmar
