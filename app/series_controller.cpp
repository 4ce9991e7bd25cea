/*
 * Wires a SeriesMonitor that runs on the logger link to the sinks that take its output. The
 * publishers are a sink from construction on; the window "Messreihe" and the desktop crossing
 * notices become sinks only when the window is first opened. start is connected only from that
 * window's startRequested, and it calls into seriesWindow_ without a check, so the window must
 * exist before a series starts. Quantity changes reach a running series through changeSettings,
 * and a new logger name reconfigures the publishers from the settings file. Warnings go through
 * the user prompts, and a failed file write opens a box only once per start or file change.
 */
#include "app/series_controller.h"

#include <QFile>

#include "app/app_settings.h"
#include "app/bring_to_front.h"
#include "app/desktop_notice.h"
#include "core/alarm_command.h"
#include "core/ini_file.h"

namespace velmar {

namespace {

class CrossingNotices : public MonitorSink {
 public:
  // Points are ignored; only crossings reach this sink.
  void takePoint(const MonitorPoint&) override {}
  void takeCrossing(const LimitCrossing& crossing, const Quantity& quantity) override {
    sendDesktopNotice(QStringLiteral("Velmar Messreihe"), crossingText(quantity, crossing));
  }
};

}  // namespace

SeriesController::SeriesController(LoggerLink& link, AppSettings& settings, UserPrompts& prompts, QWidget* window)
    : settings_(settings), prompts_(prompts), window_(window), monitor_(link) {
  connect(&publishers_, &Publishers::problem, this,
          [this](const QString& text) { prompts_.warning(QStringLiteral("Veröffentlichen"), text); });
  // Added here rather than with the window, so points are published even if "Messreihe" was never
  // opened.
  monitor_.addSink(&publishers_);
  connect(&settings_, &AppSettings::quantityChanged, this, [this] {
    // changeSettings returns at once when no series runs; the window, if it exists, is relabelled
    // either way.
    changeSettings();
    if (seriesWindow_) seriesWindow_->setQuantity(settings_.quantity());
  });
  // The name is in every topic and label.
  connect(&settings_, &AppSettings::loggerNameChanged, this,
          [this] { configurePublishers(IniFile(settings_.settingsPath())); });
}

void SeriesController::configurePublishers(const IniFile& settings) {
  publishers_.configure(settings, settings_.loggerName(), settings_.workingDirectory());
}

void SeriesController::openSeriesWindow() {
  // Built on the first call only; later calls just raise it. Because the crossing notices are
  // added here, no desktop notice appears before the window was first opened.
  if (!seriesWindow_) {
    seriesWindow_ = new view::SeriesWindow(monitor_.data(), window_);
    seriesWindow_->setQuantity(settings_.quantity());
    connect(seriesWindow_, &view::SeriesWindow::startRequested, this, &SeriesController::start);
    connect(seriesWindow_, &view::SeriesWindow::stopRequested, this, &SeriesController::stop);
    monitor_.addSink(seriesWindow_);
    crossingNotices_ = std::make_unique<CrossingNotices>();
    monitor_.addSink(crossingNotices_.get());
    connect(&monitor_, &SeriesMonitor::fileChanged, this, [this](const QString& shown) {
      seriesWindow_->setFileName(shown);
      // A new file starts with a clear flag, so its first write failure gets a box again.
      fileWarned_ = false;
    });
    connect(&monitor_, &SeriesMonitor::fileUnavailable, this, [this](const QString& path, const QString& why) {
      warnFileFailed(prompts_, QStringLiteral("Messreihe"), path, QStringLiteral("geschrieben"), why);
    });
    connect(&monitor_, &SeriesMonitor::fileStateChanged, this,
            [this](SeriesFileWriter::Change change, const QString& state) {
              // A line that cannot be written is missing from the file, and the
              // next point tries again: the file line says how it goes.
              seriesWindow_->setFileState(state);
              // std::exchange sets fileWarned_ and returns its old value, so only the first Failed
              // change since the start or last file change opens a box; later ones only update the
              // window's file line.
              if (change == SeriesFileWriter::Change::Failed && !std::exchange(fileWarned_, true))
                prompts_.warning(
                    QStringLiteral("Messreihe"),
                    QStringLiteral("%1: %2. Die Messreihe läuft weiter; das Fenster Messreihe zeigt, wie es steht.")
                        .arg(monitor_.fileShown(), state));
            });
    connect(&monitor_, &SeriesMonitor::alarmFailed, this,
            [this](const QString& why) { prompts_.warning(QStringLiteral("Alarm"), why); });
    // A skipped alarm becomes a note in the window, not a box; start clears the note again.
    connect(&monitor_, &SeriesMonitor::alarmSkipped, seriesWindow_, &view::SeriesWindow::setAlarmNote);
  }
  bringToFront(*seriesWindow_);
}

void SeriesController::start(int intervalMs) {
  fileWarned_ = false;
  seriesWindow_->setAlarmNote({});
  // The alarm program is read fresh from the settings file at each start; an error is reported,
  // but the series still starts.
  const AlarmCommandLine command = readAlarmCommand(IniFile(settings_.settingsPath()));
  if (command.error) prompts_.warning(QStringLiteral("Alarm"), *command.error);
  // A new file in the working folder each time.
  monitor_.start(intervalMs, {settings_.quantity(), settings_.limitRule(), command.command},
                 {SeriesFileTarget::Kind::NewInFolder, QFile::encodeName(settings_.workingDirectory())});
  seriesWindow_->setRunning(true, monitor_.fileShown());
}

void SeriesController::changeSettings() {
  if (!monitor_.running()) return;
  // The alarm command is taken from the monitor's current settings, so only the quantity and limit
  // rule change mid-series.
  monitor_.change({settings_.quantity(), settings_.limitRule(), monitor_.settings().alarmCommand});
}

void SeriesController::stop() {
  monitor_.stop();
  if (seriesWindow_) seriesWindow_->setRunning(false);
}

void SeriesController::finish() {
  // The monitor stops first, so its closing output can still reach the publishers before they
  // finish.
  monitor_.stop();
  publishers_.finish();
}

}  // namespace velmar
