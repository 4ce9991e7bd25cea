/*
 * Folds each read-out's dated samples onto one day or one week and draws them over each other.
 * foldReadOut turns a read-out into points, each holding the min, max, first and last raw value of
 * one bucket and its seconds into the period. drawCompareChart maps those seconds to x and raw
 * values to y, and links neighbouring points. CompareWindow keeps the read-outs and refolds all of
 * them whenever the alignment box changes. It paints its plot widget from the stored traces
 * through its event filter, so painting never reads the samples again.
 */
#include "view/compare_chart.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/time_code.h"
#include "view/chart_axes.h"
#include "view/recording.h"

namespace velmar::view {

namespace {

constexpr std::int64_t Day = 86400;
// A day's bucket spans 43.2 s and a week's 302.4 s; each point stands for all samples in one
// bucket.
constexpr int BucketsPerPeriod = 2000;
// 5 January 1970, a Monday: weeks are counted from there.
constexpr std::int64_t FirstMonday = 4 * Day;

// Seconds into the period map linearly across the plot: 43200 on a day axis lands in the middle.
double xOf(const QRectF& plot, double at, Alignment alignment) {
  return plot.left() + at / double(periodOf(alignment)) * plot.width();
}

// The box sits in the plot's top right corner. It is as wide as the longest name plus a swatch of
// 1.5 line heights, with one row per trace in the same order and colour index as the traces are
// drawn.
void drawLegend(QPainter& painter, const QRectF& plot, const QFontMetricsF& metrics,
                std::span<const CompareTrace> traces) {
  double width = 0;
  for (const CompareTrace& trace : traces) width = std::max(width, metrics.horizontalAdvance(trace.name));
  const double line = metrics.height(), swatch = line * 1.5;
  const QRectF box(plot.right() - width - swatch - 12, plot.top() + 4, width + swatch + 8,
                   line * double(traces.size()) + 4);
  painter.fillRect(box, QColor(255, 255, 255, 230));
  painter.setPen(QPen(Qt::gray, 0));
  painter.drawRect(box);
  for (std::size_t i = 0; i < traces.size(); ++i) {
    const double y = box.top() + 2 + line * double(i);
    painter.setPen(QPen(traceColor(i), 2));
    painter.drawLine(QPointF(box.left() + 4, y + line / 2), QPointF(box.left() + swatch, y + line / 2));
    painter.setPen(QPen(Qt::black, 0));
    painter.drawText(QPointF(box.left() + swatch + 4, y + metrics.ascent()), traces[i].name);
  }
}

}  // namespace

std::int64_t periodOf(Alignment alignment) { return alignment == Alignment::TimeOfDay ? Day : 7 * Day; }

CompareTrace foldReadOut(const QString& name, const RecordingIndex& index, const RecordingTimes& times,
                         Alignment alignment) {
  CompareTrace trace{name, {}};
  const std::int64_t period = periodOf(alignment);
  const std::int64_t origin = alignment == Alignment::TimeOfDay ? 0 : FirstMonday;
  const double bucketSeconds = double(period) / BucketsPerPeriod;
  RecordingTimes::Cursor clock(times);
  // Floor division, so that a bucket before the origin belongs to the fold before it: bucket -1
  // gives fold -1, not 0.
  const auto foldOf = [](std::int64_t bucket) {  // the day or week a bucket lies in
    return bucket >= 0 ? bucket / BucketsPerPeriod : (bucket - BucketsPerPeriod + 1) / BucketsPerPeriod;
  };
  std::optional<std::int64_t> bucket;  // counted from the origin, across folds
  for (qint64 sample = 0; sample < index.sampleCount(); ++sample) {
    const auto time = clock.timeOf(sample);
    // Samples the clock cannot date are skipped and add nothing to any point.
    if (!time) continue;
    const std::uint8_t value = index.value(sample);
    const std::int64_t since = *time - origin;
    // Example, by time of day: 86500 s past the origin is bucket floor(86500 / 43.2) = 2002, in
    // fold 1.
    const auto here = std::int64_t(std::floor(double(since) / bucketSeconds));
    // An empty optional never equals a bucket, so the first dated sample always makes a point;
    // later samples in the same bucket only widen it and become its last value.
    if (here == bucket) {
      TracePoint& point = trace.points.back();
      point.min = std::min(point.min, value);
      point.max = std::max(point.max, value);
      point.last = value;
      continue;
    }
    // A new day or week starts a new line; so does a gap of more than a bucket.
    const bool joined = bucket && here - *bucket <= 2 && foldOf(here) == foldOf(*bucket);
    bucket = here;
    // Continuing the example, the point sits at 86500 - 1 * 86400 = 100 s into the day.
    trace.points.push_back({float(since - foldOf(here) * period), value, value, value, value, joined});
  }
  return trace;
}

// Eight colours, reused from index 8 on: index 8 gets the colour of index 0.
QColor traceColor(std::size_t i) {
  static constexpr std::array<QRgb, 8> Colors{0x1F77B4, 0xD62728, 0x2CA02C, 0xFF7F0E,
                                              0x9467BD, 0x8C564B, 0xE377C2, 0x17BECF};
  return QColor::fromRgb(Colors[i % Colors.size()]);
}

// The axes and traces are drawn only when the plot has room; the white background and the frame
// are drawn either way, inside save and restore so the caller's painter settings come back.
void drawCompareChart(QPainter& painter, const QRectF& area, std::span<const CompareTrace> traces, Alignment alignment,
                      const std::optional<Quantity>& quantity) {
  const QFontMetricsF metrics(painter.font(), painter.device());
  const QRectF plot = plotRect(area, metrics);
  painter.save();
  painter.fillRect(area, Qt::white);
  if (plot.width() > 0 && plot.height() > 0) {
    drawValueAxis(painter, plot, metrics, quantity);
    if (alignment == Alignment::TimeOfDay) {
      // Nine ticks, 00:00 to 24:00, every three hours.
      for (int hour = 0; hour <= 24; hour += 3)
        drawTick(painter, plot, metrics, xOf(plot, hour * 3600.0, alignment),
                 QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')));
    } else {
      // Each day gets an unlabelled tick at its start and its name at its middle; day 0 is the
      // start of the fold, which weekly folds count from the Monday origin.
      for (int day = 0; day < 7; ++day) {
        drawTick(painter, plot, metrics, xOf(plot, day * double(Day), alignment), QString());
        const auto name = GermanWeekdays[std::size_t(day + 1)];
        drawTick(painter, plot, metrics, xOf(plot, (day + 0.5) * double(Day), alignment),
                 QString::fromLatin1(name.data(), qsizetype(name.size())));
      }
    }
    // Limits and traces are clipped to the plot, the limits first so the traces lie over them.
    painter.setClipRect(plot);
    drawLimits(painter, plot, quantity);
    for (std::size_t i = 0; i < traces.size(); ++i) {
      painter.setPen(QPen(traceColor(i), 1.5));
      const TracePoint* before = nullptr;
      for (const TracePoint& point : traces[i].points) {
        const double x = xOf(plot, point.at, alignment);
        // A joined point is linked from the last value of the point before to its own first value,
        // so the line follows the samples in their order.
        if (before && point.joined)
          painter.drawLine(QPointF(xOf(plot, before->at, alignment), yOf(plot, before->last)),
                           QPointF(x, yOf(plot, point.first)));
        // The +0.5 gives a point whose min equals its max a line of non-zero length.
        painter.drawLine(QPointF(x, yOf(plot, point.max)), QPointF(x, yOf(plot, point.min) + 0.5));
        before = &point;
      }
    }
    painter.setClipping(false);
    // With clipping off, the legend goes over the traces.
    if (!traces.empty()) drawLegend(painter, plot, metrics, traces);
  }
  painter.setPen(QPen(Qt::black, 0));
  painter.drawRect(plot);
  painter.restore();
}

// Qt::Window makes this a window of its own even with a parent; WA_DeleteOnClose frees it when it
// closes.
CompareWindow::CompareWindow(std::vector<ReadOut> readOuts, std::optional<Quantity> quantity, QWidget* parent)
    : QWidget(parent, Qt::Window), readOuts_(std::move(readOuts)), quantity_(std::move(quantity)) {
  setObjectName(QStringLiteral("Vergleichen"));
  setWindowTitle(QStringLiteral("Vergleichen"));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(900, 420);
  alignment_ = new QComboBox;
  alignment_->setObjectName(QStringLiteral("Ausrichtung"));
  // The items' order matters: alignment() reads index 1 as Weekday and any other as TimeOfDay.
  alignment_->addItem(QStringLiteral("nach Tageszeit"));
  alignment_->addItem(QStringLiteral("nach Wochentag"));
  auto* label = new QLabel(QStringLiteral("&Ausrichten:"));
  label->setBuddy(alignment_);
  plot_ = new QWidget;
  plot_->setMinimumSize(300, 150);
  // plot_ has no paint code of its own; its paint events reach eventFilter.
  plot_->installEventFilter(this);
  auto* top = new QHBoxLayout;
  top->addWidget(label);
  top->addWidget(alignment_);
  top->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(plot_, 1);
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
  connect(alignment_, &QComboBox::currentIndexChanged, this, &CompareWindow::fold);
  // Folded once here so the traces exist before the first paint.
  fold();
}

Alignment CompareWindow::alignment() const {
  return alignment_->currentIndex() == 1 ? Alignment::Weekday : Alignment::TimeOfDay;
}

void CompareWindow::fold() {
  traces_.clear();
  for (const ReadOut& readOut : readOuts_) {
    // A read-out taken under another quantity or other limits than the window's is still drawn on
    // the window's axis, so its own is named in the legend; traces keep the read-outs' order,
    // which fixes each one's colour.
    const QString name = readOut.quantity.quantity == quantity_
                             ? readOut.name
                             : QStringLiteral("%1 (%2)").arg(readOut.name, quantityInForceText(readOut.quantity));
    traces_.push_back(foldReadOut(name, *readOut.index, readOut.times, alignment()));
  }
  // The folding is done here, and painting only reads traces_.
  plot_->update();
}

bool CompareWindow::eventFilter(QObject* watched, QEvent* event) {
  // Paints plot_ from the stored traces and consumes the event, so the plain widget's own painting
  // is skipped; every other event goes on to QWidget.
  if (watched == plot_ && event->type() == QEvent::Paint) {
    QPainter painter(plot_);
    drawCompareChart(painter, QRectF(plot_->rect()), traces_, alignment(), quantity_);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace velmar::view
