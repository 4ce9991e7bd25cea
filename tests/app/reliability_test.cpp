// Faults a program on a lab desk meets: a logger unplugged mid read-out, a
// logger that floods the line, a second copy of the program, and file
// systems that are read-only or full.

#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "link/end_mark.h"
#include "tests/app/window_fixture.h"
#include "tools/process_stats.h"
#include "tools/sim/logger_model.h"
#include "tools/sim/pty_link.h"
#include "view/series_window.h"

using namespace velmar;
using namespace velmar::test;
using namespace std::chrono_literals;

namespace {

class Reliability : public WindowTest {
 protected:
  // The settings name a link that the test points at whichever simulator is "plugged in".
  void plugIn(SimulatedLogger& sim) { plugIn(sim.terminal()); }
  void plugIn(const QString& terminal) {
    QFile::remove(file("logger"));
    ASSERT_TRUE(QFile::link(terminal, file("logger")));
  }
  // The far end of a terminal that the test answers on itself.
  static void writeAll(sim::PtyLink& link, const std::string& bytes) {
    ASSERT_EQ(::write(link.fd(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  static std::string farEndReads(sim::PtyLink& link) {
    char buffer[64];
    const ssize_t n = ::read(link.fd(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
  }
};

}  // namespace

TEST_F(Reliability, AnUnpluggedLoggerIsTakenBackWithoutARestartAndNothingIsLost) {
  writeFile(file("Flash.tmp"), "previous read-out");
  auto first = std::make_unique<SimulatedLogger>(QStringList{"--demo-days", "3", "--baud", "9600"});
  plugIn(*first);
  writeFile(file("velmar.ini"), "[Default]\ncomport=" + file("logger").toUtf8() + "\n");
  startWindow();
  ASSERT_FALSE(form->startupFailed()) << startupErrors.join("").toStdString();
  ASSERT_TRUE(waitForTicks(1));

  click("FlashLesen");
  ASSERT_TRUE(waitUntil([&] { return text("LR").toInt() > 500; }));  // mid read-out
  // How soon the port is let go, and what waiting costs: scripts/bench.
  first->stop();
  ASSERT_TRUE(waitUntil([&] { return !port().isOpen(); }, 5s));
  EXPECT_EQ(text("LR"), "getrennt");
  EXPECT_FALSE(form->findChild<QLabel*>("LR")->toolTip().isEmpty());
  idleFor(1s);
  EXPECT_EQ(readFile(file("Flash.tmp")), "previous read-out");

  SimulatedLogger second;
  plugIn(second);
  ASSERT_TRUE(waitUntil([&] { return port().isOpen(); }, 5s));
  EXPECT_EQ(text("LR"), "0");
  click("RAMlesen");
  ASSERT_TRUE(waitUntil([&] { return text("LStu") != "00"; }));
  // The dump cut by the unplug may still be coming: it is stopped before anything else.
  EXPECT_EQ(second.received(), "\x1B\x1B\x1BR");
  EXPECT_EQ(readFile(file("Flash.tmp")), "previous read-out");
  EXPECT_TRUE(text("readOutStatus").contains("Logger getrennt")) << text("readOutStatus").toStdString();
}

TEST_F(Reliability, AReadOutSurvivesTheWindowBeingBusyInTheMiddleOfIt) {
  constexpr std::size_t FlashSize = 16384;  // 1.4 s on the line at 115200 baud
  startWithLogger({"--demo-days", "3", "--flash-size", QString::number(FlashSize), "--baud", "115200"});
  ASSERT_TRUE(waitForTicks(1));
  click("FlashLesen");
  // Mid read-out the window's thread is held up for 300 ms, as a long save
  // or a stopped process would; the logger sends on without a pause.
  ASSERT_TRUE(waitUntil([&] { return text("LR").toInt() > 1000; }));
  QThread::msleep(300);
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(file("Flash.tmp")); }, 20s));
  const std::string flash = sim::demoFlash(3, FlashSize);
  const std::size_t kept = capturedLength(span(flash));
  EXPECT_EQ(readFile(file("Flash.tmp")), QByteArray::fromStdString(flash.substr(0, kept)));
}

TEST_F(Reliability, ALoggerThatPausesInTheMiddleOfItsDumpIsReadOutWhole) {
  startWithLogger({"--demo-days", "1", "--pause-after", "1000", "--pause-ms", "700"});
  ASSERT_TRUE(waitForTicks(1));
  click("FlashLesen");
  ASSERT_TRUE(waitUntil([&] { return logger->received() == "F\x1B\x1B\x1B"; }, 5s));
  const std::string flash = sim::demoFlash(1);
  const std::size_t kept = capturedLength(span(flash));
  EXPECT_EQ(readFile(file("Flash.tmp")), QByteArray::fromStdString(flash.substr(0, kept)));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("").toStdString();
}

TEST_F(Reliability, OnlyTheAnswerToAnFSentOnThisConnectionIsAReadOut) {
  writeFile(file("Flash.tmp"), "previous read-out");
  auto first = std::make_unique<sim::PtyLink>();
  plugIn(QString::fromStdString(first->terminalPath()));
  writeFile(file("velmar.ini"), "[Default]\ncomport=" + file("logger").toUtf8() + "\n");
  startWindow();
  ASSERT_FALSE(form->startupFailed()) << startupErrors.join("").toStdString();
  ASSERT_TRUE(waitForTicks(1));

  // A read-out cut off by the unplugging.
  click("FlashLesen");
  ASSERT_TRUE(waitUntil([&] { return farEndReads(*first) == "F"; }));
  writeAll(*first, std::string(500, char(40)));
  // Unplugged as soon as the bytes are in, long before the read could end on a pause.
  ASSERT_TRUE(waitUntil([&] { return port().queueCounts().input == 500; }));
  first.reset();
  ASSERT_TRUE(waitUntil([&] { return !port().isOpen(); }, 2s));
  // An "F" clicked while unplugged never reaches the logger.
  click("FlashLesen");
  ASSERT_TRUE(waitForTicks(2));

  // Back again, the logger sends a few bytes of its own accord.
  sim::PtyLink second;
  plugIn(QString::fromStdString(second.terminalPath()));
  ASSERT_TRUE(waitUntil([&] { return port().isOpen(); }, 5s));
  std::uint32_t completed = 0;  // the bytes of the read that completed
  QObject::connect(&form->connection().link(), &LoggerLink::polled, form.get(),
                   [&](const SerialPort::ReadStatus& read, const SerialPort::QueueCounts&) {
                     if (read.completed) completed = read.count;
                   });
  writeAll(second, "\x01\x02\x03\x04\x05\x06\x07\x08");
  ASSERT_TRUE(waitUntil([&] { return completed == 8; }, 3s));
  EXPECT_EQ(readFile(file("Flash.tmp")), "previous read-out");

  // An "F" that gets no answer is told, and stays open: what the logger
  // sends later is still its read-out.
  click("FlashLesen");
  ASSERT_TRUE(waitUntil([&] { return farEndReads(second) == "F"; }));
  ASSERT_TRUE(waitUntil([&] { return warnings.size() == 1; }, 7s));
  EXPECT_TRUE(warnings[0].contains("antwortet nicht")) << warnings[0].toStdString();
  writeAll(second, "\x0A\x0B" + std::string(128, '\xFF'));
  ASSERT_TRUE(waitUntil([&] { return readFile(file("Flash.tmp")) == "\x0A\x0B" + QByteArray(127, '\xFF'); }, 3s));
  EXPECT_EQ(warnings.size(), 1);
}

TEST_F(Reliability, ASecondCopyOfTheProgramIsRefusedTheLoggersPort) {
  startWithLogger();
  ASSERT_FALSE(form->startupFailed());
  QTemporaryDir otherDir;
  writeFile(otherDir.filePath("velmar.ini"), "[Default]\ncomport=" + logger->terminal().toUtf8() + "\n");
  TMainForm second(otherDir.path(), prompts());
  EXPECT_TRUE(second.startupFailed());
  ASSERT_EQ(startupErrors.size(), 1);
  EXPECT_TRUE(startupErrors[0].contains("anderen Programm")) << startupErrors[0].toStdString();
  EXPECT_TRUE(port().isOpen());
}

// The unattended monitor holds the logger: the window's start-up box says
// who, and that the two cannot share it.
TEST_F(Reliability, TheStartUpBoxNamesTheMonitorThatHoldsThePort) {
  logger = std::make_unique<SimulatedLogger>();
  QTemporaryDir monitorDir;
  writeFile(monitorDir.filePath("velmar.ini"), "[Default]\ncomport=" + logger->terminal().toUtf8() + "\n");
  QProcess monitor;
  monitor.start(QStringLiteral(VELMAR_CLI_PATH), {"-C", monitorDir.path(), "monitor", "--every", "1s"});
  ASSERT_TRUE(monitor.waitForStarted());
  ASSERT_TRUE(waitUntil([&] { return readFile(monitorDir.filePath("protok.txt")).contains("Messreihe"); }));
  writeFile(file("velmar.ini"), "[Default]\ncomport=" + logger->terminal().toUtf8() + "\n");
  startWindow();
  EXPECT_TRUE(form->startupFailed());
  ASSERT_FALSE(startupErrors.isEmpty());
  const QString said = startupErrors.join('\n');
  EXPECT_TRUE(said.contains("Die Überwachung hält ihn: velmar-cli -C " + monitorDir.path() +
                            " monitor --every 1s (PID " + QString::number(monitor.processId()) + ")"))
      << said.toStdString();
  EXPECT_TRUE(said.contains("Fenster und Überwachung können ihn nicht teilen; erst sie beenden")) << said.toStdString();
  monitor.terminate();
  EXPECT_TRUE(monitor.waitForFinished());
}

TEST_F(Reliability, AFloodKeepsTheTickAndMemoryAndEndsTheReadAtItsSize) {
  // 10 MB of samples and no erased memory: no end mark ever comes.
  constexpr std::size_t FloodSize = 10 << 20;
  const std::string flood(FloodSize, char(40));
  writeFile(file("flood.bin"), QByteArray::fromStdString(flood));
  startWithLogger({"--flash-size", QString::number(FloodSize), "--flash", file("flood.bin")});
  ASSERT_TRUE(waitForTicks(1));

  std::size_t readOutSize = 0;
  QObject::connect(&form->connection().link(), &LoggerLink::readOut, form.get(),
                   [&](const LoggerLink::ReadOut& readOut) { readOutSize = readOut.bytes.size(); });
  const long residentBefore = statusKilobytes("VmRSS");

  click("FlashLesen");
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(file("Flash.tmp")); }, 30s));
  waitForTicks(20);  // the stop goes out; what is still on the line drains

