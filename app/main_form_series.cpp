// The series of measurements: the window "Messreihe", opened from the
// context menu of the logger group and of the chart, and the file each
// point is appended to as it comes.

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>

#include "app/desktop_notice.h"
#include "app/main_form.h"
#include "core/free_name.h"
#include "core/ini_file.h"
#include "core/series_file.h"

namespace velmar {

void TMainForm::addSeriesMenu() {
  // Its labels pass their right-clicks on to the group.
  auto* group = findChild<QGroupBox*>(QStringLiteral("GroupBox2"));
  group->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* series = new QAction(QStringLiteral("Messreihe…"), group);
  connect(series, &QAction::triggered, this, &TMainForm::openSeriesWindow);
  group->addAction(series);
}

void TMainForm::openSeriesWindow() {
  if (!seriesWindow_) {
    seriesWindow_ = new view::SeriesWindow(this);
    seriesWindow_->setQuantity(quantity_);
    connect(seriesWindow_, &view::SeriesWindow::startRequested, this, &TMainForm::startSeries);
    connect(seriesWindow_, &view::SeriesWindow::stopRequested, this, &TMainForm::stopSeries);
    connect(&series_, &MeasurementSeries::point, this, &TMainForm::takeSeriesPoint);
  }
  seriesWindow_->show();
  seriesWindow_->raise();
  seriesWindow_->activateWindow();
}

void TMainForm::startSeries(int intervalMs) {
  seriesQuantity_ = quantity_;
  seriesFile_.reset();
  seriesFileWarned_ = false;
  claimSeriesFile();
  // Crossings of the limits are told on the desktop and run [Alarm] befehl=.
  // A series without limits gets its program too: limits set while it runs
  // count from the next point.
  limitWatch_ = LimitWatch(seriesQuantity_, limitRule_);
  delete alarm_;
  seriesWindow_->setAlarmNote({});
  const AlarmCommandLine command = readAlarmCommand(IniFile(settingsPath()));
  if (command.error) prompts_.warning(QStringLiteral("Alarm"), *command.error);
  alarm_ = new AlarmCommand(command.command, seriesQuantity_.value_or(Quantity{}), this);
  connect(alarm_, &AlarmCommand::failed, this,
          [this](const QString& why) { prompts_.warning(QStringLiteral("Alarm"), why); });
  connect(alarm_, &AlarmCommand::skipped, this, [this](const QString& what) {
    if (seriesWindow_) seriesWindow_->setAlarmNote(what);
  });
  seriesWindow_->setRunning(true, seriesFileShown());
  series_.start(intervalMs);
}

// A new file each time, even for a second start within the same second,
// claimed so that no other series takes it meanwhile.
void TMainForm::claimSeriesFile() {
  const ClaimedName claimed =
      claimFreeName(QFile::encodeName(inWorkingDirectory(seriesFileName(QDateTime::currentDateTime()))));
  if (!claimed.error || !QFileInfo::exists(QFile::decodeName(claimed.path))) {
    // A name that could not be claimed (a full or read-only folder) is
    // tried again at each point, like a file that stops taking lines.
    seriesFile_.emplace(claimed.path, seriesQuantity_);
  } else {
    // Every numbered name is another series' file: the series runs in the window only.
    warnFileFailed(QStringLiteral("Messreihe"), QFile::decodeName(claimed.path), QStringLiteral("geschrieben"),
                   *claimed.error);
  }
}

QString TMainForm::seriesFileShown() const {
  return seriesFile_ ? QDir::toNativeSeparators(QFile::decodeName(seriesFile_->path())) : QStringLiteral("keine");
}

// Messgröße… while a series runs: the next point is judged by the new
// limits, delay and dead band, and an excursion under way goes on while the
// value stays outside. Values of another unit or scale would not fit the
// file's column: they go on in a new file, as at a start.
void TMainForm::changeSeriesSettings() {
  if (!series_.running()) return;
  const bool newFile = !sameSeriesColumns(seriesQuantity_, quantity_);
  seriesQuantity_ = quantity_;
  if (newFile) {
    forgetEmptySeriesFile();
    seriesFileWarned_ = false;
    claimSeriesFile();
    if (seriesWindow_) seriesWindow_->setFileName(seriesFileShown());
  }
  limitWatch_.change(seriesQuantity_, limitRule_);
  if (alarm_) alarm_->setQuantity(seriesQuantity_.value_or(Quantity{}));
}

// The series file, claimed at the start, stays only once a point is in it;
// the name is let go either way, so no later stop touches a file of that
// name another series has claimed since.
void TMainForm::forgetEmptySeriesFile() {
  if (seriesFile_) {
    const QString path = QFile::decodeName(seriesFile_->path());
    if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0) QFile::remove(path);
  }
  seriesFile_.reset();
}

void TMainForm::stopSeries() {
  series_.stop();
  forgetEmptySeriesFile();
  if (seriesWindow_) seriesWindow_->setRunning(false);
}

void TMainForm::takeSeriesPoint(const SeriesPoint& point) {
  if (seriesFile_) {
    // A line that cannot be written is missing from the file, and the next
    // point tries again: the file line says how it goes.
    const auto change = seriesFile_->append(seriesLine(point.time, point.value, seriesQuantity_), point.time);
    if (change != SeriesFileWriter::Change::None && seriesWindow_)
      seriesWindow_->setFileState(seriesFile_->stateText());
    if (change == SeriesFileWriter::Change::Failed && !std::exchange(seriesFileWarned_, true))
      prompts_.warning(QStringLiteral("Messreihe"),
                       QStringLiteral("%1: %2. Die Messreihe läuft weiter; das Fenster Messreihe zeigt, wie es steht.")
                           .arg(seriesFileShown(), seriesFile_->stateText()));
  }
  if (seriesWindow_) seriesWindow_->addPoint(point);
  if (const auto crossing = limitWatch_.take(point.time, point.value)) {
    sendDesktopNotice(QStringLiteral("Velmar Messreihe"), crossingText(*seriesQuantity_, *crossing));
    if (alarm_) alarm_->run(*crossing);
  }
}

}  // namespace velmar
