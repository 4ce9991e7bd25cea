// The whole recording drawn and paged for print without a window: the
// report's days over its pages, and the chart's bars and limits.

#include <gtest/gtest.h>

#include <QPainter>

#include "link/end_mark.h"
#include "tests/test_support.h"
#include "tools/sim/logger_model.h"
#include "view/chart_axes.h"
#include "view/recording_chart.h"
#include "view/recording_report.h"

using namespace velmar;

namespace {

// A recording of flash bytes up to their end mark, dated from `readOut`.
view::Recording recordingOf(const std::string& flash, const QDateTime& readOut) {
  const std::size_t kept = capturedLength(test::span(flash));
  view::Recording recording;
  recording.index = RecordingIndex::ofBytes(QByteArray(flash.data(), qsizetype(kept)));
  recording.times = RecordingTimes(recording.index, toWallSeconds(readOut));
  return recording;
}

// A page of a report as a test reads it.
struct Page {
  double from, to;
  QString days;  // "first–last", or empty where the dates are not known
  bool operator==(const Page&) const = default;
  friend void PrintTo(const Page& page, std::ostream* out) {
    *out << "{" << page.from << ", " << page.to << ", " << page.days.toStdString() << "}";
  }
};

}  // namespace

TEST(RecordingReport, ALongRecordingSharesItsDaysOverAtMost31Pages) {
  // A full read-out at one minute: about 200 days.
  const view::Recording recording =
      recordingOf(sim::demoFlash(200, 300000), QDateTime(QDate(2026, 12, 15), QTime(12, 0)));
  EXPECT_EQ(view::reportPageCount(recording, {0, double(recording.samples())}), 31);
  // From a midnight on, a day is a page.
  const double midnight = double(recording.times.sampleAt((*recording.times.timeOf(0) / 86400 + 1) * 86400));
  EXPECT_EQ(view::reportPageCount(recording, {midnight, midnight + 1440}), 1);
  EXPECT_EQ(view::reportPageCount(recording, {midnight, midnight + 3 * 1440}), 3);
  // Each of the 31 holds whole days, a day more on some than on others.
  const std::vector<view::ReportPage> pages = view::reportPages(recording, {0, double(recording.samples())});
  for (std::size_t page = 1; page < pages.size(); ++page) {
    EXPECT_EQ(*recording.times.timeOf(qint64(pages[page].range.from)) % 86400, 0) << page;
    EXPECT_EQ(pages[page].range.from, pages[page - 1].range.to) << page;
    EXPECT_EQ(pages[page].firstDay, pages[page - 1].lastDay->addDays(1)) << page;
    const qint64 days = pages[page].firstDay->daysTo(*pages[page].lastDay) + 1;
    EXPECT_TRUE(days == 6 || days == 7) << page << ": " << days;
  }
}

TEST(RecordingReport, ADaysPageRunsFromMidnightToMidnightByTheSamplesDates) {
  // Monday 14.12.2026 08:00 to Thursday 07:59 at one minute.
  const view::Recording threeDays = recordingOf(sim::demoFlash(3), QDateTime(QDate(2026, 12, 17), QTime(9, 30)));
  view::Recording undated = threeDays;
  undated.times = {};
  // Monday 22:00 to Tuesday 00:59, then from Thursday 23:00 to Friday 00:59:
  // Wednesday holds no sample.
  const view::Recording withAGap = [] {
    sim::LoggerModel logger;
    logger.setClock({1, 22, 0}, 0);
    logger.startLogging(60, 0);
    logger.advance(3 * 3600 - 1);
    const double thursday = 3 * 86400 + 3600;
    logger.startLogging(60, thursday);
    logger.advance(thursday + 2 * 3600 - 1);
    return recordingOf(logger.flash(), QDateTime(QDate(2026, 12, 18), QTime(2, 0)));
  }();
  ASSERT_EQ(withAGap.samples(), 300);

  struct Case {
    const char* what;
    const view::Recording& recording;
    view::ChartRange range;
    std::vector<Page> pages;
  };
  const Case cases[] = {
      {"the whole recording",
       threeDays,
       {0, 4320},
       {{0, 960, "14.12.2026"}, {960, 2400, "15.12.2026"}, {2400, 3840, "16.12.2026"}, {3840, 4320, "17.12.2026"}}},
      {"ending at 23:59", threeDays, {0, 960}, {{0, 960, "14.12.2026"}}},
      {"from 09:40 to 00:39", threeDays, {100, 1000}, {{100, 960, "14.12.2026"}, {960, 1000, "15.12.2026"}}},
      {"zoomed in between samples",
       threeDays,
       {500.5, 2500.25},
       {{500.5, 960, "14.12.2026"}, {960, 2400, "15.12.2026"}, {2400, 2500.25, "16.12.2026"}}},
      {"a day without samples",
       withAGap,
       {0, 300},
       {{0, 120, "14.12.2026"}, {120, 180, "15.12.2026"}, {180, 240, "17.12.2026"}, {240, 300, "18.12.2026"}}},
      {"not dated: 20000 samples a page", undated, {0, 4320}, {{0, 4320, ""}}},
  };
  for (const Case& c : cases) {
    std::vector<Page> pages;
    for (const view::ReportPage& page : view::reportPages(c.recording, c.range))
      pages.push_back(
          {page.range.from, page.range.to,
           page.firstDay ? page.firstDay->toString("dd.MM.yyyy") +
                               (page.lastDay != page.firstDay ? "–" + page.lastDay->toString("dd.MM.yyyy") : QString())
                         : QString()});
    EXPECT_EQ(pages, c.pages) << c.what;
    EXPECT_EQ(view::reportPageCount(c.recording, c.range), int(c.pages.size())) << c.what;
  }
}

