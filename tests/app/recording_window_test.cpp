// The window "Aufzeichnung" and the printed report, through the real main
// window, on three days of logging at one-minute intervals.

#include <QApplication>
#include <QCryptographicHash>
#include <QPainter>
#include <QProcess>
#include <QPushButton>

#include "flash/archive_record.h"
#include "link/end_mark.h"
#include "tests/app/window_fixture.h"
#include "tools/sim/logger_model.h"
#include "view/chart_axes.h"
#include "view/recording_chart.h"
#include "view/recording_window.h"

using namespace velmar;
using namespace velmar::test;
using namespace std::chrono_literals;

namespace {

class RecordingView : public WindowTest {
 protected:
  void SetUp() override {
    writeFile(file("velmar.ini"), "[Default]\ncomport=/dev/velmar-none\n");
    // Monday 14.12.2026 08:00 to Thursday 07:59, read out on Thursday.
    const std::string flash = sim::demoFlash(3);
    const std::size_t kept = capturedLength(span(flash));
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
