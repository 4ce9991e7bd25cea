/*
 * Drives the main window through its working file Flash.tmp: reading the logger's flash into it,
 * archiving each read-out, loading and saving copies, paging the chart, and the cases where a file
 * cannot be read or written. Tests on WindowTest start a simulated logger with options that shape
 * its flash or measurement. Tests on FlashWindow first point velmar.ini at a port path that is not
 * there, then write their own working file before starting the window. loggedData builds sample
 * data, and hasBars checks the drawn chart for bars.
 */
#include <sys/stat.h>

#include <QFileDialog>
#include <QFileInfo>

#include "app/background_work.h"
#include "flash/archive_record.h"
#include "flash/paging.h"
#include "tests/app/window_fixture.h"
#include "view/page_chart.h"

using namespace velmar;
using namespace velmar::test;
using namespace std::chrono_literals;

namespace {

// Builds `samples` value bytes, putting a three-byte group before every 60th, so 5000 samples give
// 84 groups and 5252 bytes in all.
QByteArray loggedData(int samples) {
  QByteArray data;
  for (int i = 0; i < samples; ++i) {
    // The group's middle byte steps through 24 values, one step per 60 samples, and wraps after 24
    // groups.
    if (i % 60 == 0) data += bytes({0xE2, 0xC0 + (i / 60) % 24, 0x80});
    // Values cycle from 20 to 59, so the smallest is always 20 once there is any sample.
    data.append(char(20 + i % 40));
  }
  return data;
}

// Scans row 139 from column 20 on, right of the scale (the tooltip tests treat x 19 as the scale),
// for one pixel of exactly this opaque colour; a blank chart has none.
bool hasBars(const QImage& image) {
  for (int x = 20; x < image.width(); ++x)
    if (image.pixel(x, 139) == (qRgb(0x01, 0xA9, 0x0A) | 0xFF000000u)) return true;
  return false;
}

}  // namespace

TEST_F(WindowTest, EveryReadOutIsArchivedAndTheCaptionNamesTheCopyShown) {
  startWithLogger({"--demo-days", "1"});
  ASSERT_TRUE(waitForTicks(1));
  // Loading another file first puts "alt.pda" in the caption, so the checks below show that the
  // read-outs replaced it.
  writeFile(file("alt.pda"), bytes({0xE2, 0xCD, 0x85, 40}));
  form->loadDataFile(file("alt.pda"));
  // Each read-out adds one record, so the wait for 1 and then 2 JSON files also keeps the second
  // read-out from starting before the first is archived.
  for (int readOut = 1; readOut <= 2; ++readOut) {
    click("FlashLesen");
    ASSERT_TRUE(
        waitUntil([&] { return QDir(file("Archiv")).entryList({"*.json"}, QDir::Files).size() == readOut; }, 10s));
  }
  // Each with its record beside it, written after it.
  const QStringList archived = QDir(file("Archiv")).entryList({"*.pda"}, QDir::Files, QDir::Name);
  // Two read-outs within the same second get "_2".
  EXPECT_TRUE(archived[0] < archived[1]) << archived.join(' ').toStdString();
  // Each archived copy must hold the same bytes as Flash.tmp after the last read-out.
  for (const QString& name : archived)
    EXPECT_EQ(readFile(file("Archiv/" + name.toUtf8())), readFile(file("Flash.tmp")));
  const std::vector<ArchiveProblem> problems = verifyArchive(file("Archiv"));  // the second chained to the first
  EXPECT_TRUE(problems.empty()) << problems.front().text.toStdString();
  // Not "alt.pda" any more: the caption, the save dialog and the report name what is shown.
  const QString newest = QDir(file("Archiv")).absoluteFilePath(archived.last());  // "…_06.pda" < "…_06_2.pda"
  EXPECT_EQ(form->windowTitle(), newest);
  // Cancelling the save dialog leaves only the name it proposed to check.
  fileChoices = {std::nullopt};
  click("DateiSpeichern");
  EXPECT_EQ(form->files().SaveDialog1().selectedFiles().value(0), newest);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("").toStdString();
}

