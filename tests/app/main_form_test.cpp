/*
 * Tests of the main window, run through the WindowTest fixture against a simulated logger or a
 * pseudo-terminal. They cover start-up with missing, partial or unreadable settings and the
 * start-up box, the bytes each button sends and what goes into protok.txt, clicks made between
 * ticks, setting the clock, closing while a series records, keyboard shortcuts, and taking a port
 * once it appears. The window sends and reads on its tick, not when clicked, so most tests start
 * it, wait for a tick with waitForTicks, then poll with waitUntil. Fixture fields such as
 * eraseConfirmed, quitConfirmed, startupChoice, portsToTry and dialogScript answer the window's
 * questions, and counters such as eraseQuestions and quitQuestions record how often it asked. The
 * last test drives the real start-up box with keys instead.
 */
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>

#include <ctime>

#include "link/protocol.h"
#include "tests/app/window_fixture.h"
#include "tools/sim/pty_link.h"
#include "view/series_window.h"

using namespace velmar;
using namespace velmar::test;
using namespace std::chrono_literals;

namespace {
// The log writes "\r\n" before each record and nothing after the last one, so the count of line
// breaks is the count of records: "\r\nA\r\nB" gives 2.
int logRecords(const QByteArray& log) { return int(log.count("\r\n")); }
}  // namespace

