/*
 * Splits a range of a recording into printed pages and prints them. reportPages turns the range
 * into whole sample indices. Where the times can be told, it shares the calendar days out over at
 * most MostPages pages, each holding whole days. Otherwise it cuts the samples into even shares.
 * printRecordingReport calls reportPages once and then, for each page, starts a device page and
 * writes the header block (first page) or one identifying line (later pages), the days, the chart
 * and a footer. recordingSha256 hashes the index's bytes only when the recording has no parts.
 */
#include "view/recording_report.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <span>

namespace velmar::view {

namespace {
// Used only when the samples carry no times; also sets how many undated pages a range needs.
constexpr qint64 SamplesPerUndatedPage = 20000;
constexpr WallSeconds SecondsPerDay = 86400;
// A long recording (a read-out at one minute spans months) shares out its
// days over at most this many pages.
constexpr int MostPages = 31;

QString intervalText(const RecordingTimes& times) {
  // The interval is optional, and without one the recording cannot be dated.
  if (!times.intervalSeconds()) return QStringLiteral("nicht bestimmbar");
  // Exactly 60 reads "1 min"; any other value stays in seconds, e.g. 30 gives "30 s".
  return *times.intervalSeconds() == 60 ? QStringLiteral("1 min")
                                        : QStringLiteral("%1 s").arg(*times.intervalSeconds());
}

// 00:00 of the day a wall-clock time lies in.
WallSeconds midnightBefore(WallSeconds time) { return time - ((time % SecondsPerDay) + SecondsPerDay) % SecondsPerDay; }

QString dayText(const QDate& day) { return day.toString(QStringLiteral("dd.MM.yyyy")); }

// Without times, the samples in even shares.
std::vector<ReportPage> undatedPages(const ChartRange& range, qint64 samples) {
  // The page count is the sample count divided by 20000, rounded up and kept within 1..31. For
  // example, 45000 samples give 3 pages and 2000000 give 31.
  const qint64 count = std::clamp<qint64>((samples + SamplesPerUndatedPage - 1) / SamplesPerUndatedPage, 1, MostPages);
  // Shares may be fractional. The last page ends exactly at range.to, so no rounding can drop the
  // end.
  const double share = range.span() / double(count);
  std::vector<ReportPage> pages;
  for (qint64 page = 0; page < count; ++page)
    pages.push_back(
        {{range.from + share * double(page), page + 1 == count ? range.to : range.from + share * double(page + 1)},
         std::nullopt,
         std::nullopt});
  return pages;
}
}  // namespace

std::vector<ReportPage> reportPages(const Recording& recording, const ChartRange& range) {
  // Widens the range to whole samples and cuts it at the recording's end. For example, 10.4..99.6
  // on a 50-sample recording gives 10..50.
  const qint64 from = qint64(std::floor(range.from)), to = std::min(qint64(std::ceil(range.to)), recording.samples());
  // An empty range, or one past the end, still yields one page: the range as given, with no dates.
  if (to <= from) return {ReportPage{range, std::nullopt, std::nullopt}};
  const RecordingTimes& times = recording.times;
  // Samples before the first stamp have no time: they go on the first day's page.
  qint64 firstDated = from;
  // The search takes the next stamp after from - 1, and only if it lies inside the range.
  // Otherwise firstDated stays untimed, and the check below falls back to undated pages.
  if (!times.timeOf(from))
    if (const auto stamped = recording.index->nextStamp(from - 1); stamped && stamped->sample < to)
      firstDated = stamped->sample;
  const auto first = times.timeOf(firstDated), last = times.timeOf(to - 1);
  // Any missing interval or end time, or times running backwards, means the pages are cut by
  // sample count instead of by day.
  if (!times.intervalSeconds() || !first || !last || *last < *first) return undatedPages(range, to - from);

  const WallSeconds firstDay = midnightBefore(*first);
  // Counts the calendar days touched, both ends included. For example, 23:00 on one day to 01:00
  // on the next gives 2.
  const qint64 days = (midnightBefore(*last) - firstDay) / SecondsPerDay + 1;
  const qint64 count = std::min<qint64>(days, MostPages);
  std::vector<ReportPage> pages;
  double begin = range.from;
  for (qint64 page = 0; page < count; ++page) {
    // Whole days on each page, as many on one as on the next or one more.
    const qint64 dayFrom = page * days / count, dayTo = (page + 1) * days / count;
    // The midnight that ends this page's last day.
    const WallSeconds midnight = firstDay + dayTo * SecondsPerDay;
    // Each page ends at the sample logged at that midnight, kept between the previous end and
    // range.to so pages neither overlap nor overrun. Because begin starts at range.from, samples
    // before the first stamp land on the first page.
    const double end = page + 1 == count ? range.to : std::clamp(double(times.sampleAt(midnight)), begin, range.to);
    // begin is left unchanged, so the next page starts where this empty one would have.
    if (end <= begin) continue;  // no sample on these days
    pages.push_back({{begin, end},
                     fromWallSeconds(firstDay + dayFrom * SecondsPerDay).date(),
                     fromWallSeconds(midnight - SecondsPerDay).date()});
    begin = end;
  }
  // All pages skipped: one undated page for the whole range.
  if (pages.empty()) return {ReportPage{range, std::nullopt, std::nullopt}};
  return pages;
}

int reportPageCount(const Recording& recording, const ChartRange& range) {
  // Builds every page just to count them.
  return int(reportPages(recording, range).size());
}

QString recordingSha256(const Recording& recording) {
  // A long view joins several files, so there is no single file to hash, and the header then
  // leaves the hash out.
  if (!recording.parts.empty()) return {};
  const std::span<const std::uint8_t> bytes = recording.index->bytes();
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256)
          .toHex());
}