TEST_F(WindowTest, ReadsTheFlashIntoTheWorkingFileStopsTheLoggerAndDrawsIt) {
  const QByteArray data = loggedData(5000);
  // The simulated flash is 262144 bytes: the 5252 data bytes, then 0xFF up to that size.
  QByteArray flash = data + QByteArray(262144 - data.size(), char(0xFF));
  QTemporaryDir simDir;
  writeFile(simDir.filePath("flash.bin"), flash);
  startWithLogger({"--flash", simDir.filePath("flash.bin")});
  ASSERT_TRUE(waitForTicks(1));

  click("FlashLesen");
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(file("Flash.tmp")); }, 20s));
  // Flash.tmp gets the data plus 127 bytes of 0xFF, 5379 bytes, not the whole 262144.
  EXPECT_EQ(readFile(file("Flash.tmp")), data + QByteArray(127, char(0xFF)));
  ASSERT_TRUE(waitUntil([&] { return logger->received() == "F\x1B\x1B\x1B"; }, 3s))
      << logger->received().toHex().toStdString();
  EXPECT_TRUE(log().endsWith("PC->Velmar:  \x1B\x1B\x1B"));
  // 20 is the smallest value loggedData writes.
  EXPECT_EQ(form->readOut().minValue(), 20);
  EXPECT_TRUE(hasBars(form->chartImage()));
  EXPECT_TRUE(warnings.isEmpty());

  // Saved as a protocol-data file and loaded again: the same bytes.
  fileChoices = {file("run1.pda")};
  click("DateiSpeichern");
  EXPECT_EQ(readFile(file("run1.pda")), readFile(file("Flash.tmp")));
  EXPECT_EQ(form->windowTitle(), file("run1.pda"));
  // Emptying the working file first shows that the load below refilled it from run1.pda.
  writeFile(file("Flash.tmp"), "");
  fileChoices = {file("run1.pda")};
  click("DateiLaden");
  EXPECT_EQ(readFile(file("Flash.tmp")), data + QByteArray(127, char(0xFF)));
  EXPECT_TRUE(hasBars(form->chartImage()));
  // Both dialogs are recorded in the order they opened: the save, then the load.
  EXPECT_EQ(dialogTitles, QStringList({"Flash-Datei abspeichern.....", "Flash-Datei vom PC laden....."}));
}

TEST_F(WindowTest, ReadOutRestoresTheLongReadIntervalAfterAMeasurement) {
  startWithLogger({"--measurement", "40"});
  ASSERT_TRUE(waitForTicks(1));
  click("SofortMessung");
  // The measurement leaves the read interval at 10; the read-out must put it back to 100.
  ASSERT_EQ(port().readInterval(), 10);
  click("FlashLesen");
  EXPECT_EQ(port().readInterval(), 100);
}

class FlashWindow : public WindowTest {
 protected:
  // Only the settings are written here; each test writes its working file and then starts the
  // window itself.
  void SetUp() override { writeFile(file("velmar.ini"), "[Default]\ncomport=/dev/velmar-none\n"); }
};

TEST_F(FlashWindow, PagesThroughTheWorkingFile) {
  writeFile(file("Flash.tmp"), QByteArray(1000, char(30)));
  startWindow();
  struct Step {
    const char* button;
    std::int64_t offset;
  };
  // "Ans Ende" shows the tail, and its offset is the tail's: paging back moves from there.
  constexpr std::int64_t tail = 1000 - chart::TailBytes;
  const Step steps[] = {{"Weiter", 150},        {"Weiter", 300},   {"Zurueck", 150},        {"Zurueck", 0},
                        {"Zurueck", 0},         {"AnsEnde", tail}, {"Zurueck", tail - 150}, {"Zurueck", tail - 300},
                        {"Weiter", tail - 150}, {"AnDenAnfang", 0}};
  for (const Step& step : steps) {
    click(step.button);
    EXPECT_EQ(form->readOut().displayOffset(), step.offset) << step.button;
  }
  EXPECT_TRUE(hasBars(form->chartImage()));
}

TEST_F(FlashWindow, ChartsTheWorkingFileLeftByTheLastRunAtStartUp) {
  writeFile(file("Flash.tmp"), bytes({0xE2, 0xCD, 0x85, 40, 10}));
  startWindow();
  EXPECT_EQ(form->readOut().minValue(), 10);
  EXPECT_TRUE(hasBars(form->chartImage()));
}

TEST_F(FlashWindow, AWorkingFileThatCannotBeReadLeavesTheScaleAndTheChartBlank) {
  // A folder in the working file's place cannot be read as one.
  QDir(dir.path()).mkdir("Flash.tmp");
  startWindow();
  EXPECT_EQ(form->readOut().minValue(), 0);
  EXPECT_FALSE(hasBars(form->chartImage()));
}

