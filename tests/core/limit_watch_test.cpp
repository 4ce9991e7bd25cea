// A live value against its limits: which points are crossings, what the
// user and the alarm program are told, and that the program never blocks,
// never runs twice at once and never leaves a failure untold for long.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include "core/alarm_command.h"
#include "core/ini_file.h"
#include "core/limit_watch.h"
#include "tests/test_support.h"

using namespace velmar;
using namespace std::chrono_literals;
using Side = Quantity::Side;

namespace {
// 2..8 °C on a scale where raw 0 is -20 °C and raw 127 is 107 °C: raw 22 is 2 °C, 28 is 8 °C.
Quantity fridge() {
  Quantity quantity;
  quantity.name = QStringLiteral("Temperatur");
  quantity.unit = QStringLiteral("°C");
  quantity.value1 = -20;
  quantity.value2 = 107;
  quantity.lower = 2;
  quantity.upper = 8;
  return quantity;
}
const QDateTime At(QDate(2026, 12, 15), QTime(14, 5, 10));
}  // namespace

TEST(LimitWatch, SaysEachCrossingOnceAndGapsChangeNothing) {
  struct Case {
    const char* what;
    std::vector<std::optional<int>> values;
    std::vector<Side> crossings;  // where each crossing went, in order
  };
  const Case cases[] = {
      {"inside all along, the limits themselves included", {25, 22, 28, 25}, {}},
      {"above and back", {25, 29, 32, 27}, {Side::Above, Side::Inside}},
      {"below and back", {25, 21, 20, 23}, {Side::Below, Side::Inside}},
      {"outside from the first point", {40, 41}, {Side::Above}},
      {"from above straight to below", {30, 10, 25}, {Side::Above, Side::Below, Side::Inside}},
      {"a gap in the middle of an excursion", {29, std::nullopt, std::nullopt, 30, 25}, {Side::Above, Side::Inside}},
      {"flapping: one notice per crossing",
       {29, 28, 29, 28, 29},
       {Side::Above, Side::Inside, Side::Above, Side::Inside, Side::Above}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LimitWatch watch(fridge());
    std::vector<Side> said;
    for (const auto& value : c.values)
      if (const auto crossing = watch.take(At, value ? std::optional(std::uint8_t(*value)) : std::nullopt))
        said.push_back(crossing->side);
    EXPECT_EQ(said, c.crossings);
  }
  LimitWatch noLimits(Quantity{});
  EXPECT_FALSE(noLimits.take(At, 120));
}

TEST(LimitWatch, TellsTheCrossingInWordsAndToTheAlarmProgram) {
  const Quantity quantity = fridge();
  const LimitCrossing above{Side::Above, Side::Inside, 32, At}, back{Side::Inside, Side::Above, 26, At};
  EXPECT_EQ(crossingText(quantity, above), QString::fromUtf8("Temperatur über 8,0 °C: 12,0 °C seit 14:05:10"));
  EXPECT_EQ(crossingText(quantity, back),
            QString::fromUtf8("Temperatur wieder zwischen 2,0 °C und 8,0 °C: 6,0 °C seit 14:05:10"));
  const QProcessEnvironment environment = alarmEnvironment(quantity, back);
  EXPECT_EQ(environment.value("VELMAR_ZUSTAND"), "zurueck");
  EXPECT_EQ(environment.value("VELMAR_WERT"), "6.0");
  EXPECT_EQ(environment.value("VELMAR_EINHEIT"), QString::fromUtf8("°C"));
  EXPECT_EQ(environment.value("VELMAR_GRENZE"), "8.0");
  EXPECT_EQ(environment.value("VELMAR_ZEIT"), "2026-12-15T14:05:10");
}

TEST(AlarmCommand, RunsWithoutAShellNeverBlocksAndTellsAFailureOnce) {
  QTemporaryDir dir;
  const QString out = dir.filePath("out.txt");
  const LimitCrossing above{Side::Above, Side::Inside, 32, At};
  struct Case {
    const char* what;
    QStringList command;
    const char* told;  // part of what is told; nullptr: nothing
  };
  const Case cases[] = {
      {"arguments as given, the crossing in the environment",
       {"/bin/sh", "-c", "printf '%s|%s|%s|%s' \"$1\" \"$VELMAR_ZUSTAND\" \"$VELMAR_WERT\" \"$VELMAR_GRENZE\" > \"$2\"",
        "sh", "a b; $(not run)", out},
       nullptr},
      {"a program that does not exist", {dir.filePath("no-such-program")}, "lässt sich nicht starten"},
      {"a program that fails", {"/bin/sh", "-c", "exit 3"}, "endete mit 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AlarmCommand alarm(c.command, fridge());
    QStringList told;
    QObject::connect(&alarm, &AlarmCommand::failed, [&](const QString& why) { told << why; });
    alarm.run(above);
    alarm.run(above);  // told once all the same
    test::idleFor(1s);
    if (c.told) {
      ASSERT_EQ(told.size(), 1);
      EXPECT_TRUE(told[0].contains(QString::fromUtf8(c.told))) << told[0].toStdString();
    } else {
      EXPECT_TRUE(told.isEmpty());
    }
  }
  EXPECT_EQ(test::readFile(out), "a b; $(not run)|ueber|12.0|8.0");
}

namespace {

// Children of this process that have not ended.
int runningChildren() {
  int count = 0;
  for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool isProcess = false;
    name.toInt(&isProcess);
    if (!isProcess) continue;
    // "pid (name) state ppid …", where the name may hold spaces and parentheses.
    const QByteArray stat = test::readFile(QStringLiteral("/proc/%1/stat").arg(name));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields[0] != "Z" && fields[1].toInt() == ::getpid()) ++count;
  }
  return count;
}

// The alarm programs of a test write their pids here; whatever happens in
// the test, none of them outlives it.
struct StartedPrograms {
  QString file;
  QList<int> pids() const {
    QList<int> result;
    for (const QByteArray& line : test::readFile(file).split('\n'))
      if (line.toInt() > 0) result << line.toInt();
    return result;
  }
  ~StartedPrograms() {
    for (int pid : pids()) ::kill(pid, SIGKILL);
  }
};

// No file descriptor can be opened while this lives.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    int highest = 0;
    for (int fd = 0; fd < int(std::min<rlim_t>(before_.rlim_cur, 1 << 16)); ++fd)
      if (::fcntl(fd, F_GETFD) != -1) highest = fd;
    rlimit lowered = before_;
    lowered.rlim_cur = rlim_t(highest) + 1;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler_.push_back(fd);
  }
  ~NoDescriptorsLeft() {
    for (int fd : filler_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &before_);
  }

 private:
  rlimit before_{};
  std::vector<int> filler_;
};

}  // namespace

