// A live value against its limits: which points are crossings, what the
// user and the alarm program are told, and that the program never blocks.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "core/alarm_command.h"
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

  // A program that takes its time: the event loop goes on meanwhile.
  AlarmCommand slow({"/bin/sleep", "10"}, fridge());
  QElapsedTimer clock;
  clock.start();
  slow.run(above);
  bool ticked = false;
  QTimer::singleShot(100, [&] { ticked = true; });
  EXPECT_TRUE(test::waitUntil([&] { return ticked; }, 2s));
  EXPECT_LT(clock.elapsed(), 2000);
}
