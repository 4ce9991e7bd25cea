#pragma once
// The window "Messreihe": a running chart of the logger's value against the
// PC's time, its current value large, minimum, maximum and mean of what is
// shown, and the file the series is recorded to. It asks for Start and Stopp
// by its signals; the monitor runs the series and keeps the points, and the
// window, one of its sinks, shows them as they come.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <optional>

#include "core/quantity.h"
#include "monitor/monitor_sink.h"
#include "monitor/series_data.h"
#include "view/series_chart.h"

namespace velmar::view {

class SeriesPlot : public QWidget {
 public:
  explicit SeriesPlot(QWidget* parent = nullptr) : QWidget(parent) {}
  void setSeries(std::span<const SeriesSample> samples, qint64 fromMs, qint64 toMs,
                 const std::optional<Quantity>& quantity, const ValueSpan& axis);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::span<const SeriesSample> samples_;
  qint64 fromMs_ = 0, toMs_ = 0;
  std::optional<Quantity> quantity_;
  ValueSpan axis_;
};

class SeriesWindow : public QWidget, public MonitorSink {
  Q_OBJECT

 public:
  // `data`: the series' points, which the monitor keeps.
  explicit SeriesWindow(const SeriesData& data, QWidget* parent = nullptr);

  static constexpr std::array<int, 6> IntervalsMs = {1000, 2000, 5000, 10000, 30000, 60000};
  int intervalMs() const;
  void setRunning(bool running, const QString& fileName = {});
  // The series goes on in another file (another unit or scale): the points shown stay.
  void setFileName(const QString& fileName);
  // How writing the file goes, after its name ("Schreibfehler seit …"); empty: well.
  void setFileState(const QString& state);
  // One line on the alarm program, such as a crossing that started none; empty: nothing to say.
  void setAlarmNote(const QString& note);
  void setQuantity(const std::optional<Quantity>& quantity);
  // A point that `data` has just taken.
  void takePoint(const MonitorPoint& point) override;
  const SeriesData& data() const { return data_; }
  // "Zeigen": 10 min, 1 h, alles, ganzer Bereich (all of it over every value the logger can tell).
  QComboBox* viewChoice() { return view_; }
  // The value axis' span of the chart.
  const ValueSpan& valueAxis() const { return axis_; }
  QLabel* currentValue() { return current_; }
  QLabel* fileLine() { return file_; }
  QLabel* alarmLine() { return alarm_; }
  QPushButton* startButton() { return start_; }
  QPushButton* stopButton() { return stop_; }

 signals:
  void startRequested(int intervalMs);
  void stopRequested();

 private:
  void closeEvent(QCloseEvent* event) override;  // closing it ends the series
  void refresh();

  QComboBox* interval_;
  QComboBox* view_;
  QPushButton* start_;
  QPushButton* stop_;
  QLabel* current_;
  QLabel* summary_;
  QLabel* file_;
  QLabel* alarm_;
  QString fileName_;
  SeriesPlot* plot_;
  const SeriesData& data_;
  std::optional<Quantity> quantity_;
  ValueSpan axis_;
  bool axisFitted_ = false;  // axis_ was fitted to what is shown, and may be kept
};

}  // namespace velmar::view
