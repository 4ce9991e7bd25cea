#pragma once
// The series of measurements in the window: the monitor that runs it (its
// file, limits and alarm program), the window "Messreihe" that shows its
// points, the desktop notice at each crossing, and the publishers
// ([MQTT], [Prometheus]) that the series, the read-outs and the logger's
// clock go to.

#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>

#include "app/user_prompts.h"
#include "link/logger_link.h"
#include "monitor/publishers.h"
#include "monitor/series_monitor.h"
#include "view/series_window.h"

namespace velmar {

class AppSettings;
class IniFile;

class SeriesController : public QObject {
  Q_OBJECT
 public:
  SeriesController(LoggerLink& link, AppSettings& settings, UserPrompts& prompts, QWidget* window);

  // The publishers as velmar.ini asks for them: at start, and after the logger's name changed.
  void configurePublishers(const IniFile& settings);
  Publishers& publishers() { return publishers_; }

  // "Messreihe…"
  void openSeriesWindow();
  bool running() const { return monitor_.running(); }
  // "Datenverkehr Stoppen" and the window's Stopp; the series' closing record.
  void stop();
  // On the way out: the series ends and what the broker still holds queued goes out.
  void finish();

 private:
  void start(int intervalMs);
  // After Messgröße…: the next point is judged by the new limits, delay and
  // dead band; the program stays the one read at the start.
  void changeSettings();

  AppSettings& settings_;
  UserPrompts& prompts_;
  QWidget* window_;
  Publishers publishers_;
  SeriesMonitor monitor_;
  view::SeriesWindow* seriesWindow_ = nullptr;
  std::unique_ptr<MonitorSink> crossingNotices_;  // on the desktop
  bool fileWarned_ = false;                       // the first write error of a series comes in a box too
};

}  // namespace velmar
