/*
 * Draws a flash file as a bar chart into an image, one column per sample byte. Bytes with the high
 * bit set are time-stamp markers and take no column. Once weekday, hour and minute are all known,
 * the column gets a vertical line and a time label. ByteReader feeds the bytes in 64 KiB chunks,
 * and plot and the line helpers write straight into the RGB32 scan lines. Grid lines and their
 * height labels are laid over the bars last.
 */
#include "flash/chart.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <vector>

#include "link/protocol.h"

namespace velmar::chart {

namespace {

// Reads a file forward in large chunks; next() gives -1 at the end.
class ByteReader {
 public:
  explicit ByteReader(QFile& file) : file_(file), chunk_(1 << 16) {}
  int next() {
    if (position_ == available_) {
      const qint64 count = file_.read(chunk_.data(), qint64(chunk_.size()));
      if (count <= 0) return -1;
      available_ = std::size_t(count);
      position_ = 0;
    }
    // The cast to uint8_t makes byte 0xFF read as 255, keeping -1 free to mean the end.
    return std::uint8_t(chunk_[position_++]);
  }

 private:
  QFile& file_;
  std::vector<char> chunk_;
  std::size_t available_ = 0;
  std::size_t position_ = 0;
};

void plot(QImage& image, int x, int y, QRgb color, bool mask) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
  auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
  // In mask mode the colour is ANDed into the present pixel, so lines darken bars rather than hide
  // them, and alpha is forced opaque.
  line[x] = mask ? (line[x] & color) | 0xFF000000u : color;
}

// Lines leave out their end point, as the original canvas drew them.
// Only the visible part is walked: a bar may run far off the image.
void verticalLine(QImage& image, int x, int fromY, int toY, QRgb color, bool mask) {
  if (toY > fromY) {
    for (int y = std::max(fromY, 0); y < std::min(toY, image.height()); ++y) plot(image, x, y, color, mask);
  } else {
    // The upward walk is clamped to the image: it starts at most at height-1 and stops above
    // max(toY, -1).
    for (int y = std::min(fromY, image.height() - 1); y > std::max(toY, -1); --y) plot(image, x, y, color, mask);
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

// Collects markers until all three parts are known. The value 255 marks a part not yet seen.
struct PendingStamp {
  static constexpr int None = 255;
  int weekday = None, hour = None, minute = None;
  bool complete() const { return weekday != None && hour != None && minute != None; }
  void take(std::uint8_t marker) {
    const FlashByte decoded = decodeFlashByte(marker);
    switch (decoded.kind) {
      case FlashByteKind::Minute: minute = decoded.value; break;
      case FlashByteKind::Hour: hour = decoded.value; break;
      case FlashByteKind::Weekday: weekday = decoded.value; break;
      default: break;
    }
  }
};

}  // namespace

QImage blankImage() {
  QImage image(Width, Height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

QString timeLabel(int weekday, int hour, int minute) {
  // The modulo keeps any weekday value inside the array. For example, hour 7 and minute 5 end in
  // "/07:05".
  const auto& day = GermanWeekdays[std::size_t(weekday) % GermanWeekdays.size()];
  return QStringLiteral("%1/%2:%3")
      .arg(QLatin1String(day.data(), qsizetype(day.size())))
      .arg(hour, 2, 10, QLatin1Char('0'))
      .arg(minute, 2, 10, QLatin1Char('0'));
}

void drawFlashChart(QImage& image, const QString& path, std::int32_t offset,
                    std::int32_t minValue, const QFont& font) {
  image.fill(Qt::white);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;

  const qint64 size = file.size();
  qint64 start = offset;
  // A negative or too-large offset shows the last TailBytes bytes. A file shorter than that leaves
  // the image blank.
  if (offset < 0 || offset > size) {
    if (size < TailBytes) return;
    start = size - TailBytes;
  }
  if (!file.seek(start)) return;

  const int width = image.width();
  const int baseLine = image.height() - BaseLineAbove;
  ByteReader reader(file);
  PendingStamp stamp;
  for (int x = FirstColumn; x < width; ++x) {
    int byte = reader.next();
    while (byte >= 0x80) {
      stamp.take(std::uint8_t(byte));
      byte = reader.next();
    }
    // Reaching the end stops the bars, but the grid is still drawn.
    if (byte < 0) break;
    // Each raw unit is 2 pixels, and minValue lowers the top: byte 40 with minValue 20 reaches
    // baseLine-60, that row left out.
    verticalLine(image, x, baseLine, baseLine - 2 * byte + minValue, BarColor, false);
    if (stamp.complete()) {
      const QString label = timeLabel(stamp.weekday, stamp.hour, stamp.minute);
      // The stamp is cleared so the next label again needs all three markers.
      stamp = {};
      verticalLine(image, x, 0, baseLine, LineColor, true);
      text(image, font, x - 5, image.height() - 18, label);
    }
  }

  // Each label gives the pixel height above the base line.
  for (int y = baseLine; y > 0; y -= GridSpacing) {
    horizontalLine(image, FirstColumn, width, y, LineColor, true);
    text(image, font, 1, y - 6, QString::number(baseLine - y));
  }
}

}  // namespace velmar::chart