// For each case, the settings file the window leaves behind and the single error it reports for a
// port that will not open.
TEST_F(WindowTest, StartUpWritesTheSettingsBackAndReportsAPortItCannotOpen) {
  struct Case {
    const char* what;
    // A default QByteArray is null, which differs from an empty one: here it means that the file
    // is not written at all.
    QByteArray before;  // null: no settings file
    QByteArray after;
    const char* portNamed;
    // Only "Grund: " is checked on first start, so the case passes whatever reason the system
    // gives for COM2.
    const char* reason;  // in German, whatever the system's language
  };
  const Case cases[] = {
      {"first start", {}, "[Default]\ncomport=COM2\nbaud=9600\n", "COM2", "Grund: "},
      {"baud added", "[Default]\ncomport=/dev/velmar-none\n", "[Default]\ncomport=/dev/velmar-none\nbaud=9600\n",
       "/dev/velmar-none", "Datei oder Gerät nicht vorhanden"},
      {"empty port name", "[Default]\ncomport=\nbaud=4800\n", "[Default]\ncomport=\nbaud=4800\n", "(keiner)",
       "Kein Gerätename angegeben"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed first, so a file left by the previous case never reaches this one.
    QFile::remove(file("velmar.ini"));
    if (!c.before.isNull()) writeFile(file("velmar.ini"), c.before);
    // The fixture collects errors across starts, so they are cleared for the size check below.
    startupErrors.clear();
    startWindow();
    EXPECT_TRUE(form->startupFailed());
    EXPECT_FALSE(port().isOpen());
    ASSERT_EQ(startupErrors.size(), 1);
    EXPECT_TRUE(startupErrors[0].startsWith(QStringLiteral("Kann COM-Port nicht öffnen !\n")));
    EXPECT_TRUE(startupErrors[0].contains(QLatin1String(c.portNamed)));
    EXPECT_TRUE(startupErrors[0].contains(file("velmar.ini")));
    EXPECT_TRUE(startupErrors[0].contains(QString::fromUtf8(c.reason))) << startupErrors[0].toStdString();
    // What there is to choose from: the ports present, or that there are none.
    EXPECT_TRUE(startupErrors[0].contains("serielle")) << startupErrors[0].toStdString();
    // Only a missing baud is filled in with 9600. The empty port name and baud 4800 are written
    // back exactly as they were.
    EXPECT_EQ(readFile(file("velmar.ini")), c.after);
  }
}

TEST_F(WindowTest, TheStartUpMessageStaysShortAndSaysWhenTheSettingsCannotBeRead) {
  // A port name of nearly 1 MB (the most a settings file may hold): the
  // message box must not lay out every character.
  writeFile(file("velmar.ini"), "[Default]\ncomport=/dev/" + QByteArray((1 << 20) - 100, 'x') + "\n");
  startWindow();
  ASSERT_EQ(startupErrors.size(), 1);
  EXPECT_LT(startupErrors[0].size(), 2000);
  // A prefix of the name is enough: the message may cut the rest.
  EXPECT_TRUE(startupErrors[0].contains("/dev/xxx"));
  EXPECT_TRUE(startupErrors[0].contains("eingestellt"));

  // A directory under the settings name cannot be read as a file, so the message must say that and
  // must not report a port as set.
  QFile::remove(file("velmar.ini"));
  QDir(dir.path()).mkdir("velmar.ini");
  startupErrors.clear();
  startWindow();
  ASSERT_EQ(startupErrors.size(), 1);
  EXPECT_TRUE(startupErrors[0].contains("konnten nicht gelesen werden")) << startupErrors[0].toStdString();
  EXPECT_FALSE(startupErrors[0].contains("eingestellt"));
  EXPECT_TRUE(QFileInfo(file("velmar.ini")).isDir());
}

TEST_F(WindowTest, ShowsItsStartDisplayUntilTheFirstTick) {
  startWithLogger();
  EXPECT_FALSE(form->startupFailed());
  EXPECT_TRUE(startupErrors.isEmpty());
  // Before the first tick these labels show their own object names as their text.
  for (const char* name : {"LDatumZeit", "LR", "LW", "LSendbytes"}) EXPECT_EQ(text(name), QLatin1String(name));
  EXPECT_EQ(text("LTag"), "Mo");
  EXPECT_EQ(text("LStu"), "00");
  EXPECT_EQ(text("LMin"), "00");
  EXPECT_EQ(text("Level"), "25");
  EXPECT_EQ(text("LArbeitsverzeichnis"), dir.path());
  EXPECT_EQ(form->findChild<QTabWidget*>("LMessValue")->currentWidget()->objectName(), "TabSheet2");

  ASSERT_TRUE(waitForTicks(1));
  // After a tick the date label holds a two-letter weekday, two blanks, the date and time, and a
  // trailing newline.
  EXPECT_TRUE(text("LDatumZeit").endsWith('\n'));
  EXPECT_EQ(text("LDatumZeit").mid(2, 2), "  ");  // German weekday, then two blanks
  EXPECT_EQ(text("LSendbytes"), "LSendbytes");    // nothing written yet
}

// Buttons are clicked in table order. `wire` grows by each command, so every wait checks the whole
// byte stream sent so far, not just the last command.
TEST_F(WindowTest, EveryCommandButtonPutsItsBytesOnTheWireAndInTheLog) {
  startWithLogger();
  ASSERT_TRUE(waitForTicks(1));
  const std::pair<const char*, Bytes> buttons[] = {
      {"FlashLoeschen", command::EraseFlash}, {"p1sek", command::StartLogging1s}, {"p6sek", command::StartLogging6s},
      {"p1min", command::StartLogging1min},   {"datastop", command::StopTraffic}, {"SofortMessung", command::Measure},
      {"RAMlesen", command::ReadRam},
  };
  QByteArray wire;
  int records = 0;
  for (const auto& [button, bytes] : buttons) {
    SCOPED_TRACE(button);
    click(button);
    wire += QByteArray::fromStdString(bytes);
    ++records;
    ASSERT_TRUE(waitUntil([&] { return logger->received() == wire; }, 3s)) << logger->received().toHex().toStdString();
    // Logged when it went out, not when it was clicked.
    EXPECT_TRUE(log().endsWith(QByteArray(" ---  PC->Velmar:  ") + QByteArray::fromStdString(bytes)));
    EXPECT_EQ(logRecords(log()), records);
    EXPECT_EQ(text("LSendbytes"), QString::fromLatin1(bytes.data(), qsizetype(bytes.size())));
    // Not asserted: a button whose command brings no answer still only needs the wait to pass.
    waitForTicks(2);  // let the answer, if any, be handled
  }
}

// The first click is cancelled, so nothing is sent and no log file is made. The second click is
// asked and sends "C". The question comes during click(), which is why the count is checked
// straight after it.
TEST_F(WindowTest, FlashLoeschenAsksFirstAndOnlyLoeschenErases) {
  startWithLogger();
  ASSERT_TRUE(waitForTicks(1));
  eraseConfirmed = false;  // "Abbrechen"
  click("FlashLoeschen");
  ASSERT_TRUE(waitForTicks(2));
  EXPECT_EQ(eraseQuestions, 1);
  EXPECT_EQ(logger->received(), "");
  EXPECT_FALSE(QFile::exists(file("protok.txt")));  // nothing was queued, so nothing logged
  eraseConfirmed = true;                            // "Löschen"
  click("FlashLoeschen");
  EXPECT_EQ(eraseQuestions, 2);
  ASSERT_TRUE(waitUntil([&] { return logger->received() == "C"; }, 3s));
}

// Only one command goes out per tick. The later click replaces the earlier one, whose record says
// what replaced it; LStu leaving "00" shows that the RAM answer was handled.
TEST_F(WindowTest, OfTwoClicksBeforeATickTheFirstIsLoggedAndToldAsNotSent) {
  startWithLogger();
  ASSERT_TRUE(waitForTicks(1));
  click("p1sek");
  click("RAMlesen");
  ASSERT_TRUE(waitUntil([&] { return text("LStu") != "00"; }));
  EXPECT_EQ(logger->received(), "R");
  EXPECT_EQ(logRecords(log()), 2);
  EXPECT_TRUE(log().contains("PC->Velmar:  1P (nicht gesendet: ersetzt durch R)\r\n"));
  EXPECT_TRUE(log().endsWith("PC->Velmar:  R"));
  // The logger was not told to log: the line says what became of the click instead.
  EXPECT_EQ(text("lastTold"), "Start: 1s nicht gesendet: ersetzt durch RAM lesen");
}

TEST_F(WindowTest, SetsTheLoggerClockAndReadsItBackFromRam) {
  // localtime_r fills a local copy, so the two readings taken below cannot overwrite each other.
  const auto localNow = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  };
  startWithLogger();
  ASSERT_TRUE(waitForTicks(1));
  const std::tm before = localNow();
  // The frame carries the PC's time codes at the tick it goes out at; the
  // minute may turn meanwhile.
  const auto frameNow = [] {
    const ClockReading clock = pcClock();
    return setClockFrame(clock.DayCode, clock.HourCode, clock.MinuteCode);
  };
  // The expected frame is built before the click and again while waiting. Accepting either one
  // allows for a minute turning between the click and the tick that sends the frame.
  const Bytes frameBefore = frameNow();
  click("SetzteZeit");
  Bytes frame;
  ASSERT_TRUE(waitUntil([&] {
    for (const Bytes& candidate : {frameBefore, frameNow()})
      if (logger->received() == QByteArray::fromStdString(candidate)) frame = candidate;
    return !frame.empty();
  })) << logger->received().toHex().toStdString();
  ASSERT_EQ(frame.size(), 6u);
  // One record with the prefix, one with the bare frame.
  EXPECT_EQ(logRecords(log()), 2);
  EXPECT_TRUE(log().contains(QByteArray("PC->Velmar:  ") + QByteArray::fromStdString(frame) + "\r\n"));
  EXPECT_TRUE(log().endsWith(QByteArray(" ---  ") + QByteArray::fromStdString(frame)));

  click("RAMlesen");
  ASSERT_TRUE(waitUntil([&] { return text("LTag") != "Mo"; }));
  const std::tm after = localNow();
  // The clock may pass a minute (or an hour, or midnight) while this runs.
  const auto either = [](int value, int a, int b) { return value == a || value == b; };
  // tm_wday counts Sunday as 0. Mapping it to 7 numbers the days Monday 1 to Sunday 7, as the day
  // box is compared here.
  const auto weekday = [](const std::tm& t) { return t.tm_wday == 0 ? 7 : t.tm_wday; };
  EXPECT_TRUE(either(text("LTag").toInt(), weekday(before), weekday(after))) << text("LTag").toStdString();
  EXPECT_TRUE(either(text("LStu").toInt(), before.tm_hour, after.tm_hour)) << text("LStu").toStdString();
  EXPECT_TRUE(either(text("LMin").toInt(), before.tm_min, after.tm_min)) << text("LMin").toStdString();
}

