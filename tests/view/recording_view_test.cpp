// The window "Aufzeichnung" and the printed report, through the real main
// window, on three days of logging at one-minute intervals.

#include <QApplication>
#include <QCryptographicHash>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

#include "flash/archive_record.h"
#include "link/end_mark.h"
#include "tests/app/window_fixture.h"
#include "tools/sim/logger_model.h"
#include "view/chart_axes.h"
#include "view/recording_chart.h"
#include "view/recording_report.h"
#include "view/recording_window.h"

using namespace velmar;
using namespace velmar::test;
using namespace std::chrono_literals;

namespace {

// A recording of flash bytes up to their end mark, dated from `readOut`.
view::Recording recordingOf(const std::string& flash, const QDateTime& readOut) {
  const std::size_t kept = capturedLength({reinterpret_cast<const std::uint8_t*>(flash.data()), flash.size()});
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

class RecordingView : public WindowTest {
 protected:
  void SetUp() override {
    writeFile(file("velmar.ini"), "[Default]\ncomport=/dev/velmar-none\n");
    // Monday 14.12.2026 08:00 to Thursday 07:59, read out on Thursday.
    const std::string flash = sim::demoFlash(3);
    const std::size_t kept = capturedLength({reinterpret_cast<const std::uint8_t*>(flash.data()), flash.size()});
    writeFile(file("Flash.tmp"), QByteArray::fromStdString(flash.substr(0, kept)));
    QFile working(file("Flash.tmp"));
    working.open(QIODevice::ReadWrite);
    working.setFileTime(QDateTime(QDate(2026, 12, 17), QTime(9, 30)), QFileDevice::FileModificationTime);
    working.close();
    startWindow();
  }
  // "Drucken" into a PDF, as pdftotext reads it: a form feed after every page.
  QString printedReport() {
    printToPdf = file("report.pdf");
    click("Button1");
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    QProcess pdftotext;
    pdftotext.start("pdftotext", {"-layout", file("report.pdf"), "-"});
    EXPECT_TRUE(pdftotext.waitForFinished(20000)) << "pdftotext (poppler-utils) is needed";
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
  }
  view::RecordingWindow* openByDoubleClick() {
    QTest::mouseDClick(form->findChild<QWidget*>("Image1"), Qt::LeftButton, {}, QPoint(100, 50));
    return form->findChild<view::RecordingWindow*>("Aufzeichnung");
  }
};

}  // namespace

TEST_F(RecordingView, ADoubleClickOpensTheWholeRecordingDatedFromTheReadOut) {
  view::RecordingWindow* window = openByDoubleClick();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  const view::Recording& recording = window->recording();
  EXPECT_EQ(recording.samples(), 3 * 24 * 60);
  EXPECT_EQ(window->plot()->range().from, 0);
  EXPECT_EQ(window->plot()->range().to, recording.samples());
  EXPECT_EQ(recording.times.intervalSeconds(), 60);
  EXPECT_EQ(fullDateTimeText(*recording.times.timeOf(0)), "14.12.2026 08:00:00");
  EXPECT_EQ(fullDateTimeText(*recording.times.timeOf(recording.samples() - 1)), "17.12.2026 07:59:00");
  EXPECT_TRUE(recording.datedBy.contains("17.12.2026 09:30:00")) << recording.datedBy.toStdString();
  EXPECT_TRUE(window->plot()->describe(61).startsWith("Wert ")) << window->plot()->describe(61).toStdString();
  EXPECT_TRUE(window->plot()->describe(61).endsWith("14.12.2026 09:01:00"));
}

TEST_F(RecordingView, AClickInItMovesTheMainChartThereAndTheViewMarksThePage) {
  view::RecordingWindow* window = openByDoubleClick();
  ASSERT_NE(window, nullptr);
  view::RecordingPlot* plot = window->plot();
  const QRectF area = plot->plotArea();
  const QPoint at(int(area.left() + area.width() * 0.75), int(area.center().y()));
  const qint64 sample = qint64(view::sampleAtX(area, plot->range(), at.x()));
  QTest::mouseClick(plot, Qt::LeftButton, {}, at);
  EXPECT_EQ(form->readOut().displayOffset(), window->recording().index->offsetOf(sample));
  EXPECT_EQ(form->chartToolTip({20, 50}).section('\n', 0, 0),
            QStringLiteral("Byte: %1").arg(form->readOut().displayOffset()));

  // Zoomed to a tenth and panned, the range stays inside the recording.
  plot->zoom(10, sample);
  EXPECT_NEAR(plot->range().span(), window->recording().samples() / 10.0, 1);
  QTest::keyClick(plot, Qt::Key_End);
  EXPECT_EQ(plot->range().to, window->recording().samples());
  QTest::mouseClick(window->findChild<QPushButton*>("Alles"), Qt::LeftButton);
  EXPECT_EQ(plot->range().span(), window->recording().samples());
}

TEST_F(RecordingView, DruckenPrintsAReportOfTheWholeRecordingOneDayAPage) {
  const QString text = printedReport();
  EXPECT_TRUE(text.contains("Intervall: 1 min")) << text.toStdString();
  // The heading names the logger: without [Logger] name=, the working folder.
  EXPECT_TRUE(text.contains(QDir(dir.path()).dirName() + " – ")) << text.toStdString();
  EXPECT_TRUE(text.contains("4320 Messwerte")) << text.toStdString();
  EXPECT_TRUE(text.contains("14.12.2026 08:00:00 bis 17.12.2026 07:59:00")) << text.toStdString();
  // Monday 08:00 to Thursday 07:59: four calendar days.
  EXPECT_TRUE(text.contains("Seite 1 von 4"));
  EXPECT_TRUE(text.contains("Seite 4 von 4"));
  EXPECT_EQ(text.count('\f'), 4);  // pdftotext ends every page with a form feed
}

TEST_F(RecordingView, EveryPageNamesTheLoggerTheFileAndItsSha256AndItsDay) {
  const QStringList pages = printedReport().split(u'\f');
  ASSERT_EQ(pages.size(), 5);  // and what follows the last form feed
  const QString sha256 =
      QString::fromLatin1(QCryptographicHash::hash(readFile(file("Flash.tmp")), QCryptographicHash::Sha256).toHex());
  // Without a caption naming a file, the report shows the working file.
  const QString named = QDir(dir.path()).dirName() + QString::fromUtf8(" – Flash.tmp");
  EXPECT_TRUE(pages[0].contains(named)) << pages[0].toStdString();
  EXPECT_TRUE(pages[0].contains("SHA-256 der Datei: " + sha256)) << pages[0].toStdString();
  const QStringList days{"14.12.2026", "15.12.2026", "16.12.2026", "17.12.2026"};
  for (int page = 1; page < 4; ++page) {
    EXPECT_TRUE(pages[page].contains(named + QString::fromUtf8(" · SHA-256: ") + sha256)) << pages[page].toStdString();
    EXPECT_TRUE(pages[page].contains(days[page])) << page;
    EXPECT_FALSE(pages[page].contains(days[page - 1])) << page;
  }
}

TEST_F(RecordingView, TheReportNamesTheQuantityAndHowLongItWasBeyondItsLimits) {
  // The demo's values rise above 60 every day; raw is taken as °C here.
  writeFile(file("velmar.ini"),
            "[Default]\ncomport=/dev/velmar-none\n[Messgroesse]\nname=Temperatur\n"
            "einheit=°C\nnachkomma=0\nobergrenze=60\n");
  form.reset();
  startWindow();
  const QString text = printedReport();
  // The working file has no record that kept the limits of its read-out.
  EXPECT_TRUE(text.contains(QString::fromUtf8("Messgröße: Temperatur [°C]; Obergrenze 60 °C (Grenzen von heute)")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8("Über der Obergrenze: "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8("die längste von 1"))) << text.toStdString();
  EXPECT_FALSE(text.contains("Unter der Untergrenze"));

  // An archived read-out keeps the limits in force when it was read out.
  const QByteArray content = readFile(file("Flash.tmp"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("Archiv"));
  const QString archived = dir.filePath("Archiv/2026-12-17_09-30-00.pda");
  writeFile(archived, content);
  Quantity then;
  then.name = QStringLiteral("Temperatur");
  then.unit = QString::fromUtf8("°C");
  then.decimals = 0;
  then.upper = 70;
  ASSERT_FALSE(writeArchiveRecord(archived, {content.constData(), std::size_t(content.size())},
                                  {"Labor", "/dev/ttyUSB0", QDateTime(QDate(2026, 12, 17), QTime(9, 30)), then})
                   .error);
  fileChoices = {archived};
  click("DateiLaden");
  const QString own = printedReport();
  EXPECT_TRUE(own.contains(QString::fromUtf8("Messgröße: Temperatur [°C]; Obergrenze 70 °C\n"))) << own.toStdString();
}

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

TEST_F(RecordingView, IsDatedByTheNameAheadOfTheModificationTimeOrByHand) {
  // Monday 14.12.2026 08:00 to Thursday 07:59, copied without its time.
  const QByteArray recording = readFile(file("Flash.tmp"));
  writeFile(file("2026-12-17_09-30-00.pda"), recording);
  writeFile(file("copy.pda"), recording);
  view::RecordingWindow* window = openByDoubleClick();
  ASSERT_NE(window, nullptr);
  QPushButton* byHand = window->findChild<QPushButton*>("Auslesezeit");
  ASSERT_NE(byHand, nullptr);
  struct Case {
    const char* what;
    QString file;         // loaded; empty: the time is set by hand
    const char* datedBy;  // what the view says
    bool byHandOffered;   // the file carries no read-out time of its own
    const char* last;     // the last sample's time
  };
  const Case cases[] = {
      {"the name beats the modification time", file("2026-12-17_09-30-00.pda"),
       "Auslesezeit aus dem Dateinamen 17.12.2026 09:30:00", false, "17.12.2026 07:59:00"},
      {"a copy without a time in its name is dated by its modification time", file("copy.pda"), "Änderungszeit", true,
       nullptr},
      {"set by hand, the same copy is dated by that",
       {},
       "Auslesezeit von Hand 24.12.2026 09:30:00",
       true,
       "24.12.2026 07:59:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file.isEmpty())
      form->readOut().setReadOutTimeByHand(QDateTime(QDate(2026, 12, 24), QTime(9, 30)));
    else
      form->loadDataFile(c.file);
    const view::Recording& shown = window->recording();
    EXPECT_TRUE(shown.datedBy.contains(QString::fromUtf8(c.datedBy))) << shown.datedBy.toStdString();
    EXPECT_EQ(byHand->isEnabled(), c.byHandOffered);
    if (c.last) {
      EXPECT_EQ(fullDateTimeText(*shown.times.timeOf(shown.samples() - 1)), c.last);
    }
  }
}

TEST_F(RecordingView, EscapeClosesItAndANewRecordingClearsTheHoverLine) {
  view::RecordingWindow* window = openByDoubleClick();
  ASSERT_NE(window, nullptr);
  QLabel* hover = nullptr;
  for (QLabel* label : window->findChildren<QLabel*>())
    if (label->text() == " ") hover = label;
  ASSERT_NE(hover, nullptr);
  const QRectF area = window->plot()->plotArea();
  QTest::mouseMove(window->plot(), area.center().toPoint());
  ASSERT_TRUE(waitUntil([&] { return hover->text() != " "; }, 2s));
  writeFile(file("empty.pda"), "");
  form->loadDataFile(file("empty.pda"));
  EXPECT_EQ(hover->text(), " ");
  window->grab();  // an empty recording draws an empty axis, without a crash
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(RecordingView, ShowsValuesInTheUnitWithItsLimitsAndWhatLiesBeyondThem) {
  view::RecordingWindow* window = openByDoubleClick();
  ASSERT_NE(window, nullptr);
  view::Recording recording = window->recording();
  const auto redPixels = [&](const view::Recording& shown, double samples) {
    QImage image(900, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    view::drawRecordingChart(painter, QRectF(image.rect()), shown, {0, samples});
    painter.end();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qRed(image.pixel(x, y)) > 180 && qGreen(image.pixel(x, y)) < 80) ++red;
    return red;
  };
  // Raw, the values stand out nowhere; with an upper limit of 60 °C, the
  // daily peaks do, both as the envelope of the whole and as bars of a few.
  EXPECT_EQ(redPixels(recording, double(recording.samples())), 0);
  Quantity temperature;
  temperature.name = QStringLiteral("Temperatur");
  temperature.unit = QStringLiteral("°C");
  temperature.upper = 60;
  recording.quantity = temperature;
  EXPECT_GT(redPixels(recording, double(recording.samples())), 100);
  window->setRecording(recording);
  EXPECT_TRUE(window->plot()->describe(61).contains(QString::fromUtf8("°C")))
      << window->plot()->describe(61).toStdString();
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
