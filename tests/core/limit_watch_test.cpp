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
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <ostream>
#include <vector>

#include "core/alarm_command.h"
#include "core/ini_file.h"
#include "core/limit_watch.h"
#include "tests/test_support.h"

using namespace velmar;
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

namespace {
// A point of a series, `second` after At; no value: a gap.
struct Point {
  int second;
  std::optional<int> raw;
};
// What was said: where the value went, at which point, with which value,
// and since when (the `seit` of the notice).
struct Said {
  Side side;
  int second;
  int raw;
  int since;
  bool operator==(const Said&) const = default;
};
void PrintTo(const Said& said, std::ostream* out) {
  *out << "{" << int(said.side) << " at " << said.second << " raw " << said.raw << " since " << said.since << "}";
}
std::vector<Said> watched(LimitWatch& watch, const std::vector<Point>& points) {
  std::vector<Said> said;
  for (const Point& point : points) {
    const auto raw = point.raw ? std::optional(std::uint8_t(*point.raw)) : std::nullopt;
    if (const auto crossing = watch.take(At.addSecs(point.second), raw))
      said.push_back(
          {crossing->side, int(At.secsTo(crossing->time)), crossing->raw, int(At.secsTo(crossing->crossedAt()))});
  }
  return said;
}
}  // namespace

