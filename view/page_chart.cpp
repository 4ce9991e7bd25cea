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

void plot(QImage& image, int x, int y, QRgb color, bool mask) {
  if (x < 0 || y < 0 || x >= logicalWidth(image) || y >= logicalHeight(image)) return;
  const double ratio = image.devicePixelRatio();
  const int left = int(x * ratio), right = std::min(int((x + 1) * ratio), image.width());
  const int top = int(y * ratio), bottom = std::min(int((y + 1) * ratio), image.height());
  for (int row = top; row < bottom; ++row) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
    for (int column = left; column < right; ++column)
      line[column] = mask ? (line[column] & color) | 0xFF000000u : color;
  }
}

// Lines leave out their end point: a bar's top pixel is the one above its value.
// Only the visible part is walked: a bar may run far off the image.
void verticalLine(QImage& image, int x, int fromY, int toY, QRgb color, bool mask) {
  const int height = logicalHeight(image);
  if (toY > fromY) {
    for (int y = std::max(fromY, 0); y < std::min(toY, height); ++y) plot(image, x, y, color, mask);
  } else {
    for (int y = std::min(fromY, height - 1); y > std::max(toY, -1); --y) plot(image, x, y, color, mask);
  }
}

void horizontalLine(QImage& image, int fromX, int toX, int y, QRgb color, bool mask) {
  for (int x = fromX; x < toX; ++x) plot(image, x, y, color, mask);
}

// Text on an opaque white box, its top left at (x, y).
void text(QImage& image, const QFont& font, int x, int y, const QString& label) {
  QPainter painter(&image);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const QRect box(x, y, metrics.horizontalAdvance(label), metrics.height());
  painter.fillRect(box, Qt::white);
  painter.setPen(Qt::black);
  painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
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
  for (int x = FirstColumn; x < width; ++x) {
    const std::optional<Sample> sample = reader.next();
    if (!sample) break;
    verticalLine(image, x, baseLine, baseLine - 2 * sample->value + minValue, BarColor, false);
    if (sample->stamp) {
      verticalLine(image, x, 0, baseLine, LineColor, true);
      text(image, font, x - 5, height - 18, sample->stamp->label());
    }
    columns.push_back(*sample);
  }

  for (int y = baseLine; y > 0; y -= GridSpacing) {
    horizontalLine(image, FirstColumn, width, y, LineColor, true);
    text(image, font, 1, y - 6, QString::number(baseLine - y));
  }
  return columns;
}

}  // namespace velmar::chart
