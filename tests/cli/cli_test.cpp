// velmar-cli end to end against velmar-sim: the bytes on the wire, the
// files written and the exit code of every command, then the ways it fails.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/time_text.h"
#include "core/unique_fd.h"
#include "flash/archive_record.h"
#include "link/end_mark.h"
#include "link/serial_port.h"
#include "tests/test_support.h"
#include "tools/sim/logger_model.h"
#include "tools/sim/pty_link.h"

using namespace velmar;
using namespace velmar::test;
using namespace std::chrono_literals;

namespace {

// Fixture shared by the TEST_F cases: each test gets a fresh temporary directory, used as the
// CLI's working directory, and one QProcess that a test may start several times in a row. Tests
// start the CLI through start() and collect it through finish(), or call run() to do both, then
// inspect the files the CLI left in dir.
class Cli : public ::testing::Test {
 protected:
  // Everything a finished CLI run reports: exit code, stdout and stderr, each read in full after
  // the process has ended.
  struct Result {
    int exitCode;
    QByteArray out, err;
  };
  // Writes a velmar.ini that sends the CLI to the given terminal at 115200 baud. Any settings file
  // already there is replaced, so tests that need more keys write the file themselves.
  void useLogger(const QString& terminal) {
    writeFile(dir.filePath("velmar.ini"), "[Default]\ncomport=" + terminal.toUtf8() + "\nbaud=115200\n");
  }
  void start(const QStringList& arguments) {
    // "-C dir" points the CLI at the temporary directory, so velmar.ini, protok.txt, Flash.tmp and
    // the archive all land there whatever the test's own working directory is.
    process.start(QStringLiteral(VELMAR_CLI_PATH), QStringList{"-C", dir.path()} + arguments);
    ASSERT_TRUE(process.waitForStarted());
  }
  Result finish(std::chrono::milliseconds limit = 30s) {
    // On a timeout the child is killed and reaped, so the next start() finds the QProcess idle.
    // The -1 code and the "did not finish" text then show up in any EXPECT that prints result.err.
    if (!process.waitForFinished(int(limit.count()))) {
      process.kill();
      process.waitForFinished();
      return {-1, {}, "did not finish"};
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
  }
  Result run(const QStringList& arguments) {
    start(arguments);
    return finish();
  }
  // Absolute path of a name inside the working directory. Most expectations compare the files at
  // these paths.
  QString file(const char* name) const { return dir.filePath(QLatin1String(name)); }

  QTemporaryDir dir;
  QProcess process;
};

// The bytes a read-out of the simulator's demo memory is expected to store: the demo flash cut to
// the length capturedLength reports for it.
QByteArray capturedDemo(int days) {
  const std::string flash = sim::demoFlash(days);
  return QByteArray::fromStdString(flash.substr(0, capturedLength(span(flash))));
}

}  // namespace

// One simulated logger serves every case in turn, so the bytes it has received add up from case to
// case. The expected wire of each case is the previous one plus that command's own bytes.
TEST_F(Cli, EveryCommandPutsTheWindowsBytesOnTheWireWritesItsFilesAndSucceeds) {
  SimulatedLogger logger({"--demo-days", "1", "--measurement", "42"});
  useLogger(logger.terminal());
  struct Case {
    QStringList arguments;
    // Cumulative. For example, "stop" expects the read-flash, measure, read-ram and start bytes
    // first, then its own three ESC bytes.
    QByteArray wire;    // what the logger has received after this command, all told
    // A null QByteArray ({}) skips the stdout check, as for read-ram, whose output depends on the
    // simulator. An empty "" demands empty stdout.
    QByteArray out;     // on stdout; null: not checked
    QByteArray logged;  // the last record of protok.txt
  };
  const Case cases[] = {
      {{"read-flash", "-o", file("out.pda"), "--csv", file("out.csv")},
       "F\x1B\x1B\x1B",
       "",
       "PC->Velmar:  \x1B\x1B\x1B"},
      {{"measure"}, "F\x1B\x1B\x1BM", "42\n", "PC->Velmar:  M"},
      {{"read-ram"}, "F\x1B\x1B\x1BMR", {}, "PC->Velmar:  R"},
      {{"start", "6s"}, "F\x1B\x1B\x1BMR6P", "", "PC->Velmar:  6P"},
      {{"stop"}, "F\x1B\x1B\x1BMR6P\x1B\x1B\x1B", "", "PC->Velmar:  \x1B\x1B\x1B"},
      {{"erase", "--yes"},
       "F\x1B\x1B\x1BMR6P\x1B\x1B\x1B"
       "C",
       "",
       "PC->Velmar:  C"},
  };
  for (const Case& c : cases) {
    // Each failure message names the command line that produced it.
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const Result result = run(c.arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    if (!c.out.isNull()) {
      EXPECT_EQ(result.out, c.out);
    }
    // ASSERT rather than EXPECT: a later case's cumulative wire cannot match once one command's
    // bytes are off, so the loop stops at the first mismatch. The hex dump shows what actually
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return logger.received() == c.wire; }, 3s)) << logger.received().toHex().toStdString();
    // protok.txt grows with each command. Only its tail is compared, against the record this
    // command should have added.
    EXPECT_TRUE(readFile(file("protok.txt")).endsWith(c.logged));
  }
  // After the whole series, both the working copy and the -o copy hold exactly the captured demo
  // memory.
  EXPECT_EQ(readFile(file("Flash.tmp")), capturedDemo(1));
  EXPECT_EQ(readFile(file("out.pda")), capturedDemo(1));
  // The CSV uses CRLF line ends. Splitting on '\n' leaves a trailing '\r' on each line, and the
  // expectations include it.
  const QList<QByteArray> csv = readFile(file("out.csv")).split('\n');
  EXPECT_EQ(csv[0], "Nr;Offset;Wert;Zeit;Datum und Uhrzeit\r");
  EXPECT_TRUE(QRegularExpression("^1;3;\\d+;Mo/08:00;\\d\\d\\.\\d\\d\\.\\d{4} 08:00:00\r$")
                  .match(QString::fromLatin1(csv[1]))
                  .hasMatch())
      << csv[1].toStdString();
  // A second read-ram, run only to check the shape of its output, which the case table left
  // unchecked.
  EXPECT_TRUE(run({"read-ram"}).out.startsWith("Tag "));
  // The settings file is read, never written.
  EXPECT_EQ(readFile(file("velmar.ini")), "[Default]\ncomport=" + logger.terminal().toUtf8() + "\nbaud=115200\n");
}

// What a read-out tells on stderr. On a terminal: its progress, then the
// window's line in its place, and nothing after it. On a pipe: nothing. The
// logger is paced, so the run lasts seconds and the last bytes it sent meet
// the stop on its way out.
TEST_F(Cli, AReadOutEndsWithTheWindowsLineOnATerminalAndNothingOnAPipe) {
  // At 9600 baud the demo read-out takes long enough for several progress updates to reach the
  // terminal.
  SimulatedLogger logger({"--baud", "9600", "--demo-days", "1"});  // about 1,6 s on the wire
  // Written by hand rather than by useLogger, which would set 115200 baud.
  writeFile(file("velmar.ini"), "[Default]\ncomport=" + logger.terminal().toUtf8() + "\nbaud=9600\n");
  // Decimal comma in the seconds. Group 1 is the byte count, checked against the captured length.
  // Group 2 is the archive name, checked on disk. Trailing spaces are allowed because the summary
  // overwrites a longer progress line in place.
  const QRegularExpression summary(
      "^Auslesung gespeichert: (\\d+) Bytes in \\d+,\\d s, archiviert als "
      "(\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.pda) *$");
  for (const bool onTerminal : {true, false}) {
    SCOPED_TRACE(onTerminal ? "stderr on a terminal" : "stderr on a pipe");
    // velmar-cli's stderr, read at the terminal's other end as it comes.
    const sim::PtyLink terminal;
    // O_CLOEXEC closes this descriptor in the child at exec. The dup2 copy on STDERR_FILENO does
    // not carry the flag, so only fd 2 reaches the CLI.
    const UniqueFd screen(::open(terminal.terminalPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(screen.valid());
    // The modifier runs in the child between fork and exec. It must be cleared for the pipe pass,
    // because the same QProcess is reused by both iterations.
    if (onTerminal)
      process.setChildProcessModifier([fd = screen.get()] { ::dup2(fd, STDERR_FILENO); });
    else
      process.setChildProcessModifier({});
    QByteArray shown;
    // Drains whatever the terminal's other end holds into shown. Reading while the CLI runs keeps
    // the terminal's buffer from filling and stalling the CLI's writes.
    const auto readShown = [&] {
      char chunk[4096];
      for (ssize_t n; (n = ::read(terminal.fd(), chunk, sizeof chunk)) > 0;) shown.append(chunk, qsizetype(n));
    };
    start({"read-flash"});
    // Polls the terminal and the process together, so progress written during the run is collected
    // as it comes.
    ASSERT_TRUE(waitUntil(
        [&] {
          readShown();
          return process.state() == QProcess::NotRunning;
        },
        60s));
    // One more drain catches what was written just before exit.
    readShown();
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    // In the terminal pass, result.err is empty because stderr went to the terminal, not to
    // QProcess. In the pipe pass, the empty err is the thing under test.
    const Result result{process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(file("Flash.tmp")), capturedDemo(1));
    // The pipe pass has nothing on the terminal to examine.
    if (!onTerminal) continue;
    // Each progress line overwrites the one before; the summary the last one.
    EXPECT_GT(shown.count('\r'), 2) << "no progress shown while the bytes came";
    // A "velmar-cli:" prefix would mean an error or warning was printed during a run that
    // succeeded.
    EXPECT_FALSE(shown.contains("velmar-cli:")) << shown.right(400).toStdString();
    ASSERT_TRUE(shown.endsWith('\n')) << shown.right(400).toStdString();
    // Exactly one newline: progress updates end in '\r' only, and the summary alone ends its line.
    EXPECT_EQ(shown.count('\n'), 1) << shown.right(400).toStdString();
    // Drop the final '\n', then take what follows the last '\r': the text left visible on the
    // terminal line.
    const QString last = QString::fromLocal8Bit(shown.chopped(1).split('\r').last());
    const QRegularExpressionMatch said = summary.match(last);
    ASSERT_TRUE(said.hasMatch()) << last.toStdString();
    // The summary's byte count must equal what Flash.tmp holds, i.e. the captured demo length.
    EXPECT_EQ(said.captured(1).toInt(), capturedDemo(1).size());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Archiv/" + said.captured(2)))) << last.toStdString();
  }
}

TEST_F(Cli, SetClockSendsTheFrameAndLogsItTwice) {
  SimulatedLogger logger;
  useLogger(logger.terminal());
  const Result result = run({"set-clock"});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  // The set-clock frame is six bytes long. Waiting for all six avoids checking a frame that is
  // still arriving.
  ASSERT_TRUE(waitUntil([&] { return logger.received().size() == 6; }, 3s));
  const QByteArray frame = logger.received();
  // Only the frame's ends are fixed. The bytes between them carry the PC's time and vary from run
  // to run.
  EXPECT_TRUE(frame.startsWith('\x1B') && frame.endsWith("\x1BR"));
  // The frame is recorded twice: once as a " ---  " note that ends the log, and once as an
  // ordinary "PC->Velmar:  " line.
  EXPECT_TRUE(readFile(file("protok.txt")).endsWith(" ---  " + frame));
  EXPECT_TRUE(readFile(file("protok.txt")).contains("PC->Velmar:  " + frame + "\r\n"));
}

TEST_F(Cli, StatusSaysWhatTheLoggerWasLastToldThenItsClockAgainstThePcs) {
  SimulatedLogger logger;
  useLogger(logger.terminal());
  Result result = run({"status"});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  QList<QByteArray> lines = result.out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3) << result.out.toStdString();
  EXPECT_EQ(lines[0], "protok.txt nennt keinen Befehl, der den Logger verändert hat.");
  EXPECT_TRUE(lines[1].startsWith("Tag ")) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith("Die Uhr des Loggers geht")) << lines[2].toStdString();

  // start and set-clock are both logged, so the next status names the clock setting as the last
  // change.
  ASSERT_EQ(run({"start", "1min"}).exitCode, 0);
  ASSERT_EQ(run({"set-clock"}).exitCode, 0);
  result = run({"status"});
  lines = result.out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3) << result.out.toStdString();
  EXPECT_TRUE(lines[0].startsWith("Uhr gestellt ")) << lines[0].toStdString();
  // Right after set-clock the clock should agree. A minute boundary between the two reads can make
  // it one minute ahead or behind.
  EXPECT_TRUE(lines[2] == "Die Uhr des Loggers geht richtig." || lines[2].endsWith(" 1 min vor.") ||
              lines[2].endsWith(" 1 min nach."))
      << lines[2].toStdString();  // a minute may turn in between

  // A terminal with nobody at the far end: status still prints its line from protok.txt, then
  // fails on the logger with exit code 1.
  sim::PtyLink silent;
  useLogger(QString::fromStdString(silent.terminalPath()));
  result = run({"status"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.out.startsWith("Uhr gestellt ")) << result.out.toStdString();
}