// Ctrl+Q while a series records asks first, and "Abbrechen" keeps both windows open. Escape then
// closes Messreihe and ends the series, so closing the main window asks nothing more.
TEST_F(WindowTest, ClosingWhileASeriesRecordsAsksFirstAndEscapeClosesMessreihe) {
  startWithLogger({"--measurement", "42"});
  ASSERT_TRUE(waitForTicks(1));
  chooseMenuEntry("GroupBox2", "Messreihe…");
  auto* series = form->findChild<view::SeriesWindow*>();
  ASSERT_TRUE(series && series->isVisible());
  series->startButton()->click();
  ASSERT_TRUE(waitForTicks(2));

  quitConfirmed = false;  // "Abbrechen"
  // Made active so that the key goes to the main window and not to the series window opened above
  // it.
  QApplication::setActiveWindow(form.get());
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), Qt::Key_Q,
                  Qt::ControlModifier);
  EXPECT_EQ(quitQuestions, 1);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(series->stopButton()->isEnabled());  // still recording

  QApplication::setActiveWindow(series);
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : series, Qt::Key_Escape);
  EXPECT_FALSE(series->isVisible());
  EXPECT_FALSE(series->stopButton()->isEnabled());  // closing it ended the series
  form->close();
  EXPECT_EQ(quitQuestions, 1);  // nothing records: no question
  EXPECT_FALSE(form->isVisible());
}

