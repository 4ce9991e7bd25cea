#pragma once
// The working file and the files made from it: "DateiLaden" and
// "DateiSpeichern" (protocol-data files, copied whole, off the window's
// thread when large), the printed report, the chart as a picture and the
// samples as CSV, each written whole or not at all.

#include <QFileDialog>
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#include <optional>

#include "app/background_work.h"
#include "app/user_prompts.h"
#include "view/recording.h"
#include "view/recording_chart.h"

namespace velmar {

class AppSettings;
class ReadOutController;

class FilesController : public QObject {
  Q_OBJECT
 public:
  // `window`'s caption names the file shown; it is the dialogs' parent.
  FilesController(AppSettings& settings, UserPrompts& prompts, FileWork& fileWork, ReadOutController& readOut,
                  QWidget* window);

  // The protocol-data files' dialogs, built when first needed (building
  // them costs more than the rest of start-up together), in the working
  // directory.
  QFileDialog& OpenDialog1();
  QFileDialog& SaveDialog1();

  // "DateiLaden": a file chosen, and loaded.
  void chooseAndLoad();
  // A file loaded into the working file and shown; a load that fails
  // changes nothing, so the window never names a file it is not showing.
  void load(const QString& path);
  // "DateiSpeichern": the working file copied to a file chosen.
  void chooseAndSave();

  // "Drucken": a report of the recording shown, over `range` of its samples.
  void printShown(const view::ChartRange& range);
  // A report of any recording, offered as `baseName`.pdf in the working directory.
  void printReport(const view::Recording& recording, const view::ChartRange& range, const QString& baseName);
  // A picture saved where the user chooses, offered as `baseName` (empty: the recording shown's).
  void savePngAs(const QImage& image, const QString& baseName = {});
  // The samples of the recording shown, and of any recording.
  void exportShownCsv();
  void exportCsv(const view::Recording& recording, const QString& baseName);
  // A file to export to, offered as `baseName` (empty: the recording's) in the working directory.
  std::optional<QString> chooseExportFile(const QString& filter, const QString& suffix, const QString& baseName = {});

 private:
  QFileDialog* makeDataFileDialog(QFileDialog::AcceptMode mode);
  // The whole-file copy of a load or a save. True when it is complete; a
  // failure is told (naming the file that failed), a cancelled copy is not.
  bool copyWithProgress(const QString& title, const QString& source, const QString& target, const QString& sourceFailed,
                        const QString& targetFailed);

  AppSettings& settings_;
  UserPrompts& prompts_;
  FileWork& fileWork_;
  ReadOutController& readOut_;
  QWidget* window_;
  QFileDialog* openDialog_ = nullptr;
  QFileDialog* saveDialog_ = nullptr;
};

}  // namespace velmar