TEST_F(Cli, FailsWithTheDocumentedCodeAndAReason) {
  // A port held by a running window.
  SimulatedLogger logger;
  useLogger(logger.terminal());
  {
    // A SerialPort open on the same terminal, as the window would hold it. The scope closes it
    // before the later checks.
    SerialPort window;
    ASSERT_EQ(window.open(logger.terminal(), 9600), SerialPort::Opened);
    const Result held = run({"stop"});
    // Exit code 2, with a message saying the port is held by another program.
    EXPECT_EQ(held.exitCode, 2);
    EXPECT_TRUE(held.err.contains("Kann COM-Port nicht") && held.err.contains("anderen Programm"))
        << held.err.toStdString();
  }
  // erase without --yes sends nothing.
  const Result erase = run({"erase"});
  // erase without --yes is refused with code 64, and the message names the missing option.
  EXPECT_EQ(erase.exitCode, 64);
  EXPECT_TRUE(erase.err.contains("--yes"));
  // start 2min is also refused as a usage error (64).
  EXPECT_EQ(run({"start", "2min"}).exitCode, 64);
  // An -o target that cannot be written is found before the logger is asked.
  writeFile(file("Flash.tmp"), "previous read-out");
  // The -o path lies under directories that do not exist. The CLI must notice before it sends
  // anything, and exit with 3.
  const Result unwritable = run({"read-flash", "-o", file("no/such/dir/out.pda")});
  EXPECT_EQ(unwritable.exitCode, 3);
  EXPECT_TRUE(unwritable.err.contains("out.pda")) << unwritable.err.toStdString();
  EXPECT_EQ(readFile(file("Flash.tmp")), "previous read-out");
  // Gives a wrongly sent command time to arrive before checking that the logger received nothing
  // at all.
  idleFor(300ms);
  EXPECT_EQ(logger.received(), "");
}

TEST_F(Cli, ALoggerThatNeverAnswersEndsTheRunWithinTheTimeOut) {
  // Nothing ever answers on this terminal, so measure can only end by its own time-out.
  sim::PtyLink silent;
  useLogger(QString::fromStdString(silent.terminalPath()));
  QElapsedTimer elapsed;
  elapsed.start();
  const Result result = run({"measure"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains("antwortet nicht")) << result.err.toStdString();
  // The run must take at least 5000 ms, so the CLI does not give up before its documented wait.
  EXPECT_GE(elapsed.elapsed(), 5000);  // how soon it gives up: scripts/bench
}

TEST_F(Cli, AReadOutThatBeginsLateButWithinTheTimeOutIsStored) {
  sim::PtyLink slow;
  useLogger(QString::fromStdString(slow.terminalPath()));
  // This test plays the logger itself on the far end of a plain terminal, which controls exactly
  // when the answer starts.
  start({"read-flash"});
  std::string received;
  ASSERT_TRUE(waitUntil(
      [&] {
        char byte;
        // Reads one byte per poll until the CLI's "F" has arrived.
        if (::read(slow.fd(), &byte, 1) == 1) received += byte;
        return received == "F";
      },
      5s));
  // A 4 s pause before the first answer byte, still inside the CLI's wait.
  idleFor(4s);  // later than the window waits, within the 5 s the CLI documents
  // 3 header bytes plus 100 bytes of 0x28: 103 bytes, followed by 128 bytes of 0xFF.
  const std::string dump = "\xE2\xCD\x85" + std::string(100, '\x28');
  const std::string endMark(128, '\xFF');
  ASSERT_EQ(::write(slow.fd(), (dump + endMark).data(), dump.size() + 128), ssize_t(dump.size() + 128));
  const Result result = finish(10s);
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  // The store holds the 103 dump bytes and 127 of the 128 0xFF bytes, 230 bytes in all. The last
  // 0xFF is not stored.
  EXPECT_EQ(readFile(file("Flash.tmp")), QByteArray::fromStdString(dump + endMark.substr(1)));
}

TEST_F(Cli, AReadOutWithoutEndMarkIsStoredAndExitsWith4) {
  sim::PtyLink logger;
  useLogger(QString::fromStdString(logger.terminalPath()));
  start({"read-flash"});
  std::string wire;
  // Appends up to 16 bytes per call and returns everything received so far, so the same helper
  // serves both the wait for "F" and the final check.
  const auto farEndReads = [&] {
    char buffer[16];
    const ssize_t n = ::read(logger.fd(), buffer, sizeof buffer);
    if (n > 0) wire.append(buffer, std::size_t(n));
    return wire;
  };
  ASSERT_TRUE(waitUntil([&] { return farEndReads() == "F"; }, 5s));
  // 3 + 200 = 203 bytes, then nothing more: no end mark ever arrives.
  const std::string dump = "\xE2\xCD\x85" + std::string(200, '\x28');  // and then silence
  ASSERT_EQ(::write(logger.fd(), dump.data(), dump.size()), ssize_t(dump.size()));
  const Result result = finish(10s);
  EXPECT_EQ(result.exitCode, 4);
  // The message gives the stored length, 203, which is the size of the dump.
  EXPECT_TRUE(result.err.contains("ohne Endemarke nach 203 Bytes")) << result.err.toStdString();
  // What arrived is kept in Flash.tmp even though the read-out was incomplete.
  EXPECT_EQ(readFile(file("Flash.tmp")), QByteArray::fromStdString(dump));
  // Once the CLI has given up, it sends the stop to the logger, so the wire is "F" followed by
  // three ESC bytes.
  EXPECT_EQ(farEndReads(), "F\x1B\x1B\x1B");
}

TEST_F(Cli, ASignalMidReadOutSendsTheStopAndKeepsTheWorkingFile) {
  // Ctrl+C ends with 130 as documented; the others end the process by the signal itself.
  for (const auto& [signal, endsBySignal] : {std::pair{SIGINT, false}, {SIGTERM, true}, {SIGHUP, true}}) {
    // The failure message shows the signal number.
    SCOPED_TRACE(signal);
    // A fresh logger each pass, so each pass's wire starts empty.
    SimulatedLogger logger({"--demo-days", "3", "--baud", "9600"});  // 5 s to the end mark
    useLogger(logger.terminal());
    writeFile(file("Flash.tmp"), "previous read-out");
    start({"read-flash"});
    ASSERT_TRUE(waitUntil([&] { return logger.received() == "F"; }, 5s));
    // Half a second into a dump that needs about 5 s, so the signal arrives mid-transfer.
    idleFor(500ms);  // well into the dump
    ::kill(pid_t(process.processId()), signal);
    // QProcess reports CrashExit for a child ended by a signal. That is why SIGTERM and SIGHUP are
    // checked by exit status, and SIGINT by its 130 code.
    ASSERT_TRUE(process.waitForFinished(10000));
    if (endsBySignal) {
      EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    } else {
      EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(process.exitCode(), 130) << process.readAllStandardError().toStdString();
    }
    // The stop has left the port when the process ends; the simulated logger records it as it reads it.
    EXPECT_TRUE(waitUntil([&] { return logger.received() == "F\x1B\x1B\x1B"; }, 3s))
        << logger.received().toHex().toStdString();
    // The interrupted read-out does not replace the previous working file.
    EXPECT_EQ(readFile(file("Flash.tmp")), "previous read-out");
  }
}

TEST_F(Cli, NamesThatCannotWorkAreUsageErrors) {
  // link.csv points to x.pda. Naming both as outputs of one run has to be seen as naming the same
  // file twice.
  ASSERT_EQ(::symlink(file("x.pda").toUtf8().constData(), file("link.csv").toUtf8().constData()), 0);
  // The working directory's own files, also through a link, named from elsewhere.
  writeFile(file("velmar.ini"), "[Default]\ncomport=/dev/null/none\n");
  writeFile(file("protok.txt"), "log");
  QTemporaryDir elsewhere;
  const QString links[] = {elsewhere.filePath("flash.pda"), elsewhere.filePath("log.csv"),
                           elsewhere.filePath("settings.pda")};
  // links[0] dangles: Flash.tmp does not exist yet. It must still count as the working directory's
  // own file.
  ASSERT_EQ(::symlink(file("Flash.tmp").toUtf8().constData(), links[0].toUtf8().constData()), 0);  // not there yet
  ASSERT_EQ(::symlink(file("protok.txt").toUtf8().constData(), links[1].toUtf8().constData()), 0);
  ASSERT_EQ(::symlink(file("velmar.ini").toUtf8().constData(), links[2].toUtf8().constData()), 0);
  // Twelve ways to name outputs that cannot work: an empty name, a missing name, the same file
  // twice (directly or through a link), a zero baud rate, and the working directory's own files,
  // named directly or through a link from another folder.
  const QStringList cases[] = {
      {"read-flash", "-o", ""},
      {"read-flash", "--csv", ""},
      {"read-flash", "-o"},
      {"read-flash", "-o", file("x.pda"), "--csv", file("x.pda")},
      {"read-flash", "-o", file("x.pda"), "--csv", file("link.csv")},
      {"--baud", "0", "stop"},
      {"read-flash", "-o", file("Flash.tmp")},
      {"read-flash", "--csv", file("protok.txt")},
      {"read-flash", "-o", file("velmar.ini")},
      {"read-flash", "-o", links[0]},
      {"read-flash", "--csv", links[1]},
      {"read-flash", "-o", links[2]},
  };
  for (const QStringList& arguments : cases) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    const Result result = run(arguments);
    EXPECT_EQ(result.exitCode, 64);
    // Each refusal says either that an option needs a value ("braucht") or that two names refer to
    // the same file ("dieselbe Datei").
    EXPECT_TRUE(result.err.contains("braucht") || result.err.contains("dieselbe Datei")) << result.err.toStdString();
  }
  // No refused case may have created x.pda or rewritten protok.txt.
  EXPECT_FALSE(QFile::exists(file("x.pda")));
  EXPECT_EQ(readFile(file("protok.txt")), "log");
}

