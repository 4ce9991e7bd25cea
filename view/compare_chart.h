#pragma once
// "Vergleichen": read-outs laid over each other, aligned by the time of day
// (each day of each read-out on one 24-hour axis) or by the weekday (each
// week on one Monday-to-Sunday axis), each read-out in its own colour with
// a legend, so that this week stands against last week.
//
// A read-out is folded once, into a few thousand buckets of the axis per
// day or week it covers: drawing then costs the same whatever its length.

#include <QColor>
#include <QComboBox>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/quantity.h"
#include "flash/archive_record.h"
#include "flash/recording_index.h"
#include "flash/recording_times.h"

namespace velmar::view {

enum class Alignment { TimeOfDay, Weekday };

struct TracePoint {
  float at = 0;  // seconds into the day or the week
  std::uint8_t min = 0, max = 0, first = 0, last = 0;
  bool joined = false;  // drawn on from the point before, with no gap between them
};

struct CompareTrace {
  QString name;
  std::vector<TracePoint> points;
};

// Seconds of the axis: a day or a week.
std::int64_t periodOf(Alignment alignment);
// The samples of a read-out that can be dated, folded onto the axis.
CompareTrace foldReadOut(const QString& name, const RecordingIndex& index, const RecordingTimes& times,
                         Alignment alignment);

// Colour `i` of the traces: distinct, and readable on white.
QColor traceColor(std::size_t i);

void drawCompareChart(QPainter& painter, const QRectF& area, std::span<const CompareTrace> traces, Alignment alignment,
                      const std::optional<Quantity>& quantity);

class CompareWindow : public QWidget {
  Q_OBJECT
 public:
  struct ReadOut {
    QString name;
    std::shared_ptr<const RecordingIndex> index;
    RecordingTimes times;
    QuantityInForce quantity{};  // what it was read out under
  };
  // Drawn on the axis and with the limits of `quantity`; a read-out of
  // another quantity or limits names its own in the legend.
  CompareWindow(std::vector<ReadOut> readOuts, std::optional<Quantity> quantity, QWidget* parent = nullptr);
  Alignment alignment() const;
  std::span<const CompareTrace> traces() const { return traces_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fold();

  std::vector<ReadOut> readOuts_;
  std::optional<Quantity> quantity_;
  std::vector<CompareTrace> traces_;
  QComboBox* alignment_;
  QWidget* plot_;
};

}  // namespace velmar::view