TEST(RecordingChart, BarsRiseFromTheUnitsZeroAndOnlyTheirPartBeyondALimitIsRed) {
  // -10 °C, 40 °C on a scale where raw 20 is 0 °C; limits -5 °C (raw 15) and 30 °C (raw 50).
  view::Recording recording;
  recording.index = RecordingIndex::ofBytes(QByteArray("\x0A\x3C", 2));
  Quantity temperature;
  temperature.value1 = -20;
  temperature.value2 = 107;
  temperature.lower = -5;
  temperature.upper = 30;
  recording.quantity = temperature;
  QImage image(900, 400, QImage::Format_RGB32);
  QPainter painter(&image);
  view::drawRecordingChart(painter, QRectF(image.rect()), recording, {0, 2});
  const QRectF plot = view::plotRect(QRectF(image.rect()), QFontMetricsF(painter.font(), &image));
  painter.end();
  // What a stretch of a bar's row shows: red (hatched, so some of it), green, or nothing.
  const auto rowAt = [&](int bar, double raw) {
    const int y = int(view::yOf(plot, raw));
    const int from = int(plot.left() + plot.width() * (bar * 2 + 1) / 4) - 10;
    int red = 0, green = 0;
    for (int x = from; x < from + 20; ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (qRed(pixel) > 180 && qGreen(pixel) < 80) ++red;
      if (qGreen(pixel) > 100 && qRed(pixel) < 80) ++green;
    }
    return red > 0 ? 'r' : green > 0 ? 'g' : '-';
  };
  struct Case {
    int bar;
    double raw;
    char shows;
  };
  const Case cases[] = {
      {0, 25, '-'},  // above 0 °C: the bar goes down from there
      {0, 17, 'g'},  // between 0 °C and the lower limit
      {0, 12, 'r'},  // beyond it
      {0, 5, '-'},   // below the value
      {1, 10, '-'},  // below 0 °C
      {1, 35, 'g'},  // up to the upper limit
      {1, 55, 'r'},  // beyond it
      {1, 70, '-'},  // above the value
  };
  for (const Case& c : cases) EXPECT_EQ(rowAt(c.bar, c.raw), c.shows) << c.bar << " at raw " << c.raw;
}

TEST(RecordingChart, ALimitNeverPaintsOverTheBarsOrTheEnvelopeThatCrossIt) {
  // An upper limit at raw 50, crossed by every bar of two and by every column of 4000 samples.
  Quantity quantity;
  quantity.upper = 50;
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"bars", QByteArray("\x3C\x3C", 2)},
      {"envelope", QByteArray("\x0A\x3C", 2).repeated(2000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::Recording recording;
    recording.index = RecordingIndex::ofBytes(c.bytes);
    recording.quantity = quantity;
    QImage image(900, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    view::drawRecordingChart(painter, QRectF(image.rect()), recording, {0, double(c.bytes.size())});
    const QRectF plot = view::plotRect(QRectF(image.rect()), QFontMetricsF(painter.font(), &image));
    painter.end();
    // About the limit's row, wherever the data is: no dash, and just below it the data's own colour.
    const int y = int(view::yOf(plot, 50));
    const auto isData = [](QRgb pixel) {
      return (qGreen(pixel) > 100 && qRed(pixel) < 80) || (qRed(pixel) > 180 && qGreen(pixel) < 80);
    };
    int data = 0, other = 0;
    for (int x = int(plot.left()) + 20; x < int(plot.right()) - 20; ++x) {
      if (!isData(image.pixel(x, y + 3))) continue;  // between two bars
      ++data;
      for (const int row : {y - 1, y, y + 1}) other += image.pixel(x, row) == 0xFFC00000u;
      other += !isData(image.pixel(x, y + 1));
    }
    EXPECT_GT(data, 500);
    EXPECT_EQ(other, 0);
  }
}