TEST_F(Cli, ALoggerLeftDumpingIsStoppedBeforeTheNextReadOut) {
  // At 9600 baud, three demo days give a dump long enough to still be running when the process is
  // killed.
  SimulatedLogger logger({"--demo-days", "3", "--baud", "9600"});  // 5 s to the end mark
  useLogger(logger.terminal());
  // A run killed outright mid read-out leaves the logger sending its memory.
  start({"read-flash"});
  ASSERT_TRUE(waitUntil([&] { return logger.received() == "F"; }, 5s));
  idleFor(300ms);
  // QProcess::kill sends SIGKILL, so the CLI gets no chance to send its stop. The logger keeps
  // dumping.
  process.kill();
  process.waitForFinished();
  writeFile(file("Flash.tmp"), "previous read-out");

  // The next run has to stop the leftover dump before it sends its own "F".
  const Result result = run({"read-flash"});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  // Exactly the new read-out: no bytes left over from the abandoned dump.
  EXPECT_EQ(readFile(file("Flash.tmp")), capturedDemo(3));  // the new answer alone
  EXPECT_TRUE(waitUntil(
      [&] {
        // The killed run's "F", then the next run's stop, its "F", and the stop after its
        // read-out.
        return logger.received() ==
               "F\x1B\x1B\x1B"
               "F\x1B\x1B\x1B";
      },
      3s))
      << logger.received().toHex().toStdString();
}

TEST_F(Cli, ALineThatNeverGoesQuietRefusesTheReadOutAndStoresNothing) {
  sim::PtyLink noisy;
  useLogger(QString::fromStdString(noisy.terminalPath()));
  writeFile(file("Flash.tmp"), "previous read-out");
  start({"read-flash"});
  std::string wire;
  ASSERT_TRUE(waitUntil(
      [&] {
        char buffer[16];
        const ssize_t n = ::read(noisy.fd(), buffer, sizeof buffer);
        if (n > 0) wire.append(buffer, std::size_t(n));
        [[maybe_unused]] const auto written = ::write(noisy.fd(), "\x28\x28\x28\x28", 4);
        idleFor(20ms);
        return process.state() == QProcess::NotRunning;
      },
      15s));
  // Exit 1, with a message about the line ("Leitung").
  EXPECT_EQ(process.exitCode(), 1);
  const QByteArray err = process.readAllStandardError();
  EXPECT_TRUE(err.contains("Leitung")) << err.toStdString();
  // Only the stop went out. The read command itself was never sent.
  EXPECT_EQ(wire, "\x1B\x1B\x1B");  // the stop, and no "F"
  EXPECT_EQ(readFile(file("Flash.tmp")), "previous read-out");
  // The log records that "F" was held back, and why.
  EXPECT_TRUE(readFile(file("protok.txt")).contains("PC->Velmar:  F (nicht gesendet: die Leitung wird nicht ruhig)"));
}

