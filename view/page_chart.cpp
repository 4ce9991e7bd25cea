#include "view/page_chart.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace velmar::chart {

namespace {

// The chart's geometry is in logical pixels; an image for a screen of
// higher density (devicePixelRatio > 1) gets each of them as a block of its
// own pixels, so lines stay sharp and a pixel is still a sample.
int logicalWidth(const QImage& image) { return qRound(image.width() / image.devicePixelRatio()); }
int logicalHeight(const QImage& image) { return qRound(image.height() / image.devicePixelRatio()); }

// Logical rows [fromY, toY) of column x in one colour, or masked with it
// (the grid and stamp lines: AND with black leaves black, so they show over
// bars without hiding which bar lies under them).
void fillColumn(QImage& image, int x, int fromY, int toY, QRgb color, bool mask) {
  fromY = std::max(fromY, 0);
  toY = std::min(toY, logicalHeight(image));
  if (x < 0 || x >= logicalWidth(image) || fromY >= toY) return;
  const double ratio = image.devicePixelRatio();
  const int left = int(x * ratio), right = std::min(int((x + 1) * ratio), image.width());
  const int top = int(fromY * ratio), bottom = std::min(int(toY * ratio), image.height());
  uchar* const bits = image.bits();  // once: scanLine() checks for a detach at every call
  const qsizetype stride = image.bytesPerLine();
  for (int row = top; row < bottom; ++row) {
    auto* line = reinterpret_cast<QRgb*>(bits + row * stride);
    for (int column = left; column < right; ++column)
      line[column] = mask ? (line[column] & color) | 0xFF000000u : color;
  }
}

// Lines leave out their end point: a bar's top pixel is the one above its value.
// Only the visible part is filled: a bar may run far off the image.
void verticalLine(QImage& image, int x, int fromY, int toY, QRgb color, bool mask) {
  if (toY > fromY)
    fillColumn(image, x, fromY, toY, color, mask);
  else
    fillColumn(image, x, toY + 1, fromY + 1, color, mask);
}

void horizontalLine(QImage& image, int fromX, int toX, int y, QRgb color, bool mask) {
  for (int x = fromX; x < toX; ++x) fillColumn(image, x, y, y + 1, color, mask);
}

// A label on an opaque white box, its top left at (x, y).
struct Label {
  int x, y;
  QString text;
};

// All labels with one painter: making one costs more than the rest of a page.
void drawLabels(QImage& image, const QFont& font, const std::vector<Label>& labels) {
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QFontMetrics metrics(font);
  for (const Label& label : labels) {
    const QRect box(label.x, label.y, metrics.horizontalAdvance(label.text), metrics.height());
    painter.fillRect(box, Qt::white);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label.text);
  }
}

// Where the data of a flash file ends: before the run of erased bytes (0xFF)
// that every capture keeps at its end.
qint64 dataEnd(QIODevice& file, qint64 size) {
  char chunk[4096];
  qint64 end = size;
  while (end > 0) {
    const qint64 from = std::max<qint64>(0, end - qint64(sizeof chunk));
    if (!file.seek(from) || file.read(chunk, end - from) != end - from) return size;
    for (qint64 i = end - from; i > 0; --i)
      if (std::uint8_t(chunk[i - 1]) != 0xFF) return from + i;
    end = from;
  }
  return 0;
}

}  // namespace

QImage blankImage(double devicePixelRatio) {
  QImage image(qRound(Width * devicePixelRatio), qRound(Height * devicePixelRatio), QImage::Format_RGB32);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::white);
  return image;
}

std::vector<Sample> drawFlashChart(QImage& image, QIODevice* flash, std::int64_t offset, std::int32_t minValue,
                                   const QFont& font) {
  image.fill(Qt::white);
  std::vector<Sample> columns;
  if (!flash) return columns;
  QIODevice& file = *flash;

  const qint64 size = file.size();
  qint64 start = offset;
  if (offset < 0 || offset > size) {
    if (size < TailBytes) return columns;
    // The tail is the last data, not the erased memory after it.
    start = std::max<qint64>(0, dataEnd(file, size) - TailBytes);
  }
  if (!file.seek(start)) return columns;

  const int width = logicalWidth(image);
  const int height = logicalHeight(image);
  const int baseLine = height - BaseLineAbove;
  SampleReader reader(file, start);
  // Labels go on last, stamps' first and the grid's over them: bars and
  // lines stay above the base line, the stamps' labels below it.
  std::vector<Label> labels;
  for (int x = FirstColumn; x < width; ++x) {
    const std::optional<Sample> sample = reader.next();
    if (!sample) break;
    verticalLine(image, x, baseLine, baseLine - 2 * sample->value + minValue, BarColor, false);
    if (sample->stamp) {
      verticalLine(image, x, 0, baseLine, LineColor, true);
      labels.push_back({x - 5, height - 18, sample->stamp->label()});
    }
    columns.push_back(*sample);
  }

  for (int y = baseLine; y > 0; y -= GridSpacing) {
    horizontalLine(image, FirstColumn, width, y, LineColor, true);
    labels.push_back({1, y - 6, QString::number(baseLine - y)});
  }
  drawLabels(image, font, labels);
  return columns;
}

}  // namespace velmar::chart
