/*
 * RecordingPlot shows a ChartRange of samples from a Recording it only points to. Every change of
 * view goes through setRange, which clamps the span and position, repaints and emits rangeChanged.
 * Wheel, keys and mouse drags become zoom, pan or a direct setRange. A press that barely moves
 * emits sampleClicked, and every mouse move emits hovered with describe's text. RecordingWindow
 * owns the Recording and hands its address to the plot. It lays out buttons and labels, forwards
 * the buttons as its own signals, and refreshes the visible statistics on each rangeChanged.
 */
#include "view/recording_window.h"

#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "core/time_text.h"

namespace velmar::view {

namespace {
// One wheel notch, or one + / - key press, divides or multiplies the span by this.
constexpr double ZoomStep = 1.25;
// A recording shorter than this is shown whole instead.
constexpr double SmallestSpan = 10;  // samples across the whole plot
constexpr int ClickSlop = 4;         // pixels a click may move and still be one
}  // namespace

RecordingPlot::RecordingPlot(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(300, 150);
}

// Zero without a recording.
double RecordingPlot::total() const { return recording_ ? double(recording_->samples()) : 0; }

void RecordingPlot::setRecording(const Recording* recording) {
  recording_ = recording;
  // Each new recording starts fully zoomed out.
  showAll();
}

void RecordingPlot::setBand(std::pair<qint64, qint64> band) {
  band_ = band;
  update();
}

// Kept at least 1 so that the range is never empty, even with no samples.
void RecordingPlot::showAll() { setRange({0, std::max(total(), 1.0)}); }

void RecordingPlot::setRange(ChartRange range) {
  const double whole = std::max(total(), 1.0);
  // Keeps the span within SmallestSpan..whole, then slides the range inside 0..whole. For example,
  // with 1000 samples a request for 990..1100 becomes 890..1000. With 5 samples the span is always
  // 5.
  const double span = std::clamp(range.span(), std::min(SmallestSpan, whole), whole);
  const double from = std::clamp(range.from, 0.0, whole - span);
  range_ = {from, from + span};
  update();
  // Emitted on every call, whether or not the range moved.
  emit rangeChanged();
}

void RecordingPlot::zoom(double factor, double aroundSample) {
  // share is where the anchor sits in the current span, and the new span puts it at the same
  // fraction. For example, range 0..100 zoomed by 1.25 around 25 gives span 80 and range 5..85.
  const double share = (aroundSample - range_.from) / range_.span();
  const double span = range_.span() / factor;
  setRange({aroundSample - share * span, aroundSample - share * span + span});
}

// Moves both ends alike; at an edge, setRange slides the range back and keeps its span.
void RecordingPlot::pan(double samples) { setRange({range_.from + samples, range_.to + samples}); }

// The area the mouse coordinates are mapped into samples against.
QRectF RecordingPlot::plotArea() const { return plotRect(QRectF(rect()), QFontMetricsF(font())); }

QString RecordingPlot::describe(qint64 sample) const {
  // Outside the recording the text is empty, which blanks the hover label.
  if (!recording_ || sample < 0 || sample >= recording_->samples()) return {};
  const RecordingIndex& index = *recording_->index;
  const auto time = recording_->times.timeOf(sample);
  const std::uint8_t raw = index.value(sample);
  const auto& quantity = recording_->quantity;
  // In a long view, the offset in the sample's own file, and its name.
  qint64 offset = index.offsetOf(sample);
  QString source;
  if (const LongViewPart* part = partOf(recording_->parts, sample)) {
    offset += part->fileOffset - part->streamOffset;
    source = QStringLiteral(" · ") + QFileInfo(part->path).fileName();
  }
  // With a quantity, the value reads with its unit and the raw byte in parentheses. The sample
  // number counts from 1.
  return QStringLiteral("Wert %1 · Nr. %2 · Offset %3 · %4%5")
      .arg(quantity ? QStringLiteral("%1 (%2)").arg(quantity->withUnit(raw)).arg(raw) : QString::number(raw))
      .arg(sample + 1)
      .arg(offset)
      .arg(time ? fullDateTimeText(*time) : QStringLiteral("Zeit nicht bestimmbar"), source);
}

void RecordingPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!recording_) return;
  drawRecordingChart(painter, QRectF(rect()), *recording_, range_, band_);
  // While selecting, shades the plot's full height between the press and the pointer.
  if (drag_ == Drag::Select) {
    const QRectF plot = plotArea();
    const double left = std::min(pressedAt_.x(), draggedTo_.x()), right = std::max(pressedAt_.x(), draggedTo_.x());
    painter.fillRect(QRectF(left, plot.top(), right - left, plot.height()), QColor(0x30, 0x60, 0xC0, 0x40));
  }
}

