/*
 * Builds the "Messreihe" window and keeps its labels and chart in step with the points the monitor
 * holds. Each change of view choice, running state, quantity or new point ends in refresh(), which
 * picks the time range, sums it up and hands the chart a value axis. axisFitted_ decides whether
 * refresh() may keep the axis last shown or must fit it anew. SeriesPlot only holds what refresh()
 * gave it and draws it on each paint.
 */
#include "view/series_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/limit_watch.h"
#include "core/time_text.h"
#include "view/chart_axes.h"

namespace velmar::view {

namespace {
constexpr qint64 TenMinutesMs = 10 * 60 * 1000, HourMs = 60 * 60 * 1000;
// The choices of "Zeigen" past 10 min and 1 h.
constexpr int Everything = 2, WholeRange = 3;
}  // namespace

void SeriesPlot::setSeries(std::span<const SeriesSample> samples, qint64 fromMs, qint64 toMs,
                           const std::optional<Quantity>& quantity, const ValueSpan& axis) {
  // A span is a view, so this keeps a view onto the caller's samples, not a copy of them; painting
  // reads them later through it.
  samples_ = samples;
  fromMs_ = fromMs;
  toMs_ = toMs;
  quantity_ = quantity;
  axis_ = axis;
  update();
}

void SeriesPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The chart fills the whole widget, axes included.
  drawSeriesChart(painter, QRectF(rect()), samples_, fromMs_, toMs_, quantity_, axis_);
}

SeriesWindow::SeriesWindow(const SeriesData& data, QWidget* parent) : QWidget(parent, Qt::Window), data_(data) {
  setWindowTitle(QStringLiteral("Messreihe"));
  interval_ = new QComboBox;
  interval_->addItems({QStringLiteral("1 s"), QStringLiteral("2 s"), QStringLiteral("5 s"), QStringLiteral("10 s"),
                       QStringLiteral("30 s"), QStringLiteral("1 min")});
  view_ = new QComboBox;
  view_->addItems(
      {QStringLiteral("10 min"), QStringLiteral("1 h"), QStringLiteral("alles"), QStringLiteral("ganzer Bereich")});
  start_ = new QPushButton(QStringLiteral("&Start"));
  stop_ = new QPushButton(QStringLiteral("S&topp"));
  current_ = new QLabel(QStringLiteral("–"));
  QFont large = current_->font();
  large.setPointSizeF(large.pointSizeF() * 2.5);
  large.setBold(true);
  current_->setFont(large);
  summary_ = new QLabel;
  file_ = new QLabel;
  file_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  file_->setWordWrap(true);
  alarm_ = new QLabel;
  alarm_->setWordWrap(true);
  alarm_->hide();
  plot_ = new SeriesPlot;
  plot_->setMinimumSize(480, 240);

  auto* controls = new QHBoxLayout;
  auto* intervalLabel = new QLabel(QStringLiteral("&Abstand:"));
  intervalLabel->setBuddy(interval_);
  auto* viewLabel = new QLabel(QStringLiteral("&Zeigen:"));
  viewLabel->setBuddy(view_);
  for (QWidget* widget : std::initializer_list<QWidget*>{intervalLabel, interval_, start_, stop_, viewLabel, view_})
    controls->addWidget(widget);
  controls->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(controls);
  layout->addWidget(current_);
  layout->addWidget(summary_);
  layout->addWidget(plot_, 1);
  layout->addWidget(file_);
  layout->addWidget(alarm_);

  connect(start_, &QPushButton::clicked, this, [this] { emit startRequested(intervalMs()); });
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
  connect(stop_, &QPushButton::clicked, this, &SeriesWindow::stopRequested);
  // A new time range gets a fresh fit rather than keeping the axis of the old range.
  connect(view_, &QComboBox::currentIndexChanged, this, [this] {
    axisFitted_ = false;
    refresh();
  });
  // Not running: Start and Abstand are enabled and Stopp is disabled.
  setRunning(false);
  refresh();
  resize(720, 440);
}

void SeriesWindow::closeEvent(QCloseEvent* event) {
  // Stopp is enabled only while running (see setRunning), so closing an idle window emits nothing.
  if (stop_->isEnabled()) emit stopRequested();
  QWidget::closeEvent(event);
}

// currentIndex() is -1 when the box has no current item; clamping it to 0 then gives 1000 ms. The
// six items match the six entries of IntervalsMs.
int SeriesWindow::intervalMs() const { return IntervalsMs[std::size_t(std::max(0, interval_->currentIndex()))]; }