TEST_F(Cli, AWorkingDirectoryNamedInBytesThatAreNotUtf8IsUsedAsGiven) {
  SimulatedLogger logger;
  // The last byte of the folder name, 0xFF, cannot start a UTF-8 sequence. The name is built from
  // raw bytes.
  const QByteArray folder = QFile::encodeName(dir.path()) + "/Messungen-\xFF";
  ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
  const QByteArray settings = "[Default]\ncomport=" + logger.terminal().toUtf8() + "\nbaud=115200\n";
  // stdio takes the byte path as given, so velmar.ini lands in the folder with the raw name.
  std::FILE* ini = std::fopen((folder + "/velmar.ini").constData(), "wb");
  ASSERT_NE(ini, nullptr);
  std::fwrite(settings.constData(), 1, std::size_t(settings.size()), ini);
  std::fclose(ini);
  // The name goes through a shell: QProcess would pass it as text.
  QProcess shell;
  // $0 is the CLI and $1 the temporary directory. printf's octal escape supplies the raw byte, so
  // the CLI receives the name as bytes.
  shell.start("/bin/sh",
              {"-c", "exec \"$0\" -C \"$1/$(printf 'Messungen-\\377')\" read-ram", VELMAR_CLI_PATH, dir.path()});
  ASSERT_TRUE(shell.waitForFinished(30000));
  EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
  // read-ram sent exactly one "R" through the port named in that folder's settings.
  EXPECT_EQ(logger.received(), "R");
  // Its own folder got the log, and no folder with a replacement character appeared.
  const auto namesIn = [](const QByteArray& path) {
    QList<QByteArray> names;
    if (DIR* listing = ::opendir(path.constData())) {
      while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names << entry->d_name;
      ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // A single entry in the temporary directory: a folder with a decoded or substituted name would
  // appear here as a second one.
  EXPECT_EQ(namesIn(QFile::encodeName(dir.path())), QList<QByteArray>{"Messungen-\xFF"});
  EXPECT_EQ(namesIn(folder), (QList<QByteArray>{"protok.txt", "velmar.ini"}));
  // Cleanup by byte path. The temporary directory's own removal could not handle this name.
  for (const QByteArray& name : namesIn(folder)) ::unlink((folder + '/' + name).constData());
  ::rmdir(folder.constData());  // QTemporaryDir cannot name it
}

TEST_F(Cli, AnOutputThatIsNoRegularFileIsLeftAsItIs) {
  SimulatedLogger logger({"--demo-days", "1"});
  useLogger(logger.terminal());
  // A named pipe in place of the output. Opening a FIFO for writing blocks until a reader appears,
  // so the CLI must check the file type rather than open it.
  ASSERT_EQ(::mkfifo(file("fifo.pda").toUtf8().constData(), 0666), 0);
  const Result result = run({"read-flash", "-o", file("fifo.pda")});
  // Exit 3, and the FIFO is left as it was: it still exists and is still not a regular file.
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_TRUE(result.err.contains("keine gewöhnliche Datei")) << result.err.toStdString();
  EXPECT_TRUE(QFileInfo(file("fifo.pda")).isFile() == false && QFileInfo::exists(file("fifo.pda")));
  idleFor(300ms);
  EXPECT_EQ(logger.received(), "");  // refused before the logger was asked
}

TEST_F(Cli, EveryReadOutIsArchivedUnderItsTimeUnlessSaidOtherwise) {
  SimulatedLogger logger({"--demo-days", "1"});
  // A plain file named "blocker", so that ordner=blocker/sub can never be created.
  writeFile(file("blocker"), "a file where a folder would go");
  struct Case {
    const char* what;
    QByteArray settings;  // what velmar.ini adds to the port
    QStringList options;
    // Name of the folder, inside the working directory, that must gain the copy.
    const char* folder;  // where the copy must land; nullptr: nowhere
    // Whether stderr must mention archiving ("archiviert"). Only the folder that cannot be made
    // warns, and the read-out still succeeds with 0.
    bool warned;
  };
  const Case cases[] = {
      {"by default into Archiv", "", {}, "Archiv", false},
      {"a second read-out beside it", "", {}, "Archiv", false},
      {"--no-archive", "", {"--no-archive"}, nullptr, false},
      {"a folder of its own", "[Archiv]\nordner=eigene\n", {}, "eigene", false},
      {"ordner= empty turns it off", "[Archiv]\nordner=\n", {}, nullptr, false},
      {"a folder that cannot be made", "[Archiv]\nordner=blocker/sub\n", {}, nullptr, true},
  };
  // Copies so far in Archiv and eigene together. Each case must add exactly one, or none when
  // archiving is off.
  int archivedBefore = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case rewrites the settings from scratch, so one case's [Archiv] key never carries over
    // into the next.
    writeFile(file("velmar.ini"), "[Default]\ncomport=" + logger.terminal().toUtf8() + "\nbaud=115200\n" + c.settings);
    const Result result = run(QStringList{"read-flash"} + c.options);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.err.contains("archiviert"), c.warned) << result.err.toStdString();
    EXPECT_EQ(readFile(file("Flash.tmp")), capturedDemo(1));
    const QStringList readOuts{"*.pda"};
    // Both folders are counted together, so a copy landing in the wrong one still changes the
    // total.
    const QStringList archived =
        QDir(file("Archiv")).entryList(readOuts, QDir::Files) + QDir(file("eigene")).entryList(readOuts, QDir::Files);
    EXPECT_EQ(archived.size(), archivedBefore + (c.folder ? 1 : 0)) << archived.join(' ').toStdString();
    if (c.folder && archived.size() > archivedBefore) {
      // QDir::Time sorts newest first, so first() is the copy this run just made.
      const QString name = QDir(file(c.folder)).entryList(readOuts, QDir::Files, QDir::Time).first();
      EXPECT_TRUE(
          QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(_\\d+)?\\.pda$").match(name).hasMatch())
          << name.toStdString();
      EXPECT_EQ(readFile(QDir(file(c.folder)).filePath(name)), capturedDemo(1));
      // Beside it its record: the port in use and the working folder's name for the logger.
      const ReadRecord record = readArchiveRecord(QDir(file(c.folder)).filePath(name));
      ASSERT_TRUE(record.record) << record.error.toStdString();
      EXPECT_EQ(record.record->port, logger.terminal());
      EXPECT_EQ(record.record->logger, QFileInfo(dir.path()).fileName());
    }
    // The total becomes the baseline for the next case.
    archivedBefore = int(archived.size());
  }
  // The key is only read: the settings file keeps its bytes.
  EXPECT_TRUE(readFile(file("velmar.ini")).endsWith("ordner=blocker/sub\n"));
}

TEST_F(Cli, MeasureScaledPrintsTheValueInTheUnitTheSettingsGive) {
  SimulatedLogger logger({"--measurement", "40"});
  writeFile(file("velmar.ini"), "[Default]\ncomport=" + logger.terminal().toUtf8() +
                                    "\n[Messgroesse]\nname=Temperatur\neinheit=°C\nwert1=-20\nwert2=107\n");
  const Result raw = run({"measure"});
  // Without --scaled the raw value is printed alone.
  EXPECT_EQ(raw.out, "40\n");
  const Result scaled = run({"measure", "--scaled"});
  EXPECT_EQ(scaled.exitCode, 0) << scaled.err.toStdString();
  // Decimal comma and the unit. The output is decoded as local 8-bit, which is UTF-8 in this test
  // environment.
  EXPECT_EQ(QString::fromLocal8Bit(scaled.out), QString::fromUtf8("20,0 °C\n"));
}

TEST_F(Cli, ASeriesIsTwoRecordsInTheLogNotOneAMeasurement) {
  SimulatedLogger logger({"--measurement", "42"});
  writeFile(file("velmar.ini"), "[Default]\ncomport=" + logger.terminal().toUtf8() + "\n");
  // A 20-point series at 100 ms, which must leave one start record and one end record in
  // protok.txt, not a line per point.
  const Result result = run({"measure", "--every", "100ms", "--count", "20"});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  // protok.txt separates records with CRLF. SkipEmptyParts drops the empty piece after the final
  // one.
  const QStringList records = QString::fromUtf8(readFile(file("protok.txt"))).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(records.size(), 2) << records.join('\n').toStdString();
  EXPECT_TRUE(records[0].endsWith(" ---  Messreihe alle 100 ms gestartet")) << records[0].toStdString();
  const auto ended =
      QRegularExpression(QStringLiteral(" ---  Messreihe beendet: (\\d+) M gesendet, (\\d+) ohne Antwort$"))
          .match(records[1]);
  ASSERT_TRUE(ended.hasMatch()) << records[1].toStdString();
  // A beat that finds the last answer still arriving is a gap without an "M".
  EXPECT_GT(ended.captured(1).toInt(), 0);
  EXPECT_LE(ended.captured(1).toInt(), 20);
  EXPECT_EQ(logger.received().count('M'), ended.captured(1).toInt());
}

TEST_F(Cli, MeasureEveryPrintsALineAPointAndAMissedAnswerAsAnEmptyValue) {
  // Under a second between points, the time has milliseconds.
  const QRegularExpression point("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d,\\d{3};(42;22,0|;)$");
  struct Case {
    const char* what;
    bool answers;
    QStringList arguments;
    int lines;
    bool valued;
  };
  const Case cases[] = {
      {"a logger that answers", true, {"measure", "--every", "100ms", "--count", "5", "--csv", "series.csv"}, 5, true},
      {"a logger that does not", false, {"measure", "--every", "200ms", "--count", "3"}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only one of the two exists per case. Both live until the end of the iteration, so the
    // terminal stays open for the whole run.
    std::unique_ptr<SimulatedLogger> logger;
    std::unique_ptr<sim::PtyLink> silent;
    QString terminal;
    if (c.answers) {
      logger = std::make_unique<SimulatedLogger>(QStringList{"--measurement", "42"});
      terminal = logger->terminal();
    } else {
      silent = std::make_unique<sim::PtyLink>();
      terminal = QString::fromStdString(silent->terminalPath());
    }
    writeFile(file("velmar.ini"), "[Default]\ncomport=" + terminal.toUtf8() +
                                      "\n[Messgroesse]\nname=Temperatur\neinheit=°C\nwert1=-20\nwert2=107\n");
    QStringList arguments = c.arguments;
    // The CSV name in the case table is relative. It is replaced by its absolute path in the
    // working directory.
    if (arguments.contains("series.csv")) arguments.replace(arguments.indexOf("series.csv"), file("series.csv"));
    QElapsedTimer elapsed;
    elapsed.start();
    const Result result = run(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QStringList lines = QString::fromUtf8(result.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), c.lines) << result.out.toStdString();
    for (const QString& line : lines) {
      EXPECT_TRUE(point.match(line).hasMatch()) << line.toStdString();
      // Values appear exactly when the logger answers. The silent case must still print one line
      // per point.
      EXPECT_EQ(line.endsWith(";42;22,0"), c.valued) << line.toStdString();
    }
    // Spaced by the interval, not sent all at once: five points 100 ms apart,
    // three of 200 ms.
    EXPECT_GE(elapsed.elapsed(), 400);
  }
  const QList<QByteArray> csv = readFile(file("series.csv")).split('\n');
  // The CSV comes from the first case only: 7 pieces after splitting on '\n', namely the header,
  // five points and the empty piece after the final line end.
  ASSERT_EQ(csv.size(), 7);  // header, 5 points, and after the last line end nothing
  EXPECT_EQ(csv[0],
            "\xEF\xBB\xBF"  // a unit column: UTF-8 with a byte-order mark, as the CSV export
            "Datum und Uhrzeit;Wert;Temperatur [\xC2\xB0"
            "C]\r");
  // csv[5] is the fifth and last point.
  EXPECT_TRUE(csv[5].endsWith(";42;22,0\r"));
  // An interval of 50 ms is under the 100 ms minimum, so it is a usage error (64).
  EXPECT_EQ(run({"measure", "--every", "50ms"}).exitCode, 64);  // under 100 ms
}

TEST_F(Cli, MeasureEveryRunsTheAlarmProgramOncePerCrossing) {
  SimulatedLogger logger({"--measurement", "42"});
  writeFile(file("velmar.ini"),
            "[Default]\ncomport=" + logger.terminal().toUtf8() +
                "\nbaud=115200\n[Messgroesse]\neinheit=cm\nobergrenze=40\n[Alarm]\nbefehl=/bin/false\n");
  // --on-limit takes the rest of the line, and the place of [Alarm] befehl=.
  const Result result = run({"measure", "--every", "200ms", "--count", "3", "--on-limit", "/bin/sh", "-c",
                             "echo \"$VELMAR_ZUSTAND $VELMAR_WERT $VELMAR_EINHEIT\" >> \"$0\"", file("alarm.txt")});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  // Three points above the limit make one crossing, so exactly one line is appended.
  EXPECT_TRUE(waitUntil([&] { return readFile(file("alarm.txt")) == "ueber 42.0 cm\n"; }, 3s))
      << readFile(file("alarm.txt")).toStdString();
  // Milliseconds under a second: no two lines with the same time.
  const QList<QByteArray> lines = result.out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3);
  // Without a scale range in the settings, the second field repeats 42 as 42,0.
  EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d,\\d{3};42;42,0$")
                  .match(QString::fromLatin1(lines[0]))
                  .hasMatch())
      << lines[0].toStdString();
  // --on-limit without --every is a usage error.
  EXPECT_EQ(run({"measure", "--on-limit", "/bin/true"}).exitCode, 64);  // only with --every
  // A crossing at the last point: the program runs on after velmar-cli has ended.
  ASSERT_EQ(run({"measure", "--every", "200ms", "--count", "1", "--on-limit", "/bin/sh", "-c",
                 "sleep 0.3; echo done > \"$0\"", file("late.txt")})
                .exitCode,
            0);
  EXPECT_TRUE(waitUntil([&] { return readFile(file("late.txt")) == "done\n"; }, 3s));

  // The window's alarm delay holds here too: outside for less than it, nothing runs.
  const QByteArray settings = "[Default]\ncomport=" + logger.terminal().toUtf8() +
                              "\nbaud=115200\n[Messgroesse]\neinheit=cm\nobergrenze=40\n[Alarm]\nbefehl=/bin/sh -c "
                              "'touch \"$0\"' " +
                              file("delayed").toUtf8();
  // The three points last about 400 ms, far less than a delay of 60, so no alarm may run.
  writeFile(file("velmar.ini"), settings + "\nverzoegerung=60\n");
  const Result delayed = run({"measure", "--every", "200ms", "--count", "3"});
  EXPECT_EQ(delayed.exitCode, 0) << delayed.err.toStdString();
  // Under the delay there is no alarm, and nothing on stderr either.
  EXPECT_TRUE(delayed.err.isEmpty()) << delayed.err.toStdString();
  idleFor(500ms);
  EXPECT_FALSE(QFileInfo::exists(file("delayed")));
  // One that cannot be read is told, and counts as none.
  writeFile(file("velmar.ini"), settings + "\nverzoegerung=eine Minute\n");
  const Result unreadable = run({"measure", "--every", "200ms", "--count", "1"});
  EXPECT_TRUE(unreadable.err.contains("[Alarm] verzoegerung ist keine Zahl: eine Minute; es gilt 0."))
      << unreadable.err.toStdString();
  EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(file("delayed")); }, 3s));
}

