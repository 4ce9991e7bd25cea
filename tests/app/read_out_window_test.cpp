// A read-out in the real window against the simulated logger at 9600 baud
// (3 days of logging: about 5 s on the wire), and the person at the desk
// clicking while it runs. Nothing they do may cut it or lose it.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>

#include "link/end_mark.h"
#include "tests/app/window_fixture.h"
#include "tools/sim/logger_model.h"

using namespace velmar;
using namespace velmar::test;
using namespace std::chrono_literals;

namespace {

const QByteArray Stop = "\x1B\x1B\x1B";

QByteArray capturedDemo(int days) {
  const std::string flash = sim::demoFlash(days);
  return QByteArray::fromStdString(flash.substr(0, capturedLength(span(flash))));
}

class ReadOutWindow : public WindowTest {
 protected:
  void startPaced(int days = 3) {
    startWithLogger({"--demo-days", QString::number(days), "--baud", "9600"});
    ASSERT_FALSE(form->startupFailed());
    ASSERT_TRUE(waitForTicks(3));
  }
  // Under way: bytes have come, the end mark is seconds off.
  void clickFlashLesenAndWaitForBytes() {
    click("FlashLesen");
    ASSERT_TRUE(waitUntil([&] { return text("readOutStatus").contains("Bytes/s"); }, 5s));
  }
  QByteArray newestArchived() const {
    const QStringList names = QDir(file("Archiv")).entryList(QDir::Files, QDir::Name);
    return names.isEmpty() ? QByteArray() : readFile(QDir(file("Archiv")).filePath(names.last()));
  }
};

}  // namespace

TEST_F(ReadOutWindow, AClickDuringTheReadOutNeitherCutsNorLosesIt) {
  startPaced(1);  // about 1,6 s on the wire: time enough to click in the middle
  struct Case {
    const char* what;
    const char* button;
    QByteArray wireAfter;  // what the logger receives from the "F" on
    bool whole;            // else a part of the front, stored all the same
    QByteArray logged;     // a record the log must hold
    const char* said;      // on the line under the chart
  };
  const Case cases[] = {
      {"a second FlashLesen is not sent", "FlashLesen", "F" + Stop, true,
       "PC->Velmar:  F (nicht gesendet: Auslesung läuft)", "Auslesung gespeichert"},
      {"RAM lesen goes out after the stop", "RAMlesen", "F" + Stop + "R", true, "PC->Velmar:  R", "archiviert als"},
      {"Datenverkehr Stoppen ends it with what arrived", "datastop", "F" + Stop, false, "PC->Velmar:  " + Stop,
       "Abgebrochen"},
  };
  const QByteArray demo = capturedDemo(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray before = logger->received();
    writeFile(file("Flash.tmp"), "previous read-out");
    clickFlashLesenAndWaitForBytes();
    if (::testing::Test::HasFatalFailure()) return;
    click(c.button);
    ASSERT_TRUE(waitUntil([&] { return readFile(file("Flash.tmp")) != "previous read-out"; }, 15s));
    ASSERT_TRUE(waitUntil([&] { return logger->received() == before + c.wireAfter; }, 5s))
        << logger->received().mid(before.size()).toStdString();
    const QByteArray stored = readFile(file("Flash.tmp"));
    if (c.whole) {
      EXPECT_EQ(stored, demo);
    } else {
      EXPECT_TRUE(!stored.isEmpty() && stored.size() < demo.size() && demo.startsWith(stored)) << stored.size();
    }
    EXPECT_EQ(newestArchived(), stored);
    EXPECT_TRUE(log().contains(c.logged));
    EXPECT_TRUE(text("readOutStatus").contains(c.said)) << text("readOutStatus").toStdString();
    if (c.wireAfter.endsWith('R')) {
      ASSERT_TRUE(waitUntil([&] { return text("LStu") != "00"; }, 3s));  // the held R's answer
    }
  }
  EXPECT_NE(text("LStu"), "00");  // the RAM image came, after the read-out
  // Only the read-out that was stopped is told as perhaps incomplete.
  ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
  EXPECT_TRUE(warnings[0].contains("vielleicht unvollständig"));
}

TEST_F(ReadOutWindow, AnEraseConfirmedDuringTheReadOutGoesOutOnlyAfterAWholeReadOut) {
  startPaced();
  // Whole: the erase follows the stop. Stopped halfway: what was not read out is not erased.
  clickFlashLesenAndWaitForBytes();
  click("FlashLoeschen");
  EXPECT_EQ(eraseQuestions, 1);
  ASSERT_TRUE(waitUntil([&] { return logger->received() == "F" + Stop + "C"; }, 15s));
  EXPECT_EQ(readFile(file("Flash.tmp")), capturedDemo(3));

  // The simulator's flash is erased now: a fresh one for the second half.
  logger = std::make_unique<SimulatedLogger>(QStringList{"--demo-days", "3", "--baud", "9600"});
  writeFile(dir.filePath("velmar.ini"), "[Default]\ncomport=" + logger->terminal().toUtf8() + "\n");
  startWindow();
  ASSERT_TRUE(waitForTicks(3));
  clickFlashLesenAndWaitForBytes();
  click("FlashLoeschen");
  click("datastop");
  idleFor(1s);
  EXPECT_EQ(logger->received(), "F" + Stop);
  EXPECT_TRUE(log().contains("PC->Velmar:  C (nicht gesendet: die Auslesung ist vielleicht unvollständig)"));
  EXPECT_TRUE(warnings.join('\n').contains("nicht gelöscht")) << warnings.join('\n').toStdString();
}