  EXPECT_EQ(readOutSize, SerialPort::ReadSize);
  EXPECT_EQ(readFile(file("Flash.tmp")), QByteArray::fromStdString(flood.substr(0, SerialPort::ReadSize)));
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains("ohne Endemarke nach 300000 Bytes")) << warnings[0].toStdString();
  // The tick's rhythm through the flood is measured by scripts/bench.
  EXPECT_LT(statusKilobytes("VmRSS") - residentBefore, 64 * 1024);
  EXPECT_TRUE(logger->received().startsWith("F\x1B\x1B\x1B"));
}

TEST_F(Reliability, AReadOnlyWorkingDirectoryStillRunsTheLoggerAndWarnsOnCapture) {
  ScratchFileSystem scratch(file("ro"), "size=1m");
  if (!scratch.mounted()) GTEST_SKIP() << "no right to mount a scratch file system";
  logger = std::make_unique<SimulatedLogger>(QStringList{"--demo-days", "1"});
  writeFile(file("ro/velmar.ini"), "[Default]\ncomport=" + logger->terminal().toUtf8() + "\n");
  ASSERT_TRUE(scratch.makeReadOnly());

  startWindow(file("ro"));
  ASSERT_FALSE(form->startupFailed());
  ASSERT_TRUE(waitForTicks(1));
  click("FlashLesen");
  // The log cannot be written either; that is said once, before the
  // capture's warnings for the working file and the archive.
  ASSERT_TRUE(waitUntil([&] { return warnings.size() == 3; }, 20s));
  EXPECT_TRUE(warnings[0].contains("protok.txt"));
  EXPECT_TRUE(warnings[1].contains("Flash.tmp"));
  EXPECT_TRUE(warnings[2].contains("Archiv"));
  ASSERT_TRUE(waitUntil([&] { return logger->received() == "F\x1B\x1B\x1B"; }, 3s));
  EXPECT_EQ(warnings.size(), 3);
  EXPECT_EQ(QDir(file("ro")).entryList(QDir::Files | QDir::Hidden), QStringList{"velmar.ini"});
}