TEST_F(FlashWindow, ALoadFillsTheWorkingFileHereOrWarnsAndKeepsItAsItWas) {
  QTemporaryDir elsewhere;
  const QByteArray content = bytes({5, 6, 0xFF, 7});
  writeFile(elsewhere.filePath("old.pda"), content);
  QDir(dir.path()).mkdir("folder.pda");
  // Opening a FIFO to read waits for a writer, and none exists here, so a load that opened it
  // plainly would hang the test.
  ASSERT_EQ(::mkfifo(QFile::encodeName(file("fifo.pda")).constData(), 0666), 0);
  struct Case {
    const char* what;
    std::optional<QString> chosen;  // the file, or the dialog cancelled
    bool atStart;                   // named on the command line instead of chosen
    bool loads;
  };
  const Case cases[] = {
      {"a file from another folder", elsewhere.filePath("old.pda"), false, true},
      {"the same named at start", elsewhere.filePath("old.pda"), true, true},
      {"a missing file", file("missing.pda"), false, false},
      {"a missing file named at start", file("missing.pda"), true, false},
      {"a folder", file("folder.pda"), false, false},
      {"a FIFO, which must not block", file("fifo.pda"), false, false},
      {"a FIFO named at start", file("fifo.pda"), true, false},
      {"the dialog cancelled", std::nullopt, false, false},
  };
  // Each case starts a fresh window over a working file holding "old", so a failed load can be
  // seen to leave it untouched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(file("Flash.tmp"), "old");
    warnings.clear();
    dialogTitles.clear();
    startWindow();
    const QString title = form->windowTitle();
    // Named at start, the file goes straight to loadDataFile, and no dialog may open.
    if (c.atStart) {
      form->loadDataFile(*c.chosen);
      EXPECT_TRUE(dialogTitles.isEmpty());
    } else {
      fileChoices = {c.chosen};
      click("DateiLaden");
    }
    if (c.loads) {
      EXPECT_TRUE(warnings.isEmpty());
      EXPECT_EQ(readFile(file("Flash.tmp")), content);
      EXPECT_EQ(form->windowTitle(), *c.chosen);
      EXPECT_EQ(form->readOut().minValue(), 5);
      // Saving proposes the name last loaded.
      fileChoices = {std::nullopt};
      click("DateiSpeichern");
      EXPECT_EQ(form->files().SaveDialog1().selectedFiles().value(0), *c.chosen);
    } else {
      // A cancelled dialog warns about nothing; any chosen file that fails gives one warning
      // naming it.
      EXPECT_EQ(warnings.size(), c.chosen ? 1 : 0);
      if (c.chosen) {
        EXPECT_TRUE(warnings.value(0).contains(QFileInfo(*c.chosen).fileName()));
      }
      EXPECT_EQ(form->windowTitle(), title);
      EXPECT_EQ(readFile(file("Flash.tmp")), "old");
    }
  }
}

TEST_F(FlashWindow, AFailedSaveWarnsKeepsTheCaptionAndWritesNothing) {
  startWindow();  // no working file yet
  const QString title = form->windowTitle();
  writeFile(file("blocker"), "a file, not a folder");
  // Three choices for three clicks: the first save has no working file to copy, the second aims
  // below a plain file, and the third is cancelled.
  fileChoices = {file("first.pda"), file("blocker/inside.pda"), std::nullopt};
  click("DateiSpeichern");
  writeFile(file("Flash.tmp"), "read-out");
  for (int i = 0; i < 2; ++i) click("DateiSpeichern");
  ASSERT_EQ(warnings.size(), 2);
  // The file that failed is named: without a working file, that is the source.
  EXPECT_TRUE(warnings[0].contains("Flash.tmp"));
  EXPECT_TRUE(warnings[1].contains("inside.pda"));
  EXPECT_EQ(form->windowTitle(), title);
  EXPECT_FALSE(QFile::exists(file("first.pda")));
  // None of the failed saves leaves a file behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"blocker", "Flash.tmp", "velmar.ini"}));
}

