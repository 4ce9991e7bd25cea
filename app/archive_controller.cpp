/*
 * Opens and feeds the archive's windows: the table of the archive folder, one long view that joins
 * several read-outs into a single recording, and comparison windows that lay read-outs over each
 * other. The archive and long-view windows are created on first use and then reused; a comparison
 * window is new each time. Files for the long view or a comparison are read through FileWork,
 * which moves large work off the window's thread and reports whether the user cancelled. Outcomes
 * are told through UserPrompts, and a change of quantity in AppSettings rejudges the open long
 * view.
 */
#include "app/archive_controller.h"

#include <QFileInfo>

#include <new>

#include "app/app_settings.h"
#include "app/bring_to_front.h"
#include "app/files_controller.h"
#include "core/archive.h"
#include "core/file_copy.h"
#include "core/time_text.h"
#include "flash/long_view.h"
#include "view/archive_window.h"
#include "view/compare_chart.h"

namespace velmar {

namespace {

// The total decides where the work runs. Files of 3 MiB and 2 MiB give 5 MiB, above
// BackgroundFromBytes' 4 MiB, so they are read off the window's thread with a dialog; 1 MiB alone
// runs inline.
qint64 sizeOf(const QStringList& paths) {
  qint64 size = 0;
  for (const QString& path : paths) size += QFileInfo(path).size();
  return size;
}

// How a read-out is named in a legend or a caption: by its read-out time where its name tells it.
QString readOutName(const QString& path) {
  // A name that carries no read-out time falls back to the bare file name.
  const auto time = timeInFileName(path);
  return time ? dateTimeMinuteText(*time) : QFileInfo(path).fileName();
}

}  // namespace

ArchiveController::ArchiveController(AppSettings& settings, UserPrompts& prompts, FileWork& fileWork,
                                     FilesController& files, QWidget* window)
    : settings_(settings), prompts_(prompts), fileWork_(fileWork), files_(files), window_(window) {
  // Parts without a record of their own are judged by today's quantity, also when it changes.
  connect(&settings_, &AppSettings::quantityChanged, this, [this] {
    // Before the long view is first opened there is nothing to rejudge.
    if (!longViewWindow_) return;
    view::Recording longView = longViewWindow_->recording();
    view::judgeByParts(longView, settings_.quantity());
    longViewWindow_->setRecording(std::move(longView));
  });
}

void ArchiveController::openArchiveWindow() {
  const auto& folder = settings_.archiveFolder();
  // Archiving is off when the settings name no folder; no window is created then.
  if (!folder) {
    prompts_.warning(QStringLiteral("Archiv"), QStringLiteral("Die Archivierung ist aus ([Archiv] ordner= ist leer)."));
    return;
  }
  // Created once with the main window as parent; later calls reuse it, so these connections are
  // made only once.
  if (!archiveWindow_) {
    archiveWindow_ = new view::ArchiveWindow(*folder, window_);
    connect(archiveWindow_, &view::ArchiveWindow::loadRequested, this, &ArchiveController::loadRequested);
    connect(archiveWindow_, &view::ArchiveWindow::longViewRequested, this, &ArchiveController::openLongView);
    connect(archiveWindow_, &view::ArchiveWindow::compareRequested, this, &ArchiveController::openComparison);
    connect(archiveWindow_, &view::ArchiveWindow::csvRequested, this, [this] {
      // The default name carries the current time. A cancelled file dialog writes nothing, and a
      // failed write is told with its reason.
      const auto target =
          files_.chooseExportFile(QStringLiteral("CSV-Datei (*.csv)"), QStringLiteral("csv"),
                                  QStringLiteral("Archiv_") + fileNameTimeText(QDateTime::currentDateTime()));
      if (!target) return;
      const QByteArray csv = archiveWindow_->csv();
      if (const auto error = writeFileAtomically(*target, csv.constData(), csv.size()))
        warnFileFailed(prompts_, QStringLiteral("Archiv"), *target, QStringLiteral("geschrieben"), *error);
    });
  }
  archiveWindow_->refresh(settings_.quantity());  // read-outs kept since it was last open are there too
  bringToFront(*archiveWindow_);
}

void ArchiveController::openLongView(const QStringList& paths) {
  if (paths.isEmpty()) return;
  const std::optional<Quantity> today = settings_.quantity();  // read here: the work runs on another thread
  std::optional<LongView> joined;
  // Set inside the work so that bad_alloc never leaves it. Both this flag and a result that stays
  // empty are told as a lack of memory.
  bool outOfMemory = false;
  const bool cancelled =
      fileWork_.run(QStringLiteral("Der Verlauf wird gelesen…"), sizeOf(paths), [&](const ProgressReport& progress) {
        try {
          std::vector<ReadOutFile> files;
          for (const QString& path : paths) files.push_back(readOutFile(path, today));
          joined = joinReadOuts(std::move(files), progress);
        } catch (const std::bad_alloc&) {
          outOfMemory = true;
        }
      });
  if (cancelled) return;  // part of the read-outs would look like all of them
  if (outOfMemory || !joined) {
    prompts_.warning(QStringLiteral("Verlauf"),
                     QStringLiteral("Für diese Auslesungen reicht der freie Speicher nicht."));
    return;
  }
  if (!joined->problems.isEmpty())
    prompts_.warning(QStringLiteral("Verlauf"),
                     QStringLiteral("Nicht im Verlauf, weil nicht lesbar:\n%1").arg(joined->problems.join(u'\n')));
  // Clashing read-outs stay out of the long view but are offered for comparison, which lays them
  // over each other.
  if (!joined->clashes.empty()) {
    // Two loggers, or a wrong clock: on one axis their times would run back.
    QStringList lines, involved;
    for (const TimeClash& clash : joined->clashes) {
      lines << QStringLiteral("%1 – überschneidet %2")
                   .arg(QFileInfo(clash.path).fileName(), QFileInfo(clash.with).fileName());
      involved << clash.path << clash.with;
    }
    QStringList compared;  // in the order chosen
    // For example, with a, b and c chosen and c clashing with a, involved is c, a and compared
    // becomes a, c: the chosen order, each path once.
    for (const QString& path : paths)
      if (involved.contains(path) && !compared.contains(path)) compared << path;
    prompts_.offer(QStringLiteral("Verlauf"),
                   QStringLiteral("Nicht im Verlauf, weil ihre Zeit die der Auslesungen darin überschneidet, ohne "
                                  "deren Werte fortzusetzen (ein zweiter Logger oder eine falsch gehende Uhr):\n%1")
                       .arg(lines.join(u'\n')),
                   QStringLiteral("Vergleichen"), [this, compared] { openComparison(compared); });
  }
  if (joined->parts.empty()) {  // nothing that could be read holds a sample
    // When every file failed to read, the warning above already said so. This one is shown only
    // when the files could be read but held no samples.
    if (joined->problems.isEmpty())
      prompts_.warning(QStringLiteral("Verlauf"),
                       QStringLiteral("Die gewählten Auslesungen enthalten keine Messwerte."));
    return;
  }
  // The recording takes the joined times and parts by move; joined is not used after this.
  view::Recording recording;
  recording.index = joined->index;
  recording.times = std::move(joined->times);
  recording.parts = std::move(joined->parts);
  view::judgeByParts(recording, settings_.quantity());  // each part by the limits it was read out under
  recording.readOutTimeKnown = true;                    // each part by its own
  recording.datedBy = QStringLiteral("jede Auslesung nach ihrer Auslesezeit");
  recording.logger = settings_.loggerName();
  recording.name = QStringLiteral("Verlauf %1 bis %2")
                       .arg(readOutName(recording.parts.front().path), readOutName(recording.parts.back().path));
  if (!longViewWindow_) {
    // Created once. Its print, CSV and PNG actions read the window's recording when triggered, so
    // they follow later setRecording calls.
    longViewWindow_ = new view::RecordingWindow(window_);
    longViewWindow_->setObjectName(QStringLiteral("Verlauf"));
    connect(longViewWindow_, &view::RecordingWindow::printRequested, this, [this] {
      files_.printReport(longViewWindow_->recording(), longViewWindow_->plot()->range(), longViewBaseName());
    });
    connect(longViewWindow_, &view::RecordingWindow::csvRequested, this,
            [this] { files_.exportCsv(longViewWindow_->recording(), longViewBaseName()); });
    connect(longViewWindow_, &view::RecordingWindow::savePngRequested, this,
            [this] { files_.savePngAs(longViewWindow_->plot()->grab().toImage(), longViewBaseName()); });
    connect(longViewWindow_, &view::RecordingWindow::quantityRequested, this, &ArchiveController::quantityRequested);
  }
  longViewWindow_->setWindowTitle(QStringLiteral("Verlauf – %1 Auslesungen").arg(recording.parts.size()));
  longViewWindow_->setRecording(std::move(recording));
  bringToFront(*longViewWindow_);
}

// Reached only from the long view's own actions, so longViewWindow_ exists here. With parts read
// out on two days the name is Verlauf_<first day>_bis_<last day>; with no parts it is plain
// Verlauf.
QString ArchiveController::longViewBaseName() const {
  const auto& parts = longViewWindow_->recording().parts;
  const auto day = [](const LongViewPart& part) { return fileNameDayText(fromWallSeconds(part.readOut).date()); };
  return parts.empty() ? QStringLiteral("Verlauf")
                       : QStringLiteral("Verlauf_%1_bis_%2").arg(day(parts.front()), day(parts.back()));
}

void ArchiveController::openComparison(const QStringList& paths) {
  if (paths.isEmpty()) return;
  std::vector<view::CompareWindow::ReadOut> readOuts;
  QStringList unreadable;
  bool outOfMemory = false;
  const qint64 total = sizeOf(paths);
  const std::optional<Quantity> today = settings_.quantity();  // read here: the work runs on another thread
  const bool cancelled =
      fileWork_.run(QStringLiteral("Die Auslesungen werden gelesen…"), total, [&](const ProgressReport& progress) {
        try {
          qint64 done = 0;
          // Oldest first, so that the colours follow the weeks.
          for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
            auto read = RecordingIndex::ofFile(*path);
            done += QFileInfo(*path).size();
            // A file counts as done before it is read, so the dialog advances even for unreadable
            // files. False means the user cancelled: the loop ends, and what was gathered is
            // dropped once cancelled comes back.
            if (!progress(done, total)) return;
            // An unreadable file is listed and skipped; the others are still compared.
            if (!read) {
              unreadable << *path;
              continue;
            }
            auto index = std::make_shared<const RecordingIndex>(std::move(*read));
            const ReadOutFile file = readOutFile(*path, today);
            RecordingTimes times(index, toWallSeconds(file.readOut));
            readOuts.push_back({readOutName(*path), std::move(index), std::move(times), file.quantity});
          }
        } catch (const std::bad_alloc&) {
          outOfMemory = true;
        }
      });
  if (cancelled) return;
  if (outOfMemory) {
    prompts_.warning(QStringLiteral("Vergleichen"),
                     QStringLiteral("Für diese Auslesungen reicht der freie Speicher nicht."));
    return;
  }
  if (!unreadable.isEmpty())
    prompts_.warning(QStringLiteral("Vergleichen"), QStringLiteral("Nicht lesbar:\n%1").arg(unreadable.join(u'\n')));
  // A new window on each call, not kept by the controller, showing whatever files could be read.
  auto* compare = new view::CompareWindow(std::move(readOuts), settings_.quantity(), window_);
  compare->show();
}

}  // namespace velmar