// A series on a terminal, as one runs at a shell: SIGHUP reads velmar.ini
// anew, its limits count from the next point, and the series runs on; once
// the terminal is gone, the next line cannot be written and the series ends.
TEST_F(Cli, ASeriesTakesNewSettingsOnSigHupAndEndsWhenItsTerminalIsGone) {
  SimulatedLogger logger({"--measurement", "42"});
  // The alarm program appends its state and its limit, so the file shows which limit was in force
  // when it fired.
  const QByteArray settings = "[Default]\ncomport=" + logger.terminal().toUtf8() +
                              "\nbaud=115200\n[Alarm]\nbefehl=/bin/sh -c "
                              "'echo \"$VELMAR_ZUSTAND $VELMAR_GRENZE\" >> \"$0\"' " +
                              file("alarm.txt").toUtf8() + "\n";
  // A limit of 50 is above the answer of 42: no alarm while the series starts.
  writeFile(file("velmar.ini"), settings + "[Messgroesse]\neinheit=cm\nobergrenze=50\n");
  auto terminal = std::make_unique<sim::PtyLink>();
  const UniqueFd screen(::open(terminal->terminalPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(screen.valid());
  // stdout goes to the terminal, as at an interactive shell. The unique_ptr lets the test destroy
  // the terminal part-way through.
  process.setChildProcessModifier([fd = screen.get()] { ::dup2(fd, STDOUT_FILENO); });
  QByteArray shown;
  // Drains the terminal's other end, so the CLI's writes never block, and counts the lines shown
  // so far.
  const auto linesShown = [&] {
    char chunk[4096];
    for (ssize_t n; (n = ::read(terminal->fd(), chunk, sizeof chunk)) > 0;) shown.append(chunk, qsizetype(n));
    return shown.count('\n');
  };
  start({"measure", "--every", "100ms"});
  // Three points shown under the old limit, and no alarm file yet.
  ASSERT_TRUE(waitUntil([&] { return linesShown() >= 3; }));
  EXPECT_FALSE(QFileInfo::exists(file("alarm.txt")));

  // The new limit, 40, is only read after SIGHUP. The first point after it is above the limit and
  // fires the alarm.
  writeFile(file("velmar.ini"), settings + "[Messgroesse]\neinheit=cm\nobergrenze=40\n");
  ::kill(pid_t(process.processId()), SIGHUP);
  ASSERT_TRUE(waitUntil([&] { return readFile(file("alarm.txt")) == "ueber 40.0\n"; }))
      << readFile(file("alarm.txt")).toStdString();
  const int before = linesShown();
  // Three more points show that the series carried on after reloading.
  ASSERT_TRUE(waitUntil([&] { return linesShown() >= before + 3; }));  // running on
  EXPECT_EQ(process.state(), QProcess::Running);

  // Closing the far end of the terminal makes the CLI's next stdout write fail, which ends the
  // series.
  terminal.reset();
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  // Exit code 3 for the output failure. It is a normal exit, not death by a signal.
  EXPECT_EQ(process.exitCode(), 3);
  const QString err = QString::fromLocal8Bit(process.readAllStandardError());
  EXPECT_TRUE(err.contains(QStringLiteral("velmar.ini neu gelesen; es gilt ab dem nächsten Messwert.")))
      << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("stdout konnte nicht geschrieben werden"))) << err.toStdString();
  // The series still writes its end record when it stops this way.
  EXPECT_TRUE(readFile(file("protok.txt")).contains("Messreihe beendet: "))
      << readFile(file("protok.txt")).toStdString();
}

TEST_F(Cli, AnAlarmProgramWritesToStderrNeverIntoTheData) {
  SimulatedLogger logger({"--measurement", "42"});
  const QByteArray settings =
      "[Default]\ncomport=" + logger.terminal().toUtf8() + "\nbaud=115200\n[Messgroesse]\neinheit=cm\nobergrenze=40\n";
  writeFile(file("velmar.ini"), settings);
  // The alarm program writes to both of its channels and touches "ran" once it has done so.
  const Result result = run({"measure", "--every", "200ms", "--count", "4", "--on-limit", "/bin/sh", "-c",
                             "echo alarm-out; echo alarm-err >&2; touch \"$0\"", file("ran")});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(file("ran")); }, 3s));
  // stdout holds only the four data lines. The alarm's own output appears on the CLI's stderr
  // instead.
  EXPECT_EQ(result.out.count('\n'), 4) << result.out.toStdString();
  EXPECT_FALSE(result.out.contains("alarm")) << result.out.toStdString();
  EXPECT_TRUE(result.err.contains("alarm-out\n")) << result.err.toStdString();
  EXPECT_TRUE(result.err.contains("alarm-err\n")) << result.err.toStdString();

  // A befehl= with a quote left open arms no alarm; the series runs and says why.
  writeFile(file("velmar.ini"), settings + "[Alarm]\nbefehl=/bin/touch 'alarm ran\n");
  const Result broken = run({"measure", "--every", "200ms", "--count", "2"});
  EXPECT_EQ(broken.exitCode, 0) << broken.err.toStdString();
  // The series still prints both points.
  EXPECT_EQ(broken.out.count('\n'), 2);
  EXPECT_TRUE(QString::fromLocal8Bit(broken.err)
                  .contains(QString::fromUtf8("das einfache Anführungszeichen an Stelle 12 wird nicht geschlossen. "
                                              "Kein Alarmprogramm wird gestartet.")))
      << broken.err.toStdString();
}

TEST_F(Cli, ASeriesFileThatFailsIsTriedAtEachPointAndToldOnceEachWay) {
  SimulatedLogger logger({"--measurement", "42"});
  useLogger(logger.terminal());
  const QString csv = file("series.csv");
  // The series goes through a link, which the test turns, in one step each
  // time, to a folder that is not there (no line can be written, for root
  // too) and back to the file.
  const auto pointTo = [&](const char* target) {
    // A symlink is made under a spare name, then renamed over series.csv. rename replaces the old
    // link in one step, so series.csv is never missing.
    const QByteArray turned = QFile::encodeName(file("turned"));
    return ::symlink(target, turned.constData()) == 0 && ::rename(turned.constData(), QFile::encodeName(csv)) == 0;
  };
  writeFile(file("real.csv"), "");
  ASSERT_TRUE(pointTo("real.csv"));
  // Enough points at 100 ms for the series to outlast both switches of the link.
  constexpr int Points = 30;
  start({"measure", "--every", "100ms", "--count", QString::number(Points), "--csv", csv});
  QByteArray err;
  // readAllStandardError drains what it returns, so everything read is kept in err and searched as
  // a whole.
  const auto told = [&](const char* what) {
    err += process.readAllStandardError();
    return err.contains(what);
  };
  // Header plus at least one point written before the link is broken.
  ASSERT_TRUE(waitUntil([&] { return readFile(file("real.csv")).count("\r\n") >= 2; }));
  // A target under a folder that does not exist cannot be opened, even by root.
  ASSERT_TRUE(pointTo("missing-folder/real.csv"));
  ASSERT_TRUE(waitUntil([&] { return told("Schreibfehler"); }));
  ASSERT_TRUE(pointTo("real.csv"));
  const Result result = finish();
  err += result.err;
  // Exit 3 because lines are missing from the file. stdout still has all 30 lines.
  EXPECT_EQ(result.exitCode, 3) << err.toStdString();  // lines are missing from the file
  EXPECT_EQ(result.out.count('\n'), Points);           // and none from stdout
  const QString text = QString::fromLocal8Bit(err);
  // The failure is reported once, when it starts, and not at every failing point.
  EXPECT_EQ(text.count(QStringLiteral("Schreibfehler seit")), 1) << err.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("series.csv: Schreibfehler seit "))) << err.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("), wird weiter versucht\n"))) << err.toStdString();
  const QRegularExpressionMatch recovered =
      QRegularExpression(
          QStringLiteral("series.csv: wieder geschrieben seit \\d\\d:\\d\\d:\\d\\d; (\\d+) Zeilen? fehl"))
          .match(text);
  ASSERT_TRUE(recovered.hasMatch()) << err.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("wieder geschrieben")), 1);
  // Every point is in the file or counted as missing.
  const int missing = recovered.captured(1).toInt();
  EXPECT_GE(missing, 1);
  EXPECT_EQ(readFile(file("real.csv")).count("\r\n") - 1 + missing, Points);
}