TEST_F(Reliability, ALogThatCannotBeWrittenIsReportedOnceAndCommandsStillGoOut) {
  QDir(dir.path()).mkdir("protok.txt");
  startWithLogger();
  ASSERT_TRUE(waitForTicks(1));
  click("RAMlesen");
  ASSERT_TRUE(waitUntil([&] { return logger->received() == "R"; }));
  click("p1sek");
  ASSERT_TRUE(waitUntil([&] { return logger->received() == "R1P"; }));
  EXPECT_TRUE(QFileInfo(file("protok.txt")).isDir());
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains("protok.txt"));
}

TEST_F(Reliability, SavingToAFullOrReadOnlyFileSystemLeavesNothingHalfWritten) {
  ScratchFileSystem full(file("full"), "size=64k");
  ScratchFileSystem readOnly(file("readonly"), "size=64k");
  if (!full.mounted() || !readOnly.mounted()) GTEST_SKIP() << "no right to mount a scratch file system";
  ASSERT_TRUE(readOnly.makeReadOnly());
  writeFile(file("Flash.tmp"), QByteArray(256 * 1024, char(40)));
  writeFile(file("velmar.ini"), "[Default]\ncomport=/dev/velmar-none\n");
  startWindow();
  const QString title = form->windowTitle();

  fileChoices = {file("full/run.pda"), file("readonly/run.pda")};
  click("DateiSpeichern");
  click("DateiSpeichern");
  ASSERT_EQ(warnings.size(), 2);
  EXPECT_TRUE(warnings[0].contains("full/run.pda"));
  EXPECT_TRUE(warnings[1].contains("readonly/run.pda"));
  EXPECT_EQ(form->windowTitle(), title);
  EXPECT_TRUE(QDir(file("full")).entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_TRUE(QDir(file("readonly")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Reliability, AFullDiskNeverLeavesAnEmptyOrShortenedFile) {
  ScratchFileSystem full(file("full"), "size=64k");
  if (!full.mounted()) GTEST_SKIP() << "no right to mount a scratch file system";
  logger = std::make_unique<SimulatedLogger>(QStringList{"--demo-days", "1"});
  // Without "baud", start-up has to write the settings back.
  const QByteArray settings = "[Default]\ncomport=" + logger->terminal().toUtf8() + "\n";
  const QByteArray readOut = bytes({0xE2, 0xCD, 0x85, 40, 41, 42});
  writeFile(file("full/velmar.ini"), settings);
  writeFile(file("full/Flash.tmp"), readOut);
  full.fill();

  startWindow(file("full"));
  ASSERT_FALSE(form->startupFailed());
  ASSERT_TRUE(waitForTicks(1));
  click("FlashLesen");  // a read-out of a few KB, the size a buffered writer gets wrong
  ASSERT_TRUE(waitUntil([&] { return logger->received() == "F\x1B\x1B\x1B"; }, 20s));

  fileChoices = {file("full/run.pda"), file("full/chart.png"), file("full/samples.csv")};
  click("DateiSpeichern");
  chooseMenuEntry("Image1", "Diagramm als PNG speichern…");
  chooseMenuEntry("Image1", "Daten als CSV exportieren…");
  printToPdf = file("full/report.pdf");
  click("Button1");

  EXPECT_EQ(readFile(file("full/velmar.ini")), settings);
  EXPECT_EQ(readFile(file("full/Flash.tmp")), readOut);
  EXPECT_EQ(QDir(file("full")).entryList(QDir::Files | QDir::Hidden),
            QStringList({"filler", "Flash.tmp", "velmar.ini"}));
  // Each failure is told, naming its file; the log's only once.
  const QStringList named = {"protok.txt", "Flash.tmp", "Archiv", "run.pda", "chart.png", "samples.csv", "report.pdf"};
  ASSERT_EQ(warnings.size(), named.size()) << warnings.join("\n").toStdString();
  for (qsizetype i = 0; i < named.size(); ++i) EXPECT_TRUE(warnings[i].contains(named[i])) << warnings[i].toStdString();
}

TEST_F(Reliability, ASeriesRecordsEveryAnswerGivesWayToAReadOutAndBridgesAnUnplug) {
  auto first =
      std::make_unique<SimulatedLogger>(QStringList{"--demo-days", "1", "--baud", "9600", "--measurement", "42"});
  plugIn(*first);
  writeFile(file("velmar.ini"), "[Default]\ncomport=" + file("logger").toUtf8() + "\n");
  startWindow();
  ASSERT_FALSE(form->startupFailed()) << startupErrors.join("").toStdString();
  ASSERT_TRUE(waitForTicks(1));
  chooseMenuEntry("GroupBox2", "Messreihe…");
  auto* window = form->findChild<view::SeriesWindow*>();
  ASSERT_TRUE(window && window->isVisible());
  const auto count = [&](bool valued) {
    const auto samples = window->data().samples();
    return std::count_if(samples.begin(), samples.end(),
                         [&](const SeriesSample& s) { return (s.value() != SeriesSample::Gap) == valued; });
  };
  window->startButton()->click();  // every second
  ASSERT_TRUE(waitUntil([&] { return count(true) >= 2; }, 5s));
  EXPECT_EQ(window->currentValue()->text(), "42");

  // A read-out in the middle: read whole, and no "M" goes out between the "F" and its stop.
  click("FlashLesen");
  ASSERT_TRUE(waitUntil([&] { return first->received().contains("\x1B\x1B\x1B"); }, 10s));
  const QByteArray wire = first->received();
  const qsizetype asked = wire.indexOf('F');
  EXPECT_FALSE(wire.mid(asked, wire.indexOf("\x1B\x1B\x1B", asked) - asked).contains('M')) << wire.toStdString();
  const std::string flash = sim::demoFlash(1);
  EXPECT_EQ(readFile(file("Flash.tmp")), QByteArray::fromStdString(flash.substr(0, capturedLength(span(flash)))));
  const auto beforeUnplug = count(true);
  ASSERT_TRUE(waitUntil([&] { return count(true) >= beforeUnplug + 2; }, 5s));  // it goes on

  // Unplugged: gaps; back again: values.
  first.reset();
  const auto gaps = count(false);
  ASSERT_TRUE(waitUntil([&] { return count(false) > gaps + 1; }, 5s));
  SimulatedLogger second({"--measurement", "42"});
  plugIn(second);
  const auto beforeReplug = count(true);
  ASSERT_TRUE(waitUntil([&] { return count(true) > beforeReplug; }, 10s));

  // "Datenverkehr Stoppen" stops the series too.
  click("datastop");
  EXPECT_TRUE(window->startButton()->isEnabled());
  const auto points = window->data().samples().size();
  idleFor(1500ms);
  EXPECT_EQ(window->data().samples().size(), points);

  // The file has every point as its line, a gap with an empty value.
  const QStringList files = QDir(dir.path()).entryList({QStringLiteral("Messreihe_*.csv")});
  ASSERT_EQ(files.size(), 1);
  EXPECT_TRUE(window->fileLine()->text().endsWith(files.front()));
  const QStringList lines = QString::fromUtf8(readFile(dir.filePath(files.front()))).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), qsizetype(points) + 1);
  EXPECT_EQ(lines.front(), "Datum und Uhrzeit;Wert");
  const QRegularExpression line(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d;(42)?$"));
  for (const QString& text : lines.mid(1)) EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
  EXPECT_EQ(lines.filter(QRegularExpression(";$")).size(), count(false));
  // The log has the series' start and end, not an "M" a point.
  const QString logged = QString::fromUtf8(log());
  EXPECT_EQ(logged.count(QStringLiteral("PC->Velmar:  M")), 0);
  EXPECT_EQ(logged.count(QStringLiteral("Messreihe alle 1 s gestartet")), 1);
  const auto ended =
      QRegularExpression(QStringLiteral("Messreihe beendet: (\\d+) M gesendet, (\\d+) ohne Antwort")).match(logged);
  ASSERT_TRUE(ended.hasMatch()) << logged.toStdString();
  EXPECT_GE(ended.captured(1).toInt(), count(true));
}

TEST_F(Reliability, ASeriesFileThatFailsIsTriedAtEachPointAndTheWindowSaysHowItGoes) {
  logger = std::make_unique<SimulatedLogger>(QStringList{"--measurement", "42"});
  writeFile(file("velmar.ini"), "[Default]\ncomport=" + logger->terminal().toUtf8() + "\n");
  startWindow();
  ASSERT_TRUE(waitForTicks(1));
  chooseMenuEntry("GroupBox2", "Messreihe…");
  auto* window = form->findChild<view::SeriesWindow*>();
  window->startButton()->click();  // every second
  const auto seriesFiles = [&] { return QDir(dir.path()).entryList({QStringLiteral("Messreihe_*.csv")}); };
  ASSERT_TRUE(waitUntil([&] { return window->data().samples().size() >= 1; }, 5s));
  ASSERT_EQ(seriesFiles().size(), 1);
  const QString name = seriesFiles().front(), path = dir.filePath(name);
  EXPECT_TRUE(window->fileLine()->text().endsWith(name)) << window->fileLine()->text().toStdString();

  // A directory in the file's place: no line can be written, for root too.
  ASSERT_TRUE(QDir().rename(path, file("before.csv")));
  ASSERT_TRUE(QDir().mkdir(path));
  const auto lineSays = [&](const QString& what) { return window->fileLine()->text().contains(what); };
  ASSERT_TRUE(waitUntil([&] { return lineSays(QStringLiteral("Schreibfehler seit")); }, 5s));
  EXPECT_TRUE(lineSays(name + QString::fromUtf8(" – Schreibfehler seit ")));
  EXPECT_TRUE(lineSays(QStringLiteral(", wird weiter versucht"))) << window->fileLine()->text().toStdString();
  ASSERT_EQ(warnings.size(), 1);  // a box the first time, so it is seen even with the window hidden
  EXPECT_TRUE(warnings[0].contains(name)) << warnings[0].toStdString();
  const auto failedAt = window->data().samples().size();
  ASSERT_TRUE(waitUntil([&] { return window->data().samples().size() >= failedAt + 1; }, 5s));  // failing on

  ASSERT_TRUE(QDir().rmdir(path));
  ASSERT_TRUE(waitUntil([&] { return lineSays(QStringLiteral("wieder geschrieben seit")); }, 5s));
  const QRegularExpressionMatch missing =
      QRegularExpression(QStringLiteral("; (\\d+) Zeilen? fehl")).match(window->fileLine()->text());
  ASSERT_TRUE(missing.hasMatch()) << window->fileLine()->text().toStdString();
  EXPECT_GE(missing.captured(1).toInt(), 2);
  window->stopButton()->click();
  EXPECT_EQ(warnings.size(), 1);
  // Every point is in one of the two files, or counted as missing.
  const QByteArray before = readFile(file("before.csv")), after = readFile(path);
  EXPECT_TRUE(after.startsWith("Datum und Uhrzeit;Wert\r\n")) << after.toStdString();
  EXPECT_EQ(before.count("\r\n") - 1 + after.count("\r\n") - 1 + missing.captured(1).toInt(),
            qsizetype(window->data().samples().size()));
}