TEST_F(WindowTest, AClickOnTheLinkGroupReadsTheRamButAClickOnItsLabelsDoesNot) {
  // This one seeded record is the only one expected after the label clicks, which shows that those
  // clicks queued nothing.
  writeFile(file("protok.txt"), "\r\n15.12.2026 09:12:05 ---  PC->Velmar:  LP");  // what the logger was last told
  startWithLogger();
  ASSERT_TRUE(waitForTicks(1));
  ASSERT_FALSE(text("lastTold").isEmpty());
  for (const char* name :
       {"LDatumZeit", "LArbeitsverzeichnis", "LR", "LW", "LSendbytes", "Label3", "Label11", "lastTold"})
    QTest::mouseClick(form->findChild<QLabel*>(name), Qt::LeftButton);
  ASSERT_TRUE(waitForTicks(2));
  EXPECT_EQ(logger->received(), "");
  EXPECT_EQ(logRecords(log()), 1);

  // The frame of the group, and the strip of it past the last line's text.
  auto* group = form->findChild<QGroupBox*>("GroupBox1");
  const QRect told = form->findChild<QLabel*>("lastTold")->geometry();
  // A point on the group's frame, away from every label, reads the RAM.
  QTest::mouseClick(group, Qt::LeftButton, {}, QPoint(300, 75));
  ASSERT_TRUE(waitUntil([&] { return logger->received() == "R"; }));
  // Four pixels right of lastTold's rectangle, still inside the group, must count as the group and
  // not as the label.
  const QPoint pastTheText(told.right() + 4, told.center().y());
  ASSERT_LT(pastTheText.x(), 353);
  QTest::mouseClick(group, Qt::LeftButton, {}, pastTheText);
  ASSERT_TRUE(waitUntil([&] { return logger->received() == "RR"; }));
}

TEST_F(WindowTest, TheMeasurementBarFollowsTheAnswer) {
  startWithLogger({"--measurement", "40"});
  ASSERT_TRUE(waitForTicks(1));
  click("SofortMessung");
  // A measurement makes the port read every 10 ms until datastop sets it back to 100 ms.
  EXPECT_EQ(port().readInterval(), 10);
  QLabel* level = form->findChild<QLabel*>("Level");
  ASSERT_TRUE(waitUntil([&] { return level->text() == "40"; }));
  // The bar's width follows the value: an answer of 40 makes it 70 pixels wide.
  EXPECT_EQ(level->width(), 70);
  click("datastop");
  EXPECT_EQ(port().readInterval(), 100);
}

TEST_F(WindowTest, KeepsTickingWhenTheLoggerIsUnplugged) {
  startWithLogger();
  ASSERT_TRUE(waitForTicks(1));
  logger->stop();
  ASSERT_TRUE(waitUntil([&] { return !port().isOpen(); }, 3s));
  // The stale text is only replaced if ticks still run after the port has closed.
  form->findChild<QLabel*>("LDatumZeit")->setText("stale");
  ASSERT_TRUE(waitForTicks(2));
  EXPECT_NE(text("LDatumZeit"), "stale");
  // Two records: one when the click is queued, one when the tick drops it because nothing is
  // connected.
  click("RAMlesen");  // queued and logged; dropped at the tick, and logged as dropped
  ASSERT_TRUE(waitForTicks(2));
  EXPECT_EQ(logRecords(log()), 2);
  EXPECT_TRUE(log().contains(" ---  PC->Velmar:  R\r\n"));
  EXPECT_TRUE(log().endsWith(" ---  PC->Velmar:  R (nicht gesendet: Logger getrennt)"));
}