TEST_F(WindowTest, ACaptureThatCannotWriteKeepsTheOldFileWarnsAndStillStops) {
  QDir(dir.path()).mkdir("Flash.tmp");  // the working file cannot be written
  startWithLogger({"--demo-days", "1"});
  ASSERT_TRUE(waitForTicks(1));
  click("FlashLesen");
  ASSERT_TRUE(waitUntil([&] { return !warnings.isEmpty(); }, 20s));
  EXPECT_TRUE(warnings[0].contains("Flash.tmp"));
  // The failed capture leaves the folder in place and does not replace it with a file.
  EXPECT_TRUE(QFileInfo(file("Flash.tmp")).isDir());
  ASSERT_TRUE(waitUntil([&] { return logger->received() == "F\x1B\x1B\x1B"; }, 3s));
}

TEST_F(FlashWindow, AnyFileLoadsDrawsAndPagesWithoutHarm) {
  QByteArray everyByte;
  for (int i = 0; i < 256; ++i) everyByte.append(char(i));
  const std::pair<const char*, QByteArray> files[] = {
      {"every byte value", everyByte.repeated(40)},
      {"only markers", QByteArray(5000, char(0xE5))},
      {"one byte", bytes({0x42})},
      {"empty", QByteArray()},
      {"100 MB of markers", QByteArray(100 << 20, char(0xBD))},
  };
  startWindow();
  for (const auto& [what, content] : files) {
    SCOPED_TRACE(what);
    writeFile(file("input.pda"), content);
    fileChoices = {file("input.pda")};
    click("DateiLaden");
    EXPECT_TRUE(warnings.isEmpty());
    // The load copies every byte, whatever it holds, including an empty file.
    EXPECT_EQ(QFileInfo(file("Flash.tmp")).size(), content.size());
    // Whatever the paging in between, "AnDenAnfang" must end at offset 0.
    for (const char* button : {"Weiter", "AnsEnde", "Zurueck", "Weiter", "AnDenAnfang"}) click(button);
    EXPECT_EQ(form->readOut().displayOffset(), 0);
  }
  // Removed so the 100 MB input does not stay in the test folder.
  QFile::remove(file("input.pda"));
}

TEST_F(FlashWindow, ALargeFileLoadsWhileTheWindowKeepsRunning) {
  startWindow();
  const QString title = form->windowTitle();
  // Twice BackgroundFromBytes plus a four-byte tail makes a file large enough to load in the
  // background; its one sample, 25, is the minimum checked below.
  writeFile(file("big.pda"), QByteArray(2 * BackgroundFromBytes, char(30)) + bytes({0xE2, 0xCD, 0x85, 25}));
  // Posted before the click: it runs during the load only if the event loop does.
  QString titleSeenMeanwhile;
  QTimer::singleShot(0, form.get(), [&] { titleSeenMeanwhile = form->windowTitle(); });
  fileChoices = {file("big.pda")};
  click("DateiLaden");
  // The posted call saw the old caption, so it ran before the load finished and the window kept
  // handling events meanwhile.
  EXPECT_EQ(titleSeenMeanwhile, title);
  EXPECT_EQ(form->windowTitle(), file("big.pda"));
  EXPECT_EQ(QFileInfo(file("Flash.tmp")).size(), 2 * BackgroundFromBytes + 4);
  EXPECT_EQ(form->readOut().minValue(), 25);
  EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(FlashWindow, ASavedCopyKeepsTheReadOutTimeSoARenamedCopyIsDatedRight) {
  const QDateTime readOut(QDate(2026, 12, 8), QTime(9, 30, 0));
  writeFile(file("2026-12-08_09-30-00.pda"), bytes({0xE2, 0xC9, 0x9E, 40, 41}));
  startWindow();
  form->loadDataFile(file("2026-12-08_09-30-00.pda"));
  fileChoices = {file("Kuehlschrank3.pda")};
  click("DateiSpeichern");
  // The saved copy takes its modification time from the time in the loaded file's name, not from
  // the moment of saving.
  EXPECT_EQ(QFileInfo(file("Kuehlschrank3.pda")).lastModified(), readOut);
  // Renamed, it has no time in its name: its modification time dates it.
  ASSERT_TRUE(QFile::rename(file("Kuehlschrank3.pda"), file("copy.pda")));
  form->loadDataFile(file("copy.pda"));
  // Loaded under a name without a time, the copy passes its own modification time on to the
  // working file.
  EXPECT_EQ(QFileInfo(file("Flash.tmp")).lastModified(), readOut);
}