TEST_F(Cli, ASeriesKilledOutrightLeavesOnlyWholeLines) {
  SimulatedLogger logger({"--measurement", "42"});
  useLogger(logger.terminal());
  start({"measure", "--every", "100ms", "--csv", file("series.csv")});
  // At least six lines (header and five points) before the hard kill.
  ASSERT_TRUE(waitUntil([&] { return readFile(file("series.csv")).count("\r\n") >= 6; }));
  ::kill(pid_t(process.processId()), SIGKILL);
  process.waitForFinished();
  const QByteArray csv = readFile(file("series.csv"));
  // A file ending in CRLF has no half-written line at the end.
  EXPECT_TRUE(csv.endsWith("\r\n")) << csv.toStdString();
  const QList<QByteArray> lines = csv.split('\n');
  EXPECT_EQ(lines.front(), "Datum und Uhrzeit;Wert\r");
  // A point is a value or, where a beat found the link busy, a gap.
  const QRegularExpression line(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d,\\d{3};(42)?\\r$"));
  // Skips the header and the empty piece after the final line end.
  for (const QByteArray& text : lines.mid(1, lines.size() - 2))
    EXPECT_TRUE(line.match(QString::fromLatin1(text)).hasMatch()) << text.toStdString();
  // At least one point holds a value; the rest may be gaps.
  EXPECT_TRUE(csv.contains(";42\r\n"));
}

TEST_F(Cli, ArchivePrintsEveryKeptReadOutNewestFirst) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("Archiv"));
  // One time stamp only, so no interval. Apart from the folder name, the archive gets no record
  // here.
  writeFile(file("Archiv/2026-12-08_09-30-00.pda"), bytes({0xE2, 0xC9, 0x80, 40, 41, 42}));  // one stamp: no interval
  writeFile(file("Archiv/2026-12-01_10-00-00.pda"), bytes({0xE2, 0xCA, 0x80, 20, 0xE2, 0xCA, 0x81, 80}));
  // No date in the name: this row's time columns stay empty, and it is listed last.
  writeFile(file("Archiv/ohne-zeit.pda"), bytes({40}));  // nothing in its name dates it
  // Only the unit and an upper limit of 60. Without records, every row is judged by today's limits
  // and says so ("Grenzen von heute").
  writeFile(file("velmar.ini"), "[Messgroesse]\neinheit=cm\nobergrenze=60\n");
  const Result result = run({"archive"});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  // Tab-separated output: a header, then the two dated read-outs newest first, then the undated
  // one. The file with 80 above the limit of 60 shows one crossing.
  EXPECT_EQ(
      QString::fromLocal8Bit(result.out),
      QString::fromUtf8("Auslesezeit\tErster Wert\tLetzter Wert\tWerte\tIntervall\tMinimum\tMaximum\tMittel\t"
                        "unter Untergrenze\tüber Obergrenze\tÜberschreitungen\tDatei\tLogger\tHinweis\n"
                        "08.12.2026 09:30:00\t08.12.2026 09:00:00\t\t3\t\t40,0 cm\t42,0 cm\t41,0 cm\t\t0 Werte\t0\t"
                        "2026-12-08_09-30-00.pda\t\tGrenzen von heute\n"
                        "01.12.2026 10:00:00\t01.12.2026 10:00:00\t01.12.2026 10:01:00\t2\t1 min\t20,0 cm\t80,0 cm\t"
                        "50,0 cm\t\t1 min\t1\t2026-12-01_10-00-00.pda\t\tGrenzen von heute\n"
                        "\t\t\t1\t\t40,0 cm\t40,0 cm\t40,0 cm\t\t0 Werte\t0\tohne-zeit.pda\t\tGrenzen von heute\n"));
  ASSERT_EQ(run({"archive", "--csv", file("archiv.csv")}).exitCode, 0);
  const QByteArray csv = readFile(file("archiv.csv"));
  EXPECT_TRUE(
      csv.startsWith("\xEF\xBB\xBF"
                     "Auslesezeit;Erster Wert;"))
      << csv.left(40).toStdString();
  // Header and three rows, each ending in CRLF.
  EXPECT_EQ(csv.count("\r\n"), 4);

  // A folder shared by two loggers: each row names its own, and --logger picks one.
  for (const auto& [name, logger] : {std::pair{"Archiv/2026-12-08_09-30-00.pda", "Kühlschrank 3"},
                                     std::pair{"Archiv/2026-12-01_10-00-00.pda", "Labor"}}) {
    const QByteArray bytes = readFile(file(name));
    // Records that name a logger are added afterwards, so each row has a Logger column.
    ASSERT_FALSE(writeArchiveRecord(file(name), {bytes.constData(), std::size_t(bytes.size())},
                                    {QString::fromUtf8(logger), "/dev/ttyUSB0", QDateTime::currentDateTime(), {}})
                     .error);
  }
  const Result one = run({"archive", "--logger", "Kühlschrank 3"});
  EXPECT_EQ(one.exitCode, 0) << one.err.toStdString();
  const QStringList lines = QString::fromLocal8Bit(one.out).split('\n', Qt::SkipEmptyParts);
  // The header and only the named logger's row.
  ASSERT_EQ(lines.size(), 2) << one.out.toStdString();
  // Judged by its record, which names no quantity: raw values, said so.
  EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8("2026-12-08_09-30-00.pda\tKühlschrank 3\tRohwerte")))
      << lines[1].toStdString();
  // --logger without a name is a usage error.
  EXPECT_EQ(run({"archive", "--logger"}).exitCode, 64);
}

