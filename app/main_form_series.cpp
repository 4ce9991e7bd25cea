// The series of measurements: the window "Messreihe", opened from the
// context menu of the logger group and of the chart. The monitor runs it;
// the window shows its points and tells crossings on the desktop.

#include <QAction>
#include <QFile>
#include <QGroupBox>

#include "app/desktop_notice.h"
#include "app/main_form.h"
#include "core/alarm_command.h"
#include "core/ini_file.h"

namespace velmar {

namespace {

class CrossingNotices : public MonitorSink {
 public:
  void takePoint(const MonitorPoint&) override {}
  void takeCrossing(const LimitCrossing& crossing, const Quantity& quantity) override {
    sendDesktopNotice(QStringLiteral("Velmar Messreihe"), crossingText(quantity, crossing));
  }
};

}  // namespace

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
    seriesWindow_ = new view::SeriesWindow(monitor_.data(), this);
    seriesWindow_->setQuantity(quantity_);
    connect(seriesWindow_, &view::SeriesWindow::startRequested, this, &TMainForm::startSeries);
    connect(seriesWindow_, &view::SeriesWindow::stopRequested, this, &TMainForm::stopSeries);
    monitor_.addSink(seriesWindow_);
    crossingNotices_ = std::make_unique<CrossingNotices>();
    monitor_.addSink(crossingNotices_.get());
    connect(&monitor_, &SeriesMonitor::fileChanged, this, [this](const QString& shown) {
      seriesWindow_->setFileName(shown);
      seriesFileWarned_ = false;
    });
    connect(&monitor_, &SeriesMonitor::fileUnavailable, this, [this](const QString& path, const QString& why) {
      // The series runs in the window only.
      warnFileFailed(QStringLiteral("Messreihe"), path, QStringLiteral("geschrieben"), why);
    });
    connect(&monitor_, &SeriesMonitor::fileStateChanged, this,
            [this](SeriesFileWriter::Change change, const QString& state) {
              // A line that cannot be written is missing from the file, and the
              // next point tries again: the file line says how it goes.
              seriesWindow_->setFileState(state);
              if (change == SeriesFileWriter::Change::Failed && !std::exchange(seriesFileWarned_, true))
                prompts_.warning(
                    QStringLiteral("Messreihe"),
                    QStringLiteral("%1: %2. Die Messreihe läuft weiter; das Fenster Messreihe zeigt, wie es steht.")
                        .arg(monitor_.fileShown(), state));
            });
    connect(&monitor_, &SeriesMonitor::alarmFailed, this,
            [this](const QString& why) { prompts_.warning(QStringLiteral("Alarm"), why); });
    connect(&monitor_, &SeriesMonitor::alarmSkipped, seriesWindow_, &view::SeriesWindow::setAlarmNote);
  }
  seriesWindow_->show();
  seriesWindow_->raise();
  seriesWindow_->activateWindow();
}

void TMainForm::startSeries(int intervalMs) {
  seriesFileWarned_ = false;
  seriesWindow_->setAlarmNote({});
  const AlarmCommandLine command = readAlarmCommand(IniFile(settingsPath()));
  if (command.error) prompts_.warning(QStringLiteral("Alarm"), *command.error);
  // A new file in the working folder each time.
  monitor_.start(intervalMs, {quantity_, limitRule_, command.command},
                 {SeriesFileTarget::Kind::NewInFolder, QFile::encodeName(workingDirectory())});
  seriesWindow_->setRunning(true, monitor_.fileShown());
}

// Messgröße… while a series runs: the next point is judged by the new
// limits, delay and dead band; the program stays the one read at the start.
void TMainForm::changeSeriesSettings() {
  if (!monitor_.running()) return;
  monitor_.change({quantity_, limitRule_, monitor_.settings().alarmCommand});
}

void TMainForm::stopSeries() {
  monitor_.stop();
  if (seriesWindow_) seriesWindow_->setRunning(false);
}

}  // namespace velmar
