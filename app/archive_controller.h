#pragma once
// The archive as a history: the window "Archiv" with its table of kept
// read-outs, the long view ("Verlauf") of several as one recording, their
// comparison ("Vergleichen"), and the table as CSV.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/background_work.h"
#include "app/user_prompts.h"
#include "view/recording_window.h"

namespace velmar {

class AppSettings;
class FilesController;
namespace view {
class ArchiveWindow;
}

class ArchiveController : public QObject {
  Q_OBJECT
 public:
  ArchiveController(AppSettings& settings, UserPrompts& prompts, FileWork& fileWork, FilesController& files,
                    QWidget* window);

  // "Archiv…": the table of the archive folder, read anew.
  void openArchiveWindow();
  // "Verlauf": the read-outs at `paths` as one recording on one time axis.
  void openLongView(const QStringList& paths);
  // "Vergleichen": the read-outs laid over each other.
  void openComparison(const QStringList& paths);

 signals:
  // A read-out chosen to load, as "DateiLaden" would.
  void loadRequested(const QString& path);
  // "Messgröße…" in the long view.
  void quantityRequested();

 private:
  QString longViewBaseName() const;

  AppSettings& settings_;
  UserPrompts& prompts_;
  FileWork& fileWork_;
  FilesController& files_;
  QWidget* window_;
  view::ArchiveWindow* archiveWindow_ = nullptr;
  view::RecordingWindow* longViewWindow_ = nullptr;  // read-outs of the archive as one
};

}  // namespace velmar