TEST_F(WindowTest, EachSeriesClaimsAFileOfItsOwnAndOneWithoutAPointLeavesNone) {
  startWithLogger({"--measurement", "42"});
  ASSERT_TRUE(waitForTicks(1));
  chooseMenuEntry("GroupBox2", "Messreihe…");
  auto* series = form->findChild<view::SeriesWindow*>();
  ASSERT_NE(series, nullptr);
  const auto files = [&] { return QDir(dir.path()).entryList({QStringLiteral("Messreihe_*.csv")}); };
  series->startButton()->click();
  // Stopped before any point arrives, so no file may be left.
  series->stopButton()->click();  // before the first point
  EXPECT_TRUE(files().isEmpty());
  for (int run = 0; run < 2; ++run) {  // two series, within a second or not
    series->startButton()->click();
    // Claimed at the start, written from the first point on.
    ASSERT_TRUE(waitUntil([&] {
      const QStringList names = files();
      return names.size() == run + 1 && std::all_of(names.begin(), names.end(), [&](const QString& name) {
               return QFileInfo(dir.filePath(name)).size() > 0;
             });
    }));
    series->stopButton()->click();
  }
  ASSERT_EQ(files().size(), 2);
  for (const QString& name : files())
    EXPECT_TRUE(readFile(dir.filePath(name)).startsWith("Datum und Uhrzeit;Wert\r\n")) << name.toStdString();
}

TEST_F(WindowTest, ClosingTheWindowMidReadOutSendsTheStop) {
  // Three demo days at 9600 baud take about 5 s to dump, which leaves time to close the window
  // partway through.
  startWithLogger({"--demo-days", "3", "--baud", "9600"});  // 5 s to the end mark
  ASSERT_TRUE(waitForTicks(1));
  click("FlashLesen");
  ASSERT_TRUE(waitUntil([&] { return text("LR").toInt() > 100; }));  // well into the dump
  form->close();
  // Written and drained before close() returns; the logger records it as it reads it,
  // long before the end mark would have brought the stop.
  EXPECT_TRUE(waitUntil([&] { return logger->received() == "F\x1B\x1B\x1B"; }, 1s));
  EXPECT_TRUE(log().endsWith(" ---  PC->Velmar:  \x1B\x1B\x1B"));
}

