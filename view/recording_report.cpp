#include "view/recording_report.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmar::view {

namespace {
constexpr qint64 SamplesPerUndatedPage = 20000;
constexpr WallSeconds SecondsPerPage = 86400;
// A long recording (a read-out at one minute spans months) shares out its
// days over at most this many pages.
constexpr int MostPages = 31;

QString intervalText(const RecordingTimes& times) {
  if (!times.intervalSeconds()) return QStringLiteral("nicht bestimmbar");
  return *times.intervalSeconds() == 60 ? QStringLiteral("1 min")
                                        : QStringLiteral("%1 s").arg(*times.intervalSeconds());
}
}  // namespace

int reportPageCount(const Recording& recording, const ChartRange& range) {
  const qint64 from = qint64(std::floor(range.from)), to = qint64(std::ceil(range.to));
  if (to <= from) return 1;
  const auto first = recording.times.timeOf(from), last = recording.times.timeOf(to - 1);
  const qint64 pages = recording.times.intervalSeconds() && first && last
                           ? (*last - *first + SecondsPerPage - 1) / SecondsPerPage
                           : (to - from + SamplesPerUndatedPage - 1) / SamplesPerUndatedPage;
  return int(std::clamp<qint64>(pages, 1, MostPages));
}

bool printRecordingReport(QPagedPaintDevice& device, const Recording& recording, const ChartRange& range,
                          const QString& printedOn) {
  QPainter painter;
  if (!painter.begin(&device)) return false;
  const QRectF page = painter.viewport();
  QFont font = painter.font();
  font.setPointSizeF(10);
  painter.setFont(font);
  const QFontMetricsF metrics(font, &device);
  const double line = metrics.lineSpacing();

  const int pages = reportPageCount(recording, range);
  for (int number = 1; number <= pages; ++number) {
    if (number > 1) device.newPage();
    double top = page.top();
    if (number == 1) {
      QFont heading = font;
      heading.setPointSizeF(14);
      heading.setBold(true);
      painter.setFont(heading);
      const double headingLine = QFontMetricsF(heading, &device).lineSpacing();
      // The file's name, not the folders it lies in, and the logger's.
      const QString file = QFileInfo(recording.name).fileName();
      painter.drawText(QRectF(page.left(), top, page.width(), headingLine), Qt::AlignLeft,
                       recording.logger.isEmpty() ? file : QStringLiteral("%1 – %2").arg(recording.logger, file));
      top += headingLine * 1.3;
      painter.setFont(font);
      const QStringList header =
          QStringList{
              QStringLiteral("Datiert nach: %1").arg(recording.datedBy),
              QStringLiteral("Intervall: %1").arg(intervalText(recording.times)),
              statisticsLine(recording, qint64(std::floor(range.from)), qint64(std::ceil(range.to))),
          } +
          limitLines(recording);
      for (const QString& text : header) {
        painter.drawText(QRectF(page.left(), top, page.width(), line), Qt::AlignLeft, text);
        top += line;
      }
      top += line;
    }
    const double share = range.span() / pages;
    const ChartRange part{range.from + share * (number - 1), range.from + share * number};
    const QRectF chart(page.left(), top, page.width(), page.bottom() - top - 2 * line);
    drawRecordingChart(painter, chart, recording, part);
    painter.drawText(QRectF(page.left(), page.bottom() - line, page.width(), line), Qt::AlignRight,
                     QStringLiteral("Seite %1 von %2 · gedruckt am %3").arg(number).arg(pages).arg(printedOn));
  }
  return painter.end();
}

}  // namespace velmar::view