// 2..8 °C, raw 22..28, a degree a raw step.
TEST(LimitWatch, SaysAnExcursionOnceItHasLastedTheDelayAndItsEndOnceBackPastTheDeadBand) {
  const std::optional<int> gap;
  struct Case {
    const char* what;
    LimitRule rule;
    std::vector<Point> points;
    std::vector<Said> said;
  };
  const Case cases[] = {
      {"delay: outside for less than the delay is said not at all",
       {5, 0},
       {{0, 25}, {1, 30}, {2, 31}, {3, 30}, {4, 30}, {5, 25}, {6, 30}, {7, 25}},
       {}},
      {"delay: once outside for the delay, said once with when it left; then its end",
       {5, 0},
       {{0, 25}, {1, 30}, {2, 31}, {5, 30}, {6, 32}, {7, 33}, {8, 25}, {9, 26}},
       {{Side::Above, 6, 32, 1}, {Side::Inside, 8, 25, 8}}},
      {"delay: below the lower limit alike",
       {2, 0},
       {{0, 20}, {1, 21}, {2, 20}, {3, 23}},
       {{Side::Below, 2, 20, 0}, {Side::Inside, 3, 23, 3}}},
      {"dead band: a wobble around the limit is one excursion, over once 1,5 below the limit",
       {0, 1.5},
       {{0, 25}, {1, 29}, {2, 28}, {3, 29}, {4, 28}, {5, 27}, {6, 29}, {7, 26}, {8, 29}},
       {{Side::Above, 1, 29, 1}, {Side::Inside, 7, 26, 7}, {Side::Above, 8, 29, 8}}},
      {"dead band: on its edge is inside",
       {0, 2},
       {{0, 29}, {1, 27}, {2, 26}},
       {{Side::Above, 0, 29, 0}, {Side::Inside, 2, 26, 2}}},
      {"dead band: above the lower limit alike",
       {0, 1},
       {{0, 21}, {1, 22}, {2, 21}, {3, 23}},
       {{Side::Below, 0, 21, 0}, {Side::Inside, 3, 23, 3}}},
      {"a gap in an excursion: the delay runs on across it, and only a value says it",
       {3, 0},
       {{0, 30}, {1, gap}, {3, gap}, {4, gap}, {5, 31}, {6, gap}, {7, 25}},
       {{Side::Above, 5, 31, 0}, {Side::Inside, 7, 25, 7}}},
      {"a gap in the dead band ends nothing",
       {0, 1.5},
       {{0, 29}, {1, gap}, {2, 28}, {3, gap}, {4, 26}},
       {{Side::Above, 0, 29, 0}, {Side::Inside, 4, 26, 4}}},
      {"both: a wobble longer than the delay is said once",
       {3, 1.5},
       {{0, 29}, {1, 28}, {2, 29}, {3, 28}, {4, 29}, {5, 28}, {6, 26}},
       {{Side::Above, 3, 28, 0}, {Side::Inside, 6, 26, 6}}},
      {"both: a wobble shorter than the delay is said not at all",
       {10, 1.5},
       {{0, 29}, {1, 28}, {2, 29}, {3, 26}, {4, 29}, {5, 28}, {6, 25}},
       {}},
      {"from one side straight to the other: one excursion, each side said once it is due",
       {2, 0},
       {{0, 30}, {1, 10}, {2, 10}, {3, 40}, {4, 25}},
       {{Side::Below, 2, 10, 1}, {Side::Above, 3, 40, 3}, {Side::Inside, 4, 25, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LimitWatch watch(fridge(), c.rule);
    EXPECT_EQ(watched(watch, c.points), c.said);
  }
}

TEST(LimitWatch, NewLimitsCountFromTheNextPoint) {
  LimitWatch watch(fridge(), {2, 0});
  EXPECT_EQ(watched(watch, {{0, 25}, {1, 26}}), std::vector<Said>{});
  // Tightened below the value: an excursion from the next point, said after the delay.
  Quantity tight = fridge();
  tight.upper = 5;
  watch.change(tight, {2, 0});
  EXPECT_EQ(watched(watch, {{2, 26}, {3, 26}, {4, 26}, {5, 26}}), (std::vector<Said>{{Side::Above, 4, 26, 2}}));
  // Loosened above it: back inside at the next point.
  watch.change(fridge(), {2, 0});
  EXPECT_EQ(watched(watch, {{6, 26}}), (std::vector<Said>{{Side::Inside, 6, 26, 6}}));
  // A dead band set during an excursion holds it outside.
  watch.change(fridge(), {0, 3});
  EXPECT_EQ(watched(watch, {{7, 29}, {8, 26}, {9, 25}}),
            (std::vector<Said>{{Side::Above, 7, 29, 7}, {Side::Inside, 9, 25, 9}}));
  // Limits taken away during an excursion end it unsaid; set again, the value begins anew.
  EXPECT_EQ(watched(watch, {{10, 30}}), (std::vector<Said>{{Side::Above, 10, 30, 10}}));
  Quantity none = fridge();
  none.lower.reset();
  none.upper.reset();
  watch.change(none, {});
  EXPECT_EQ(watched(watch, {{11, 30}, {12, 25}}), std::vector<Said>{});
  watch.change(fridge(), {});
  EXPECT_EQ(watched(watch, {{13, 30}}), (std::vector<Said>{{Side::Above, 13, 30, 13}}));
  watch.change(std::nullopt, {});
  EXPECT_EQ(watched(watch, {{14, 30}}), std::vector<Said>{});
  EXPECT_EQ(watch.side(), Side::Inside);
}

TEST(LimitRule, IsReadFromTheAlarmSectionAndWrittenOnlyWhereItChanges) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("velmar.ini");
  struct Case {
    const char* file;
    LimitRule rule;
    const char* error;  // nullptr: none
  };
  const Case cases[] = {
      {"[Default]\ncomport=COM2\n", {0, 0}, nullptr},
      {"[Alarm]\nbefehl=/bin/true\nverzoegerung=300\nhysterese=0,5\n", {300, 0.5}, nullptr},
      {"[alarm]\nVerzoegerung=1.5\nhysterese=\n", {1.5, 0}, nullptr},
      {"[Alarm]\nverzoegerung=5 min\nhysterese=0.2\n",
       {0, 0.2},
       "[Alarm] verzoegerung ist keine Zahl: 5 min; es gilt 0."},
      {"[Alarm]\nverzoegerung=-3\nhysterese=x\n",
       {0, 0},
       "[Alarm] verzoegerung darf nicht negativ sein; es gilt 0. [Alarm] hysterese ist keine Zahl: x; es gilt 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::writeFile(ini, c.file);
    const LimitRuleSetting read = readLimitRule(IniFile(ini));
    EXPECT_EQ(read.rule, c.rule);
    EXPECT_EQ(read.error.value_or("-"), c.error ? QString::fromUtf8(c.error) : "-");
  }

  // A file that never had the keys gets none while they are 0.
  test::writeFile(ini, "[Default]\ncomport=COM2\n");
  IniFile untouched(ini);
  putLimitRule(untouched, {});
  ASSERT_TRUE(untouched.save());
  EXPECT_EQ(test::readFile(ini), "[Default]\ncomport=COM2\n");
  // A value that changes is written, in a decimal comma; one that stays is left as it is.
  test::writeFile(ini, "[Alarm]\nverzoegerung=60\nhysterese=zwei\n");
  IniFile changed(ini);
  putLimitRule(changed, {60, 0.5});
  ASSERT_TRUE(changed.save());
  EXPECT_EQ(test::readFile(ini), "[Alarm]\nverzoegerung=60\nhysterese=0,5\n");
  EXPECT_EQ(readLimitRule(IniFile(ini)).rule, (LimitRule{60, 0.5}));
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
  // Said after a delay: since when it has been outside.
  const LimitCrossing late{Side::Above, Side::Inside, 32, At.addSecs(600), At};
  EXPECT_EQ(crossingText(quantity, late), QString::fromUtf8("Temperatur über 8,0 °C: 12,0 °C seit 14:05:10"));
  EXPECT_EQ(alarmEnvironment(quantity, late).value("VELMAR_ZEIT"), "2026-12-15T14:05:10");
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
    // Twice, each time to its end: a failure is told once all the same.
    for (int time = 0; time < 2; ++time) {
      alarm.run(above);
      // A program that starts still runs when run() returns: it is not waited for.
      if (QFileInfo::exists(c.command.front())) {
        EXPECT_TRUE(alarm.running());
      }
      ASSERT_TRUE(test::waitUntil([&] { return !alarm.running(); }));
    }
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
// the test, none of them outlives it: each is ended by its pid, and the
// event loop runs until the program's QProcess has reaped it.
struct StartedPrograms {
  QString file;
  QList<int> pids() const {
    QList<int> result;
    for (const QByteArray& line : test::readFile(file).split('\n'))
      if (line.toInt() > 0) result << line.toInt();
    return result;
  }
  static bool reaped(int pid) { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }
  ~StartedPrograms() {
    for (int pid : pids()) {
      if (reaped(pid)) continue;
      ::kill(pid, SIGKILL);
      EXPECT_TRUE(test::waitUntil([&] { return reaped(pid); })) << "program " << pid << " was not reaped";
    }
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

  // Ended, it is reaped and nothing of it is left.
  ::kill(started.pids().back(), SIGKILL);
  ASSERT_TRUE(test::waitUntil([&] { return !alarm.running(); }));
  EXPECT_TRUE(StartedPrograms::reaped(started.pids().front()));
  EXPECT_TRUE(StartedPrograms::reaped(started.pids().back()));
  EXPECT_EQ(runningChildren(), before);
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