void RecordingPlot::wheelEvent(QWheelEvent* event) {
  // One notch is 120 units of angleDelta, so smooth wheels give fractional steps. Turning down
  // gives a negative power, which zooms out.
  const double steps = event->angleDelta().y() / 120.0;
  zoom(std::pow(ZoomStep, steps), sampleAtX(plotArea(), range_, event->position().x()));
  event->accept();
}

void RecordingPlot::mousePressEvent(QMouseEvent* event) {
  // pressedRange_ keeps the view at the press, so that panning is measured from there and not by
  // adding up small moves.
  pressedAt_ = draggedTo_ = event->position().toPoint();
  pressedRange_ = range_;
  const bool select = event->button() == Qt::RightButton ||
                      (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ShiftModifier));
  // A right button, or Shift with the left, selects; a plain left drags; any other button does
  // neither.
  drag_ = select ? Drag::Select : event->button() == Qt::LeftButton ? Drag::Pan : Drag::None;
}

void RecordingPlot::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // Mouse tracking is on, so hover text follows the pointer even with no button held.
  emit hovered(describe(qint64(std::floor(sampleAtX(plotArea(), range_, at.x())))));
  if (drag_ == Drag::None) return;
  draggedTo_ = at;
  if (drag_ == Drag::Pan) {
    // Converts the drag to samples at the press's scale; dragging right shows earlier samples. For
    // example, span 1000 over 500 px gives 2 samples per pixel, and 50 px moves the range 100
    // back.
    const double samplesPerPixel = pressedRange_.span() / plotArea().width();
    setRange({pressedRange_.from - (at.x() - pressedAt_.x()) * samplesPerPixel,
              pressedRange_.to - (at.x() - pressedAt_.x()) * samplesPerPixel});
  } else {
    // A selection changes only the shading, not the range, until release.
    update();
  }
}

void RecordingPlot::mouseReleaseEvent(QMouseEvent* event) {
  // drag_ is reset first so that the repaints below draw no selection shading.
  const Drag drag = std::exchange(drag_, Drag::None);
  const QPoint at = event->position().toPoint();
  // Only horizontal movement beyond ClickSlop counts, matching the plot's one axis of time.
  const bool moved = std::abs(at.x() - pressedAt_.x()) > ClickSlop;
  if (drag == Drag::Select && moved) {
    const double a = sampleAtX(plotArea(), range_, pressedAt_.x()), b = sampleAtX(plotArea(), range_, at.x());
    // Zooms to the selected samples; setRange still keeps at least SmallestSpan.
    setRange({std::min(a, b), std::max(a, b)});
  } else if (drag == Drag::Pan && !moved) {
    const double sample = sampleAtX(plotArea(), range_, at.x());
    // sample is non-negative here, so the conversion rounds down to the sample under the pointer.
    if (sample >= 0 && sample < total()) emit sampleClicked(qint64(sample));
  }
  update();
}