TEST(AlarmCommand, AProgramThatHangsRunsAloneAndACrossingMeanwhileIsToldNotStarted) {
  QTemporaryDir dir;
  const StartedPrograms started{dir.filePath("pids")};
  // It notes its pid, lets go of this process's output (which may be the
  // test runner's pipe) and hangs.
  AlarmCommand alarm(
      {"/bin/sh", "-c", "echo $$ >> \"$0\"; exec /bin/sleep 100 </dev/null >/dev/null 2>&1", started.file}, fridge());
  QStringList skipped;
  QObject::connect(&alarm, &AlarmCommand::skipped, [&](const QString& what) { skipped << what; });
  const int before = runningChildren();
  // Flapping across the upper limit: every point is a crossing.
  LimitWatch watch(fridge());
  int crossings = 0;
  for (int i = 0; i < 20; ++i) {
    if (const auto crossing = watch.take(At.addMSecs(100 * i), i % 2 ? 25 : 40)) {
      alarm.run(*crossing);
      ++crossings;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(runningChildren(), before + 1) << "after point " << i;
  }
  EXPECT_EQ(crossings, 20);
  ASSERT_EQ(skipped.size(), 19);
  EXPECT_EQ(skipped[0], QString::fromUtf8("Temperatur wieder zwischen 2,0 °C und 8,0 °C: 5,0 °C seit 14:05:10 – "
                                          "/bin/sh läuft noch (seit 14:05:10) und wird nicht noch einmal gestartet"));
  ASSERT_TRUE(test::waitUntil([&] { return !started.pids().isEmpty(); }));
  EXPECT_EQ(started.pids().size(), 1);

  // Once it has ended, the next crossing starts it again.
  ::kill(started.pids().front(), SIGKILL);
  ASSERT_TRUE(test::waitUntil([&] { return !alarm.running(); }));
  alarm.run({Side::Above, Side::Inside, 40, At.addSecs(5)});
  EXPECT_EQ(runningChildren(), before + 1);
  ASSERT_TRUE(test::waitUntil([&] { return started.pids().size() == 2; }));
  EXPECT_EQ(skipped.size(), 19);
}

TEST(AlarmCommand, AProgramThatCannotStartIsToldEachTimeButAtMostOnceAMinute) {
  QTemporaryDir dir;
  struct Case {
    const char* what;
    QStringList command;
    bool noDescriptors;
  };
  const Case cases[] = {
      {"a program that does not exist", {dir.filePath("no-such-program")}, false},
      {"no file descriptor left", {"/bin/true"}, true},
  };
  struct Attempt {
    int second;  // after the first
    int told;    // failures told so far
  };
  const Attempt attempts[] = {{0, 1}, {30, 1}, {59, 1}, {61, 2}, {62, 2}, {200, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AlarmCommand alarm(c.command, fridge());
    QStringList told;
    QObject::connect(&alarm, &AlarmCommand::failed, [&](const QString& why) { told << why; });
    for (const Attempt& attempt : attempts) {
      SCOPED_TRACE(attempt.second);
      const LimitCrossing crossing{Side::Above, Side::Inside, 32, At.addSecs(attempt.second)};
      if (c.noDescriptors) {
        const NoDescriptorsLeft exhausted;
        alarm.run(crossing);
      } else {
        alarm.run(crossing);
      }
      ASSERT_TRUE(test::waitUntil([&] { return !alarm.running(); }));
      EXPECT_EQ(told.size(), attempt.told);
    }
    ASSERT_EQ(told.size(), 3);
    EXPECT_TRUE(told[0].contains(QString::fromUtf8("lässt sich nicht starten"))) << told[0].toStdString();
    EXPECT_TRUE(told[1].endsWith("(3 Fehlstarts seit 14:05:10)")) << told[1].toStdString();
    EXPECT_TRUE(told[2].endsWith("(2 Fehlstarts seit 14:06:11)")) << told[2].toStdString();
  }
}

TEST(AlarmCommand, ACommandLineWithAnOpenQuoteArmsNoAlarmAndSaysWhy) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("velmar.ini");
  test::writeFile(ini, "[Alarm]\nbefehl=/usr/bin/notify-send 'Kühlschrank zu warm\n");
  const AlarmCommandLine broken = readAlarmCommand(IniFile(ini));
  EXPECT_TRUE(broken.command.isEmpty());
  ASSERT_TRUE(broken.error);
  EXPECT_EQ(*broken.error, QString::fromUtf8("[Alarm] befehl=/usr/bin/notify-send 'Kühlschrank zu warm: das einfache "
                                             "Anführungszeichen an Stelle 22 wird nicht geschlossen. Kein "
                                             "Alarmprogramm wird gestartet."));
  test::writeFile(ini, "[Alarm]\nbefehl=/usr/bin/notify-send 'Kühlschrank zu warm' \"$VELMAR_WERT\"\n");
  const AlarmCommandLine read = readAlarmCommand(IniFile(ini));
  EXPECT_FALSE(read.error);
  EXPECT_EQ(read.command,
            (QStringList{"/usr/bin/notify-send", QString::fromUtf8("Kühlschrank zu warm"), "$VELMAR_WERT"}));
}
