#pragma once
// The window "Aufzeichnung": the whole working file at a glance, zoomable
// and pannable, with real dates where they can be told. It marks the page
// the main chart shows, and a click moves that page to where it points.
//
//   wheel, + / -      zoom around the cursor or the middle
//   drag              pan;  right-drag or Shift+drag: zoom to the range
//   arrows, Home/End  pan;  "Alles": the whole recording
//   click             the main chart shows that place

#include <QDateTime>
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QWidget>

#include <optional>
#include <utility>

#include "view/recording.h"
#include "view/recording_chart.h"

namespace velmar::view {

class RecordingPlot : public QWidget {
  Q_OBJECT
 public:
  explicit RecordingPlot(QWidget* parent = nullptr);
  void setRecording(const Recording* recording);  // not owned; shows it whole
  void setBand(std::pair<qint64, qint64> band);
  void showAll();
  void zoom(double factor, double aroundSample);
  void pan(double samples);
  const ChartRange& range() const { return range_; }
  QRectF plotArea() const;
  QString describe(qint64 sample) const;  // what hovering over it tells

 signals:
  void sampleClicked(qint64 sample);
  void hovered(const QString& text);
  void rangeChanged();

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setRange(ChartRange range);
  double total() const;

  const Recording* recording_ = nullptr;
  ChartRange range_;
  std::optional<std::pair<qint64, qint64>> band_;
  enum class Drag { None, Pan, Select } drag_ = Drag::None;
  QPoint pressedAt_;
  QPoint draggedTo_;
  ChartRange pressedRange_;
};

class RecordingWindow : public QWidget {
  Q_OBJECT
 public:
  explicit RecordingWindow(QWidget* parent = nullptr);
  void setRecording(Recording recording);
  void setPage(qint64 firstSample, qint64 endSample);
  const Recording& recording() const { return recording_; }
  RecordingPlot* plot() const { return plot_; }

 signals:
  void sampleRequested(qint64 sample);  // the main chart should show it
  void printRequested();
  void savePngRequested();
  void csvRequested();
  void readOutTimeChosen(const QDateTime& time);  // set by hand for a file that carries none
  void quantityRequested();                       // "Messgröße…"

 private:
  void updateStatistics();
  void chooseReadOutTime();

  Recording recording_;
  RecordingPlot* plot_;
  QLabel* datedBy_;
  QPushButton* setReadOutTime_;
  QLabel* hover_;
  QLabel* statistics_;
  QLabel* partLimits_;  // where the parts of a long view were read out under other limits than those drawn
};

}  // namespace velmar::view