void RecordingPlot::keyPressEvent(QKeyEvent* event) {
  // Keys zoom around the middle of the view, having no pointer position.
  const double middle = (range_.from + range_.to) / 2;
  switch (event->key()) {
    case Qt::Key_Plus: zoom(ZoomStep, middle); break;
    case Qt::Key_Minus: zoom(1 / ZoomStep, middle); break;
    // Arrows move by a tenth of the visible span.
    case Qt::Key_Left: pan(-range_.span() / 10); break;
    case Qt::Key_Right: pan(range_.span() / 10); break;
    // Home and End pan to the start or the end, keeping the span.
    case Qt::Key_Home: pan(-range_.from); break;
    case Qt::Key_End: pan(total() - range_.to); break;
    // Other keys go to QWidget and are not accepted here.
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

// Qt::Window makes this a separate top-level window even with a parent.
RecordingWindow::RecordingWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("Aufzeichnung"));
  setWindowTitle(QStringLiteral("Aufzeichnung"));
  resize(900, 420);
  auto* all = new QPushButton(QStringLiteral("Alles"));
  auto* png = new QPushButton(QStringLiteral("Als PNG speichern…"));
  auto* print = new QPushButton(QStringLiteral("Drucken…"));
  auto* csv = new QPushButton(QStringLiteral("CSV exportieren…"));
  auto* quantity = new QPushButton(QStringLiteral("Messgröße…"));
  datedBy_ = new QLabel;
  setReadOutTime_ = new QPushButton(QStringLiteral("Auslesezeit…"));
  setReadOutTime_->setObjectName(QStringLiteral("Auslesezeit"));
  setReadOutTime_->setToolTip(
      QStringLiteral("Wann die Aufzeichnung ausgelesen wurde, für eine Datei, die es nicht "
                     "selbst sagt: die Daten werden danach datiert."));
  plot_ = new RecordingPlot;
  hover_ = new QLabel(QStringLiteral(" "));
  statistics_ = new QLabel;
  partLimits_ = new QLabel;
  partLimits_->setObjectName(QStringLiteral("GrenzenJeAuslesung"));
  partLimits_->setWordWrap(true);
  // Shown only by setRecording, for recordings whose parts have their own lines.
  partLimits_->hide();
  all->setObjectName(QStringLiteral("Alles"));

  auto* buttons = new QHBoxLayout;
  for (QWidget* widget : {static_cast<QWidget*>(all), static_cast<QWidget*>(png), static_cast<QWidget*>(print),
                          static_cast<QWidget*>(csv), static_cast<QWidget*>(quantity)})
    buttons->addWidget(widget);
  // The stretch pushes the dating label and its button to the right.
  buttons->addStretch();
  buttons->addWidget(datedBy_);
  buttons->addWidget(setReadOutTime_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  // The plot takes all spare height; the labels keep their own.
  layout->addWidget(plot_, 1);
  layout->addWidget(hover_);
  layout->addWidget(statistics_);
  layout->addWidget(partLimits_);

  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
  // Print, PNG, CSV and quantity are only forwarded as signals; their work is done elsewhere.
  connect(all, &QPushButton::clicked, plot_, &RecordingPlot::showAll);
  connect(png, &QPushButton::clicked, this, &RecordingWindow::savePngRequested);
  connect(print, &QPushButton::clicked, this, &RecordingWindow::printRequested);
  connect(csv, &QPushButton::clicked, this, &RecordingWindow::csvRequested);
  connect(quantity, &QPushButton::clicked, this, &RecordingWindow::quantityRequested);
  connect(setReadOutTime_, &QPushButton::clicked, this, &RecordingWindow::chooseReadOutTime);
  connect(plot_, &RecordingPlot::hovered, hover_, &QLabel::setText);
  // Each change of the visible range refreshes the statistics label.
  connect(plot_, &RecordingPlot::rangeChanged, this, &RecordingWindow::updateStatistics);
  connect(plot_, &RecordingPlot::sampleClicked, this, &RecordingWindow::sampleRequested);
}

void RecordingWindow::setRecording(Recording recording) {
  // Stored before the plot is given the address, so that the plot points at the member, not at the
  // argument.
  recording_ = std::move(recording);
  hover_->setText(QStringLiteral(" "));  // it told of the recording shown before
  datedBy_->setText(QStringLiteral("Datiert nach: %1").arg(recording_.datedBy));
  // Setting the read-out time is offered only when the file does not carry one.
  setReadOutTime_->setEnabled(!recording_.readOutTimeKnown);
  const QStringList byPart = partQuantityLines(recording_);
  const bool limitsDrawn = recording_.quantity && recording_.quantity->hasLimits();
  // The first clause depends on whether today's quantity has limits; the per-part lines follow.
  partLimits_->setText(QStringLiteral("%1; jede Auslesung ist nach ihren eigenen beurteilt. %2")
                           .arg(limitsDrawn ? QStringLiteral("Gezeigt sind die Grenzen von heute")
                                            : QStringLiteral("Heute sind keine Grenzen gesetzt"),
                                byPart.join(QStringLiteral(" · "))));
  partLimits_->setVisible(!byPart.isEmpty());
  // Last, because setRecording shows the whole range and its rangeChanged makes updateStatistics
  // read recording_.
  plot_->setRecording(&recording_);
}

// A modal dialog that starts at the current time. Only OK emits the chosen time, and the window
// itself does not apply it.
void RecordingWindow::chooseReadOutTime() {
  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("Auslesezeit"));
  auto* edit = new QDateTimeEdit(QDateTime::currentDateTime());
  edit->setDisplayFormat(dateTimeEditFormat());
  edit->setCalendarPopup(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("Wann wurde diese Aufzeichnung ausgelesen?")));
  layout->addWidget(edit);
  layout->addWidget(buttons);
  if (dialog.exec() == QDialog::Accepted) emit readOutTimeChosen(edit->dateTime());
}

// The band [firstSample, endSample) is shaded in the plot as the main chart's page.
void RecordingWindow::setPage(qint64 firstSample, qint64 endSample) { plot_->setBand({firstSample, endSample}); }

void RecordingWindow::updateStatistics() {
  const ChartRange& range = plot_->range();
  // The visible range is widened to whole samples, as in the printed header.
  statistics_->setText(QStringLiteral("Sichtbar: ") +
                       statisticsLine(recording_, qint64(std::floor(range.from)), qint64(std::ceil(range.to))));
}

}  // namespace velmar::view