TEST_F(Cli, VerifySaysWhatIsNotWholeAndExitsByIt) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("Archiv"));
  for (const char* name : {"Archiv/2026-12-01_10-00-00.pda", "Archiv/2026-12-08_09-30-00.pda"}) {
    writeFile(file(name), bytes({0xE2, 0xCA, 0x80, 20}));
    // Each record is written from the same four bytes the file holds, so both files start out
    // verified.
    ASSERT_FALSE(writeArchiveRecord(file(name), {"\xE2\xCA\x80\x14", 4}, {.readOut = *timeInFileName(name)}).error);
  }
  Result result = run({"verify"});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  // Verification that finds nothing prints nothing and exits 0.
  EXPECT_EQ(result.out, "");

  // One byte changed after the record was written: the file's hash no longer matches its record.
  writeFile(file("Archiv/2026-12-01_10-00-00.pda"), bytes({0xE2, 0xCA, 0x80, 21}));
  result = run({"verify"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "2026-12-01_10-00-00.pda: Datei geändert (SHA-256 weicht vom Eintrag ab)\n");
  // Named files are checked, whatever the settings say, and only they.
  writeFile(file("velmar.ini"), "[Archiv]\nordner=\n");
  result = run({"verify", file("Archiv/2026-12-08_09-30-00.pda")});
  EXPECT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();

  // Usage errors: verify with nothing named while archiving is off, and --all.
  const struct {
    QStringList arguments;
    const char* said;
  } usageErrors[] = {
      {{"verify"}, "Archivierung ist aus"},  // nothing named, and no archive
      {{"verify", "--all"}, "--all"},
  };
  for (const auto& c : usageErrors) {
    result = run(c.arguments);
    EXPECT_EQ(result.exitCode, 64) << c.said;
    EXPECT_TRUE(result.err.contains(c.said)) << result.err.toStdString();
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(Cli, ExportJoinsReadOutsIntoOneCsvWithTheSharedSamplesOnce) {
  // Monday 08:00 and 08:01, then read out again with 08:02 added; a day later, erased and started anew.
  writeFile(file("2026-12-07_08-02-00.pda"), bytes({0xE1, 0xC8, 0x80, 10, 0xE1, 0xC8, 0x81, 11, 0xFF, 0xFF}));
  writeFile(file("2026-12-07_08-03-00.pda"), bytes({0xE1, 0xC8, 0x80, 10, 0xE1, 0xC8, 0x81, 11, 0xE1, 0xC8, 0x82, 12}));
  writeFile(file("2026-12-08_10-00-00.pda"), bytes({0xE2, 0xCA, 0x80, 20}));
  // The inputs are deliberately given out of time order. The output comes out by time anyway.
  const QStringList inputs{file("2026-12-08_10-00-00.pda"), file("2026-12-07_08-03-00.pda"),
                           file("2026-12-07_08-02-00.pda")};
  // "--csv -" writes the CSV to stdout.
  const Result result = run(QStringList{"export"} + inputs + QStringList{"--csv", "-"});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  // Samples both read-outs hold appear once, credited to the earlier read-out. Nr counts on across
  // files, and Offset restarts at 3 for each read-out.
  EXPECT_EQ(result.out,
            "Nr;Offset;Wert;Zeit;Datum und Uhrzeit;Datei\r\n"
            "1;3;10;Mo/08:00;07.12.2026 08:00:00;2026-12-07_08-02-00.pda\r\n"
            "2;7;11;Mo/08:01;07.12.2026 08:01:00;2026-12-07_08-02-00.pda\r\n"
            "3;11;12;Mo/08:02;07.12.2026 08:02:00;2026-12-07_08-03-00.pda\r\n"
            "4;3;20;Di/10:00;08.12.2026 10:00:00;2026-12-08_10-00-00.pda\r\n");
  ASSERT_EQ(run(QStringList{"export"} + inputs + QStringList{"--csv", file("verlauf.csv")}).exitCode, 0);
  EXPECT_EQ(readFile(file("verlauf.csv")), result.out);
  // Nothing is written from part of what was asked for, nor over an input.
  const Result missing = run({"export", inputs[0], file("fehlt.pda"), "--csv", file("teil.csv")});
  EXPECT_EQ(missing.exitCode, 64);
  EXPECT_TRUE(missing.err.contains("fehlt.pda")) << missing.err.toStdString();
  EXPECT_FALSE(QFile::exists(file("teil.csv")));
  // The CSV named as one of the inputs is refused, and the input keeps its bytes.
  EXPECT_EQ(run({"export", inputs[0], "--csv", inputs[0]}).exitCode, 64);
  EXPECT_EQ(readFile(inputs[0]), bytes({0xE2, 0xCA, 0x80, 20}));
  // export without any input is a usage error.
  EXPECT_EQ(run({"export", "--csv", file("leer.csv")}).exitCode, 64);
}

// Each read-out's values come out in the quantity its record keeps, not in
// today's; read-outs whose values one column cannot hold are refused.
TEST_F(Cli, ExportGivesEachReadOutInTheQuantityItWasReadOutUnder) {
  writeFile(file("velmar.ini"), "[Messgroesse]\nname=Pegel\neinheit=cm\n");
  // Writes a read-out and, when a quantity is given, a record that fixes its quantity. Without
  // one, the file is judged by today's settings.
  const auto archived = [&](const char* name, const QByteArray& content, std::optional<Quantity> quantity) {
    writeFile(file(name), content);
    if (!quantity) return;
    ASSERT_FALSE(writeArchiveRecord(file(name), {content.constData(), std::size_t(content.size())},
                                    {.readOut = *timeInFileName(name), .quantity = quantity})
                     .error);
  };
  Quantity celsius;
  celsius.name = "Temperatur";
  celsius.unit = QString::fromUtf8("°C");
  Quantity recalibrated = celsius;  // the same unit, another scale
  // Same name and unit, but another value2: the expected output shows raw 20 printed as 40,0 under
  // it.
  recalibrated.value2 = 254;
  archived("2026-12-07_08-02-00.pda", bytes({0xE1, 0xC8, 0x80, 10, 0xE1, 0xC8, 0x81, 11}), celsius);
  archived("2026-12-08_10-00-00.pda", bytes({0xE2, 0xCA, 0x80, 20}), recalibrated);
  // No record: its values would count as Pegel [cm], today's quantity, which cannot share a column
  // with °C.
  archived("2026-12-09_10-00-00.pda", bytes({0xE3, 0xCA, 0x80, 30}), std::nullopt);  // today's: Pegel [cm]
  const Result result = run({"export", file("2026-12-07_08-02-00.pda"), file("2026-12-08_10-00-00.pda"), "--csv", "-"});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  // A unit column, so the CSV starts with a byte-order mark. Each row is scaled by its own
  // read-out's record.
  EXPECT_EQ(QString::fromUtf8(result.out),
            QString::fromUtf8("\xEF\xBB\xBFNr;Offset;Wert;Temperatur [°C];Zeit;Datum und Uhrzeit;Datei\r\n"
                              "1;3;10;10,0;Mo/08:00;07.12.2026 08:00:00;2026-12-07_08-02-00.pda\r\n"
                              "2;7;11;11,0;Mo/08:01;07.12.2026 08:01:00;2026-12-07_08-02-00.pda\r\n"
                              "3;3;20;40,0;Di/10:00;08.12.2026 10:00:00;2026-12-08_10-00-00.pda\r\n"));
  const Result mixed =
      run({"export", file("2026-12-07_08-02-00.pda"), file("2026-12-09_10-00-00.pda"), "--csv", file("gemischt.csv")});
  // The mixed export is refused as a whole and writes nothing.
  EXPECT_EQ(mixed.exitCode, 64);
  EXPECT_TRUE(mixed.err.contains("2026-12-09_10-00-00.pda wurde in einer anderen") &&
              mixed.err.contains("Nichts exportiert"))
      << mixed.err.toStdString();
  EXPECT_FALSE(QFile::exists(file("gemischt.csv")));
}

TEST_F(Cli, ExportPutsNoTwoLoggersOnOneTimeAxis) {
  // Monday 08:00 to 08:02 read out at 08:03; another logger, 08:01 and 08:02, read out a minute later.
  writeFile(file("2026-12-07_08-03-00.pda"), bytes({0xE1, 0xC8, 0x80, 10, 0xE1, 0xC8, 0x81, 11, 0xE1, 0xC8, 0x82, 12}));
  writeFile(file("2026-12-07_08-04-00.pda"), bytes({0xE1, 0xC8, 0x81, 50, 0xE1, 0xC8, 0x82, 51}));
  const Result clash =
      run({"export", file("2026-12-07_08-03-00.pda"), file("2026-12-07_08-04-00.pda"), "--csv", file("zwei.csv")});
  EXPECT_EQ(clash.exitCode, 64);
  // The message names the later file and the file it overlaps.
  EXPECT_TRUE(
      clash.err.contains("2026-12-07_08-04-00.pda überschneidet zeitlich " + file("2026-12-07_08-03-00.pda").toUtf8()))
      << clash.err.toStdString();
  EXPECT_FALSE(QFile::exists(file("zwei.csv")));
  // Either read-out on its own exports fine.
  EXPECT_EQ(run({"export", file("2026-12-07_08-04-00.pda"), "--csv", file("eins.csv")}).exitCode, 0);
}

TEST_F(Cli, NoCommandWritesOverTheWorkingDirectorysOwnFilesHoweverTheyAreNamed) {
  writeFile(file("velmar.ini"), "[Default]\ncomport=/dev/null/none\n");
  writeFile(file("protok.txt"), "log");
  writeFile(file("x.pda"), bytes({0xE2, 0xCA, 0x80, 20}));
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  QTemporaryDir elsewhere;
  // A symlink to the settings file, a hard link to the log, and a symlink to a working file that
  // does not exist yet.
  const QString link = elsewhere.filePath("settings.csv"), hardLink = elsewhere.filePath("log.csv"),
                toMissing = elsewhere.filePath("flash.csv");
  ASSERT_EQ(::symlink(file("velmar.ini").toUtf8().constData(), link.toUtf8().constData()), 0);
  ASSERT_EQ(::link(file("protok.txt").toUtf8().constData(), hardLink.toUtf8().constData()), 0);
  ASSERT_EQ(::symlink(file("Flash.tmp").toUtf8().constData(), toMissing.toUtf8().constData()), 0);  // not there
  // Relative names are taken from where velmar-cli starts.
  process.setWorkingDirectory(dir.path());
  // Each target refers to one of the working directory's own files: by a plain or a dotted name,
  // through "..", through a doubled slash, or through a link.
  const QString targets[] = {"velmar.ini", "./Flash.tmp", file("sub/../protok.txt"), dir.path() + "//velmar.ini", link,
                             hardLink,     toMissing};
  const QStringList commands[] = {
      {"archive", "--csv"},
      {"export", file("x.pda"), "--csv"},
      {"measure", "--every", "1s", "--csv"},
      {"read-flash", "-o"},
      {"read-flash", "--csv"},
  };
  // 5 commands times 7 targets: 35 runs, each of which must be refused with "dieselbe Datei".
  for (const QStringList& command : commands) {
    for (const QString& target : targets) {
      const QStringList arguments = command + QStringList{target};
      SCOPED_TRACE(arguments.join(' ').toStdString());
      const Result result = run(arguments);
      EXPECT_EQ(result.exitCode, 64);
      EXPECT_TRUE(result.err.contains("dieselbe Datei")) << result.err.toStdString();
    }
  }
  EXPECT_EQ(readFile(file("velmar.ini")), "[Default]\ncomport=/dev/null/none\n");
  EXPECT_EQ(readFile(file("protok.txt")), "log");
  // Flash.tmp must still not exist, even though a dangling link pointed at it.
  EXPECT_FALSE(QFileInfo::exists(file("Flash.tmp")));
  // Another name in the same folder is written.
  EXPECT_EQ(run({"export", file("x.pda"), "--csv", "velmar.csv"}).exitCode, 0);
  EXPECT_TRUE(readFile(file("velmar.csv")).startsWith("Nr;Offset;Wert;"));
}

TEST_F(Cli, ArchiveListsEveryNameWhateverItsBytesAndExportOpensItByThem) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("Archiv"));
  const QByteArray folder = QFile::encodeName(file("Archiv"));
  // Names with a byte that is not UTF-8, a tab, a line end, a backslash, and a spreadsheet formula.
  const std::pair<QByteArray, int> kept[] = {
      {"r_\xFF\xFE.pda", 40},  {"tab\there.pda", 41},     {"new\nline.pda", 42},
      {"back\\slash.pda", 43}, {"=HYPERLINK(1).pda", 44},
  };
  for (const auto& [name, value] : kept) {
    const QByteArray content = bytes({0xE2, 0xCA, 0x80, value});
    // stdio creates each file under its exact bytes, which QString paths could not express.
    std::FILE* out = std::fopen((folder + '/' + name).constData(), "wb");
    ASSERT_NE(out, nullptr) << name.toStdString();
    ASSERT_EQ(std::fwrite(content.constData(), 1, std::size_t(content.size()), out), std::size_t(content.size()));
    ASSERT_EQ(std::fclose(out), 0);
  }
  // Tab-separated: one line a read-out, its name escaped; undated names newest first by name.
  const Result table = run({"archive"});
  EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
  const QStringList lines = QString::fromLocal8Bit(table.out).split(u'\n', Qt::SkipEmptyParts);
  // A header and one row per file.
  ASSERT_EQ(lines.size(), 6) << table.out.toStdString();
  QStringList names;
  for (const QString& line : lines.mid(1)) {
    const QStringList cells = line.split(u'\t');
    // 14 tab-separated cells: no tab or newline from a name has split a row.
    ASSERT_EQ(cells.size(), 14) << line.toStdString();
    EXPECT_EQ(cells[3], "1");  // read: one value
    names << cells[11];
  }
  // Undated, so ordered by name bytes, highest first: 't' > 'r' > 'n' > 'b' > '='. In the table,
  // tab and newline appear as \t and \n, a backslash is doubled, and the two stray bytes each
  // become U+FFFD.
  EXPECT_EQ(names, QStringList({"tab\\there.pda", QString::fromUtf8("r_\xEF\xBF\xBD\xEF\xBF\xBD.pda"), "new\\nline.pda",
                                "back\\\\slash.pda", "=HYPERLINK(1).pda"}));
  // As CSV: the formula is text, the line end quoted, the stray bytes as U+FFFD.
  ASSERT_EQ(run({"archive", "--csv", file("archiv.csv")}).exitCode, 0);
  const QByteArray csv = readFile(file("archiv.csv"));
  // A header and five rows: the line end inside a quoted cell is a bare '\n', so it adds no CRLF.
  EXPECT_EQ(csv.count("\r\n"), 6);
  // In CSV, the formula name is prefixed with ' so it stays text, the name with a line end is
  // quoted, and tab and backslash stay as they are.
  for (const char* cell : {";'=HYPERLINK(1).pda;", ";\"new\nline.pda\";", ";r_\xEF\xBF\xBD\xEF\xBF\xBD.pda;",
                           ";tab\there.pda;", ";back\\slash.pda;"})
    EXPECT_TRUE(csv.contains(cell)) << cell;
  // export names the file by its bytes, as a shell passes them.
  process.setWorkingDirectory(file("Archiv"));
  // $0 is the CLI. The shell passes the undecodable name as raw bytes, and the CLI must open the
  // file under exactly those bytes.
  process.start("/bin/sh", {"-c", "exec \"$0\" export \"$(printf 'r_\\377\\376.pda')\" '=HYPERLINK(1).pda' --csv -",
                            QStringLiteral(VELMAR_CLI_PATH)});
  ASSERT_TRUE(process.waitForStarted());
  const Result exported = finish();
  EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
  // Values 40 and 44 are the contents of the two files named.
  EXPECT_TRUE(exported.out.contains(";40;") && exported.out.contains(";44;")) << exported.out.toStdString();
  EXPECT_TRUE(exported.out.contains(";r_\xEF\xBF\xBD\xEF\xBF\xBD.pda\r\n")) << exported.out.toStdString();
  EXPECT_TRUE(exported.out.contains(";'=HYPERLINK(1).pda\r\n")) << exported.out.toStdString();
  // Cleanup by byte path, as in the other test with raw names.
  for (const auto& entry : kept) ::unlink((folder + '/' + entry.first).constData());  // Qt could not find them
}