void SeriesWindow::setRunning(bool running, const QString& fileName) {
  start_->setEnabled(!running);
  stop_->setEnabled(running);
  interval_->setEnabled(!running);
  // On stopping, the file name and file line are left as they were.
  if (running) {
    axisFitted_ = false;
    fileName_ = fileName;
    // A new run starts with no file state, just "Datei: name".
    setFileState({});
    refresh();
  }
}

void SeriesWindow::setFileName(const QString& fileName) {
  fileName_ = fileName;
  setFileState({});
}

void SeriesWindow::setFileState(const QString& state) {
  file_->setText(state.isEmpty() ? QStringLiteral("Datei: %1").arg(fileName_)
                                 : QStringLiteral("Datei: %1 – %2").arg(fileName_, state));
}

void SeriesWindow::setAlarmNote(const QString& note) {
  alarm_->setText(QStringLiteral("Alarm: %1").arg(note));
  // An empty note hides the line, so an earlier alarm note does not linger.
  alarm_->setVisible(!note.isEmpty());
}

void SeriesWindow::setQuantity(const std::optional<Quantity>& quantity) {
  // Values on another scale do not belong on the axis fitted before; new limits alone are taken in as they near.
  if (wholeSpan(quantity) != wholeSpan(quantity_)) axisFitted_ = false;
  quantity_ = quantity;
  refresh();
}

void SeriesWindow::takePoint(const MonitorPoint& point) {
  // Beyond a limit the big value turns red and says which.
  const Quantity::Side side = point.raw && quantity_ ? quantity_->sideOf(*point.raw) : Quantity::Side::Inside;
  QString text = point.raw ? valueText(quantity_, *point.raw) : QStringLiteral("–");
  if (side != Quantity::Side::Inside) text += QStringLiteral("  ") + sideText(*quantity_, side);
  current_->setText(text);
  // Starting from the window's palette on every point turns the text back from red once a value is
  // inside again.
  QPalette palette = this->palette();  // inside: the theme's own colour
  if (side != Quantity::Side::Inside) palette.setColor(QPalette::WindowText, QColor(BeyondLimitColor));
  current_->setPalette(palette);
  refresh();
}

void SeriesWindow::refresh() {
  const auto samples = data_.samples();
  // The range ends at the last sample's time, not at the clock, so it does not drift on while no
  // points come.
  const qint64 now = samples.empty() ? QDateTime::currentMSecsSinceEpoch() : samples.back().msecs();
  qint64 from = now - (view_->currentIndex() == 0 ? TenMinutesMs : HourMs);
  const bool whole = view_->currentIndex() == WholeRange;
  if (view_->currentIndex() == Everything || whole)
    from = samples.empty() ? now - TenMinutesMs : samples.front().msecs();
  // Keeps the range at least a second wide: a single sample gives from = now and to = now + 1000.
  const qint64 to = std::max(now, from + 1000);
  const auto shown = data_.within(from, to);
  const SeriesSummary summary = summarize(shown);
  int low = summary.min, high = summary.max;
  // summary.min and summary.max are raw; on a falling scale the raw minimum is the largest value,
  // so the two are swapped before being shown.
  if (quantity_ && !quantity_->rising()) std::swap(low, high);
  QString said = summary.values == 0 ? QStringLiteral("Keine Messwerte")
                                     : QStringLiteral("Minimum %1 · Maximum %2 · Mittel %3")
                                           .arg(valueText(quantity_, low), valueText(quantity_, high),
                                                valueText(quantity_, summary.mean));
  if (summary.values > 0 && quantity_ && quantity_->hasLimits()) {
    const SeriesExcursions excursions = excursionsIn(shown, *quantity_);
    // Truncated to whole seconds: 2999 ms outside shows as 2 s.
    const qint64 seconds = excursions.outsideMs / 1000;
    said += QStringLiteral(" · außerhalb %1, %2 Überschreitung%3")
                .arg(durationText(seconds))
                .arg(excursions.count)
                .arg(excursions.count == 1 ? QString() : QStringLiteral("en"));
  }
  summary_->setText(said);
  // The axis fits what is shown and keeps still while the values stay inside it.
  axis_ = whole ? wholeSpan(quantity_)
                : seriesValueSpan(shown, quantity_, axisFitted_ ? std::optional(axis_) : std::nullopt);
  // After "ganzer Bereich", or a range with no values, the next refresh fits afresh instead of
  // keeping that axis.
  axisFitted_ = !whole && summary.values > 0;
  plot_->setSeries(shown, from, to, quantity_, axis_);
}

}  // namespace velmar::view