TEST_F(WindowTest, KeysDoWhatTheirButtonsDo) {
  // 1000 bytes of the value 40 make a flash image to page through. The paging cases below expect
  // pages of 150 and a last offset of 1000 - 100.
  writeFile(file("Flash.tmp"), QByteArray(1000, char(40)));
  startWindow();
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QStringList dialogsRun;
  // Each dialog the window opens is recorded by its title and cancelled.
  dialogScript = [&](QDialog& dialog) {
    dialogsRun << dialog.windowTitle();
    return false;
  };
  struct Case {
    const char* what;
    QKeyCombination key;
    std::function<bool()> done;
  };
  // The cases run in order and build on each other's state: Page Up expects offset 0 only because
  // Page Down ran before it, and Ctrl+Q comes last because it closes the window.
  const Case cases[] = {
      {"Ctrl+O loads", Qt::CTRL | Qt::Key_O, [&] { return dialogTitles.value(0) == "Flash-Datei vom PC laden....."; }},
      {"Ctrl+S saves", Qt::CTRL | Qt::Key_S, [&] { return dialogTitles.value(1) == "Flash-Datei abspeichern....."; }},
      {"Ctrl+P prints", Qt::CTRL | Qt::Key_P, [&] { return printDialogs == 1; }},
      {"F1 tells what this is", QKeyCombination(Qt::Key_F1),
       [&] { return informations == QStringList{"Über Velmar"}; }},
      {"F2 opens Anschluss…", QKeyCombination(Qt::Key_F2), [&] { return dialogsRun == QStringList{"Anschluss"}; }},
      {"Page Down pages on", QKeyCombination(Qt::Key_PageDown), [&] { return form->readOut().displayOffset() == 150; }},
      {"Page Up pages back", QKeyCombination(Qt::Key_PageUp), [&] { return form->readOut().displayOffset() == 0; }},
      {"End goes to the end", QKeyCombination(Qt::Key_End),
       [&] { return form->readOut().displayOffset() == 1000 - 100; }},
      {"Home goes to the start", QKeyCombination(Qt::Key_Home), [&] { return form->readOut().displayOffset() == 0; }},
      {"Ctrl+Q quits", Qt::CTRL | Qt::Key_Q, [&] { return !form->isVisible(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Where a keyboard sends it: to the widget with the focus.
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : form.get(), c.key.key(), c.key.keyboardModifiers());
    EXPECT_TRUE(c.done());
  }
}

TEST_F(WindowTest, TheStartUpBoxConnectsQuitsOrOpensTheWindowWithoutALogger) {
  sim::PtyLink pty;
  const QString terminal = QString::fromStdString(pty.terminalPath());
  struct Case {
    const char* what;
    QStringList typed;  // into the port field, one after the other
    StartupChoice otherwise;
    bool windowStays;
    bool connected;
  };
  // The typed ports are tried in order. The first is wrong and the second is the pty;
  // StartupChoice::Quit is only the answer once nothing more is typed.
  const Case cases[] = {
      {"OK, Return or Escape ends the program", {}, StartupChoice::Quit, false, false},
      {"Verbinden: a wrong port says why, the right one opens",
       {"/dev/velmar-none-either", terminal},
       StartupChoice::Quit,
       true,
       true},
      {"Ohne Logger", {}, StartupChoice::WithoutLogger, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(file("velmar.ini"), "[Default]\ncomport=/dev/velmar-none\nbaud=9600\n");
    startupErrors.clear();
    portsToTry = c.typed;
    startupChoice = c.otherwise;
    // Reset so that every case starts with a new window and a new start-up box.
    form.reset();
    startWindow();
    EXPECT_EQ(form->startupFailed(), !c.windowStays);
    EXPECT_EQ(port().isOpen(), c.connected);
    // A wrong port that was typed brings a second message on top of the first start-up error.
    EXPECT_EQ(startupErrors.size(), 1 + (c.typed.size() > 1 ? 1 : 0));
    // Only a port that opened is written to the settings.
    EXPECT_EQ(readFile(file("velmar.ini")).contains(terminal.toUtf8()), c.connected);
    if (c.connected) {
      click("RAMlesen");
      char byte = 0;
      // Bytes the window writes to the terminal are read from the pty's own end.
      EXPECT_TRUE(waitUntil([&] { return ::read(pty.fd(), &byte, 1) == 1; }, 3s));
      EXPECT_EQ(byte, 'R');
    }
  }
}

TEST_F(WindowTest, WithoutALoggerCommandsAreLoggedAsNotSentUntilThePortAppears) {
  // The settings name a path that does not exist yet. The symlink made below makes it appear while
  // the window runs.
  writeFile(file("velmar.ini"), "[Default]\ncomport=" + file("logger").toUtf8() + "\n");
  startupChoice = StartupChoice::WithoutLogger;
  startWindow();
  ASSERT_FALSE(form->startupFailed());
  EXPECT_EQ(text("LR"), "getrennt");
  EXPECT_EQ(text("LW"), "getrennt");
  click("RAMlesen");
  ASSERT_TRUE(waitForTicks(2));
  EXPECT_TRUE(log().endsWith("PC->Velmar:  R (nicht gesendet: Logger getrennt)"));

  // The configured port appears: it is taken within a few seconds.
  sim::PtyLink pty;
  // The link points the configured path at the pty, which the window must notice on its own.
  ASSERT_TRUE(QFile::link(QString::fromStdString(pty.terminalPath()), file("logger")));
  ASSERT_TRUE(waitUntil([&] { return port().isOpen(); }, 5s));
  EXPECT_NE(text("LR"), "getrennt");
  click("RAMlesen");
  char byte = 0;
  EXPECT_TRUE(waitUntil([&] { return ::read(pty.fd(), &byte, 1) == 1; }, 3s));
  EXPECT_EQ(byte, 'R');
}

TEST(StartupBox, KeysAsTheKeyboardDeliversThemTryCheckOrEndAsTheyShould) {
  const UserPrompts prompts = UserPrompts::interactive();
  QStringList tried, checked;
  // Only "/dev/good" opens. Every other port fails with the reason shown in the box.
  const PortAttempt tryPort = [&](const QString& port) -> std::optional<QString> {
    tried << port;
    if (port == "/dev/good") return std::nullopt;
    return QStringLiteral("Datei oder Gerät nicht vorhanden");
  };
  // The check answers at once that no logger replied, so its result is shown without waiting for a
  // port.
  const PortCheck checkPort = [&](const QString& port, std::function<void(const QString&)> done) {
    checked << port;
    done(QStringLiteral("kein Logger hat geantwortet"));
  };
  // Keys go where a keyboard sends them: to the focus widget of the active box.
  const auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
  };
  const auto type = [](const char* text) { QTest::keyClicks(QApplication::focusWidget(), text); };
  struct Case {
    const char* what;
    std::function<void()> user;
    StartupChoice choice;
    QStringList tried;
    QStringList checked;
  };
  const Case cases[] = {
      {"Escape as it opens", [&] { press(Qt::Key_Escape); }, StartupChoice::Quit, {}, {}},
      {"Return as it opens, on OK",
       [&] {
         EXPECT_EQ(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(), "OK");
         press(Qt::Key_Return);
       },
       StartupChoice::Quit,
       {},
       {}},
      {"Alt+A, a path typed, Return",
       [&] {
         press(Qt::Key_A, Qt::AltModifier);
         type("/dev/good");
         press(Qt::Key_Return);
       },
       StartupChoice::Connected,
       {"/dev/good"},
       {}},
      {"the listed port with keypad Enter, then one typed",
       [&] {
         press(Qt::Key_A, Qt::AltModifier);
         // Keypad Enter on the listed entry tries only its path, "/dev/ttyS9", without the
         // description after it.
         press(Qt::Key_Enter, Qt::KeypadModifier);  // the first listed: its path only
         press(Qt::Key_A, Qt::AltModifier);
         type("/dev/good");
         press(Qt::Key_Enter, Qt::KeypadModifier);
       },
       StartupChoice::Connected,
       {"/dev/ttyS9", "/dev/good"},
       {}},
      {"Return on a focused Prüfen checks, and neither connects nor ends",
       [&] {
         // With Prüfen focused, Return clicks Prüfen and not the default OK. The box must stay
         // open after that.
         for (QPushButton* button : QApplication::activeModalWidget()->findChildren<QPushButton*>())
           if (button->text() == "&Prüfen") button->setFocus(Qt::TabFocusReason);
         press(Qt::Key_Return);
         EXPECT_TRUE(QApplication::activeModalWidget() && QApplication::activeModalWidget()->isVisible());
         press(Qt::Key_Escape);
       },
       StartupChoice::Quit,
       {},
       {"/dev/ttyS9"}},
      {"Alt+P checks the port and says what it found; Escape then ends",
       [&] {
         // Pressing a mnemonic clicks the button a moment later, so the box is polled until its
         // labels show the result of the check.
         press(Qt::Key_P, Qt::AltModifier);  // a mnemonic clicks a moment later, as on screen
         auto* box = QApplication::activeModalWidget();
         EXPECT_TRUE(waitUntil([&] {
           bool said = false;
           for (QLabel* label : box->findChildren<QLabel*>()) said |= label->text().contains("kein Logger");
           return said;
         }));
         press(Qt::Key_Escape);
       },
       StartupChoice::Quit,
       {},
       {"/dev/ttyS9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tried.clear();
    checked.clear();
    // startupError blocks in the box's own event loop, so the keys are sent from a zero-delay
    // timer that runs once the box is up.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      QApplication::setActiveWindow(box);
      c.user();
      // If a case leaves the box open, it is rejected so that startupError returns and the next
      // case can run.
      if (box->isVisible()) box->reject();  // never left hanging
    });
    EXPECT_EQ(
        prompts.startupError("Kann COM-Port nicht öffnen !", "Grund", {"/dev/ttyS9 – eine Karte"}, tryPort, checkPort),
        c.choice);
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(checked, c.checked);
  }
}