// The unit that runs the monitor unattended, as systemd reads it (with the
// program where this build has it).
TEST(MonitorService, TheUnitPassesSystemdsOwnCheck) {
  QTemporaryDir dir;
  // The unit file runs the installed binary. For the check, it is pointed at the binary under
  // test, since systemd verifies that the ExecStart program exists.
  QByteArray unit = readFile(QStringLiteral(VELMAR_SOURCE_DIR "/packaging/velmar-monitor@.service"));
  ASSERT_TRUE(unit.contains("ExecStart=/usr/bin/velmar-cli "));
  unit.replace("/usr/bin/velmar-cli", VELMAR_CLI_PATH);
  const QString path = dir.filePath(QStringLiteral("velmar-monitor@.service"));
  writeFile(path, unit);
  QProcess verify;
  verify.start(QStringLiteral("systemd-analyze"), {"verify", "--man=no", path});
  // If systemd-analyze cannot be started, waitForFinished returns false at once. The message then
  // says which package is needed.
  ASSERT_TRUE(verify.waitForFinished(60000)) << "systemd-analyze (package systemd) is needed";
  EXPECT_EQ(verify.exitCode(), 0);
  // Warnings on stderr count as failure too, even when the exit code is 0.
  EXPECT_EQ(verify.readAllStandardError().toStdString(), "");
}

namespace {

// A manual page as words: no font changes, escaped hyphens plain.
QString manualPage(const char* name) {
  QString text = QString::fromUtf8(readFile(QStringLiteral(VELMAR_SOURCE_DIR "/packaging/") + QLatin1String(name)));
  // Removes the roff font changes \fB, \fI, \fR and \fP, so option names are not split by them.
  text.remove(QRegularExpression(QStringLiteral(R"(\\f[BIRP])")));
  return text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

// The options a text names: --word and -x, not the hyphen inside a word.
QSet<QString> optionsIn(const QString& text) {
  QSet<QString> options;
  // The look-behind rejects a hyphen preceded by a word character or another hyphen. "--csv" and
  // "-o" match; "read-flash" yields nothing.
  for (const QRegularExpressionMatch& match :
       QRegularExpression(QStringLiteral(R"((?<![\w-])--?[A-Za-z][\w-]*)")).globalMatch(text))
    options << match.captured();
  return options;
}

// A set as one sorted, space-joined string: equal sets give equal text, and a failed comparison
// prints the offending options.
std::string sorted(const QSet<QString>& words) {
  QStringList list(words.begin(), words.end());
  list.sort();
  return list.join(u' ').toStdString();
}

// What a program prints about its usage, on either channel.
QString usageOf(const char* program, const QStringList& arguments) {
  QProcess process;
  // Merged channels capture the usage whichever channel it is printed on.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QString::fromUtf8(program), arguments);
  // An empty string on a time-out. The caller's check for at least three options then fails
  // visibly.
  if (!process.waitForFinished(10000)) return {};
  return QString::fromUtf8(process.readAll());
}

}  // namespace

// What each program's usage names, its manual page names too, and
// velmar-cli's completion offers each command with exactly its options.
TEST(Packaging, TheManualPagesAndTheCompletionOfferWhatTheUsageSays) {
  struct Program {
    const char* path;
    QStringList arguments;  // that print the usage
    const char* page;
  };
  // The simulator prints its usage on an unknown option; the other two do so on --help.
  const Program programs[] = {
      {VELMAR_CLI_PATH, {"--help"}, "velmar-cli.1"},
      {VELMAR_SIM_PATH, {"--no-such-option"}, "velmar-sim.1"},
      {VELMAR_APP_PATH, {"--help"}, "velmar.1"},
  };
  for (const Program& program : programs) {
    SCOPED_TRACE(program.page);
    const QString usage = usageOf(program.path, program.arguments);
    const QSet<QString> used = optionsIn(usage);
    // At least three options, so an empty or broken usage cannot pass the subset check below
    // vacuously.
    ASSERT_GE(used.size(), 3) << usage.toStdString();
    // Every option in the usage must appear somewhere in the manual page. Extra options in the
    // page are allowed.
    EXPECT_EQ(sorted(used - optionsIn(manualPage(program.page))), "") << "named by the usage, not by the manual page";
  }

  // velmar-cli: each command's line of the usage ("  measure [--scaled] …"),
  // its entry in the manual page (".TP" then "measure [--scaled] …") and its
  // line in the completion ("    measure) COMPREPLY=…").
  const QString usage = usageOf(VELMAR_CLI_PATH, {"--help"});
  const QStringList manual = manualPage("velmar-cli.1").split(u'\n');
  const QString completion =
      QString::fromUtf8(readFile(QStringLiteral(VELMAR_SOURCE_DIR "/packaging/completion/velmar-cli")));
  // The words a case of the completion offers: its lists after -W.
  const auto completed = [&](const QString& command) {
    // Finds the completion's case line "    COMMAND) COMPREPLY=…", with the command escaped for
    // the regex, and collects the words of every -W "…" list in it.
    const QString line =
        QRegularExpression(QStringLiteral("\\n\\s+%1\\) COMPREPLY=([^\\n]*)").arg(QRegularExpression::escape(command)))
            .match(completion)
            .captured(1);
    QStringList words;
    for (const QRegularExpressionMatch& list :
         QRegularExpression(QStringLiteral(R"re(-W "([^"]*)")re")).globalMatch(line))
      words += list.captured(1).split(u' ', Qt::SkipEmptyParts);
    return words;
  };
  // The case for an empty word, written "\"\")" in the completion script, offers the commands and
  // global options.
  const QStringList topLevel = completed(QStringLiteral("\"\""));
  ASSERT_FALSE(topLevel.isEmpty()) << "no completion for the first word";
  QStringList commands;
  for (const QRegularExpressionMatch& line :
       QRegularExpression(QStringLiteral(R"(\n  ([a-z][a-z-]+)([^\n]*))")).globalMatch(usage)) {
    const QString command = line.captured(1);
    SCOPED_TRACE(command.toStdString());
    commands << command;
    // The synopsis, up to where the description begins.
    const QSet<QString> options = optionsIn(line.captured(2).section(QStringLiteral("  "), 0, 0));
    EXPECT_TRUE(topLevel.contains(command)) << "not completed as a command";
    const QStringList offered = completed(command);
    // The completion must offer exactly the synopsis's options, no more and no fewer.
    EXPECT_EQ(sorted(optionsIn(offered.join(u' '))), sorted(options))
        << "completion: " << offered.join(u' ').toStdString();
    // The manual entry is the line that is the command or starts with it, plain or after ".B".
    const auto entry = std::find_if(manual.begin(), manual.end(), [&](const QString& text) {
      return text == command || text.startsWith(command + u' ') || text == ".B " + command ||
             text.startsWith(".B " + command + u' ');
    });
    ASSERT_NE(entry, manual.end()) << "no entry in the manual page";
    // The entry must follow a ".TP" line, so it renders as a tagged paragraph.
    EXPECT_TRUE(entry != manual.begin() && *(entry - 1) == QLatin1String(".TP")) << entry->toStdString();
    EXPECT_EQ(sorted(options - optionsIn(*entry)), "") << "manual page: " << entry->toStdString();
  }
  // The usage must list 13 commands, so a change in its layout that hides commands from the regex
  // above is caught.
  EXPECT_EQ(commands.size(), 13) << commands.join(u' ').toStdString();
  // The options before the command, from the first lines of the usage.
  EXPECT_EQ(sorted(optionsIn(usage.section(u'\n', 0, 1)) - optionsIn(topLevel.join(u' '))), "");
}