TEST_F(ReadOutWindow, AnEraseForAReadOutThatNeverBeganIsNotSent) {
  // The logger answers "F" only after 7 s: by then the read-out has ended with nothing.
  startWithLogger({"--demo-days", "1", "--flash-delay-ms", "7000"});
  ASSERT_TRUE(waitForTicks(3));
  const struct {
    const char* what;
    const char* thenClick;  // after the confirmed erase
  } cases[] = {{"no answer within 5 s", nullptr}, {"Datenverkehr Stoppen before the first byte", "datastop"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray before = logger->received();
    const qsizetype toldBefore = warnings.size();
    click("FlashLesen");
    idleFor(1s);
    click("FlashLoeschen");
    if (c.thenClick) click(c.thenClick);
    ASSERT_TRUE(waitUntil([&] { return logger->received() == before + "F" + Stop; }, 10s))
        << logger->received().toHex().toStdString();
    idleFor(500ms);
    EXPECT_EQ(logger->received(), before + "F" + Stop);
    EXPECT_EQ(log().count("PC->Velmar:  C (nicht gesendet: vom Logger kam keine Auslesung)"), &c - cases + 1);
    for (const QByteArray& record : log().split('\n')) EXPECT_FALSE(record.trimmed().endsWith("PC->Velmar:  C"));
    EXPECT_TRUE(warnings.mid(toldBefore).join('\n').contains("nicht gelöscht")) << warnings.join('\n').toStdString();
    EXPECT_FALSE(text("lastTold").startsWith("Flash gelöscht")) << text("lastTold").toStdString();
  }
}

TEST_F(ReadOutWindow, ALateAnswerIsStillTheReadOut) {
  startWithLogger({"--demo-days", "1", "--flash-delay-ms", "6500"});
  ASSERT_TRUE(waitForTicks(3));
  click("FlashLesen");
  ASSERT_TRUE(waitUntil([&] { return !warnings.isEmpty(); }, 10s));
  EXPECT_TRUE(warnings[0].contains("bleibt offen")) << warnings[0].toStdString();
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(file("Flash.tmp")); }, 10s));
  EXPECT_EQ(readFile(file("Flash.tmp")), capturedDemo(1));
  EXPECT_TRUE(text("readOutStatus").contains("kam doch noch")) << text("readOutStatus").toStdString();
  EXPECT_TRUE(waitUntil([&] { return logger->received() == "F" + Stop; }, 3s));
}

TEST_F(ReadOutWindow, ALoggerLeftDumpingIsStoppedBeforeTheF) {
  // A program killed mid read-out: the logger goes on sending its memory.
  logger = std::make_unique<SimulatedLogger>(QStringList{"--demo-days", "3", "--baud", "9600"});
  {
    const int killed = ::open(logger->terminal().toUtf8().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(killed, 0);
    ASSERT_EQ(::write(killed, "F", 1), 1);
    ASSERT_TRUE(waitUntil([&] { return logger->received() == "F"; }, 5s));
    ::close(killed);
  }
  writeFile(dir.filePath("velmar.ini"), "[Default]\ncomport=" + logger->terminal().toUtf8() + "\n");
  startWindow();
  ASSERT_TRUE(waitForTicks(1));
  click("FlashLesen");
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(file("Flash.tmp")); }, 20s));
  EXPECT_EQ(readFile(file("Flash.tmp")), capturedDemo(3));  // the new answer alone
  EXPECT_TRUE(waitUntil([&] { return logger->received() == "F" + Stop + "F" + Stop; }, 3s))
      << logger->received().toHex().toStdString();
}

TEST_F(ReadOutWindow, SigtermMidReadOutSendsTheStopAndClosesTheWindow) {
  startPaced();
  form->closeOnQuitSignals();
  writeFile(file("Flash.tmp"), "previous read-out");
  clickFlashLesenAndWaitForBytes();
  ::kill(::getpid(), SIGTERM);
  ASSERT_TRUE(waitUntil([&] { return !form->isVisible(); }, 3s));
  EXPECT_TRUE(waitUntil([&] { return logger->received() == "F" + Stop; }, 3s));
  EXPECT_EQ(readFile(file("Flash.tmp")), "previous read-out");
}