bool printRecordingReport(QPagedPaintDevice& device, const Recording& recording, const ChartRange& range,
                          const QString& printedOn) {
  QPainter painter;
  // Returns false without drawing anything.
  if (!painter.begin(&device)) return false;
  // All positions below are in the device's own units, taken from this viewport.
  const QRectF page = painter.viewport();
  QFont font = painter.font();
  font.setPointSizeF(10);
  painter.setFont(font);
  // Measured against the device, so that line spacing matches its resolution.
  const QFontMetricsF metrics(font, &device);
  const double line = metrics.lineSpacing();

  // The file's name, not the folders it lies in, and the logger's.
  const QString file = QFileInfo(recording.name).fileName();
  // Without a logger name, only the file name is shown.
  const QString named = recording.logger.isEmpty() ? file : QStringLiteral("%1 – %2").arg(recording.logger, file);
  const QString sha256 = recordingSha256(recording);
  // Draws one left-aligned line at top and moves top down by one line.
  const auto textLine = [&](double& top, const QString& text) {
    painter.drawText(QRectF(page.left(), top, page.width(), line), Qt::AlignLeft, text);
    top += line;
  };

  const std::vector<ReportPage> pages = reportPages(recording, range);
  const int count = int(pages.size());
  for (int number = 1; number <= count; ++number) {
    const ReportPage& shown = pages[std::size_t(number - 1)];
    // The first page is already open once the painter has begun; every later one needs newPage.
    if (number > 1) device.newPage();
    double top = page.top();
    // The full header appears only on the first page. After the 14 pt bold heading, top moves down
    // 1.3 heading lines and the body font is restored.
    if (number == 1) {
      QFont heading = font;
      heading.setPointSizeF(14);
      heading.setBold(true);
      painter.setFont(heading);
      const double headingLine = QFontMetricsF(heading, &device).lineSpacing();
      painter.drawText(QRectF(page.left(), top, page.width(), headingLine), Qt::AlignLeft, named);
      top += headingLine * 1.3;
      painter.setFont(font);
      QStringList header;
      if (!sha256.isEmpty()) header << QStringLiteral("SHA-256 der Datei: %1").arg(sha256);
      header << QStringLiteral("Datiert nach: %1").arg(recording.datedBy)
             << QStringLiteral("Intervall: %1").arg(intervalText(recording.times))
             << statisticsLine(recording, qint64(std::floor(range.from)), qint64(std::ceil(range.to)))
             << limitLines(recording);
      for (const QString& text : header) textLine(top, text);
      // A blank line between the header and the page's chart.
      top += line;
    } else {
      // A page on its own still says what it shows.
      textLine(top, sha256.isEmpty() ? named : QStringLiteral("%1 · SHA-256: %2").arg(named, sha256));
    }
    // Only dated pages have days; a page of one day shows one date, otherwise "from bis to".
    if (shown.firstDay)
      textLine(top, shown.firstDay == shown.lastDay
                        ? dayText(*shown.firstDay)
                        : QStringLiteral("%1 bis %2").arg(dayText(*shown.firstDay), dayText(*shown.lastDay)));
    // The chart ends two lines above the page bottom, leaving room for the footer.
    const QRectF chart(page.left(), top, page.width(), page.bottom() - top - 2 * line);
    drawRecordingChart(painter, chart, recording, shown.range);
    painter.drawText(QRectF(page.left(), page.bottom() - line, page.width(), line), Qt::AlignRight,
                     QStringLiteral("Seite %1 von %2 · gedruckt am %3").arg(number).arg(count).arg(printedOn));
  }
  // The result of end tells whether the painting finished on the device.
  return painter.end();
}

}  // namespace velmar::view
