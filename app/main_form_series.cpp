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
  // A new file each time, even for a second start within the same second,
  // claimed so that no other series takes it meanwhile.
  const ClaimedName claimed =
      claimFreeName(QFile::encodeName(inWorkingDirectory(seriesFileName(QDateTime::currentDateTime()))));
  seriesFile_ = QFile::decodeName(claimed.path);
  if (claimed.error) {
    // Told once; the series runs in the window all the same.
    warnFileFailed(QStringLiteral("Messreihe"), seriesFile_, QStringLiteral("geschrieben"), *claimed.error);
    seriesFile_.clear();
  }
  seriesQuantity_ = quantity_;
  // Crossings of the limits are told on the desktop and run [Alarm] befehl=.
  limitWatch_ = LimitWatch(seriesQuantity_);
  delete alarm_;
  alarm_ = nullptr;
  if (seriesQuantity_) {
    alarm_ = new AlarmCommand(readAlarmCommand(IniFile(settingsPath())), *seriesQuantity_, this);
    connect(alarm_, &AlarmCommand::failed, this,
            [this](const QString& why) { prompts_.warning(QStringLiteral("Alarm"), why); });
  }
  seriesWindow_->setRunning(true, QDir::toNativeSeparators(seriesFile_));
  series_.start(intervalMs);
}

// The series file, claimed at the start, stays only once a point is in it;
// the name is let go either way, so no later stop touches a file of that
// name another series has claimed since.
void TMainForm::forgetEmptySeriesFile() {
  if (!seriesFile_.isEmpty() && QFileInfo(seriesFile_).size() == 0) QFile::remove(seriesFile_);
  seriesFile_.clear();
}

void TMainForm::stopSeries() {
  series_.stop();
  forgetEmptySeriesFile();
  if (seriesWindow_) seriesWindow_->setRunning(false);
}

void TMainForm::takeSeriesPoint(const SeriesPoint& point) {
  if (!seriesFile_.isEmpty()) {
    const QByteArray line = seriesLine(point.time, point.value, seriesQuantity_);
    if (const auto error = appendSeriesLine(QFile::encodeName(seriesFile_), line, seriesQuantity_)) {
      // Told once; the series goes on in the window.
      warnFileFailed(QStringLiteral("Messreihe"), seriesFile_, QStringLiteral("geschrieben"), *error);
      forgetEmptySeriesFile();
    }
  }
  if (seriesWindow_) seriesWindow_->addPoint(point);
  if (const auto crossing = limitWatch_.take(point.time, point.value)) {
    sendDesktopNotice(QStringLiteral("Velmar Messreihe"), crossingText(*seriesQuantity_, *crossing));
    if (alarm_) alarm_->run(*crossing);
  }
}

}  // namespace velmar
