// The monitor as both front ends use it: the points of a series against
// settings that change while it runs, with what its sinks are told, what
// the alarm program gets in its environment, and the lines of its files.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <variant>
#include <vector>

#include "core/alarm_command.h"
#include "link/logger_link.h"
#include "monitor/series_monitor.h"
#include "tests/test_support.h"

using namespace velmar;
using namespace velmar::test;
using namespace std::chrono_literals;

namespace {

// Raw values are centimetres; limits as given.
Quantity centimetres(std::optional<double> lower, std::optional<double> upper) {
  Quantity quantity;
  quantity.name = QStringLiteral("Pegel");
  quantity.unit = QStringLiteral("cm");
  quantity.value1 = 0;
  quantity.value2 = 127;
  quantity.lower = lower;
  quantity.upper = upper;
  return quantity;
}

// The same values told in millimetres: another column for the file.
Quantity millimetres(std::optional<double> upper) {
  Quantity quantity = centimetres(std::nullopt, upper);
  quantity.unit = QStringLiteral("mm");
  quantity.value2 = 1270;
  return quantity;
}

struct Recorder : MonitorSink {
  void takePoint(const MonitorPoint& point) override { points.push_back(point); }
  void takeCrossing(const LimitCrossing& crossing, const Quantity& quantity) override {
    crossings.push_back(alarmEnvironment(quantity, crossing).value(QStringLiteral("VELMAR_ZUSTAND")) + '@' +
                        QString::number(At.secsTo(crossing.time)));
  }
  std::vector<MonitorPoint> points;
  QStringList crossings;  // "ueber@3": where it went, at which second
  static inline const QDateTime At = QDateTime(QDate(2026, 12, 15), QTime(14, 5, 0));
};

// A point at second `second`, or new settings for the points to come.
struct Point {
  int second;
  std::optional<std::uint8_t> raw;
};
using Step = std::variant<Point, MonitorSettings>;

class SeriesMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    monitor.addSink(&recorder);
  }
  QString alarmFile() const { return folder.filePath(QStringLiteral("alarm.txt")); }
  // Each run of the program appends "ZUSTAND WERT EINHEIT GRENZE".
  QStringList alarmCommand() const {
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("echo \"$VELMAR_ZUSTAND $VELMAR_WERT $VELMAR_EINHEIT $VELMAR_GRENZE\" >> \"$0\""),
            alarmFile()};
  }
  QStringList alarmRuns() const { return QString::fromUtf8(readFile(alarmFile())).split('\n', Qt::SkipEmptyParts); }
  // The steps in order; after a crossing, until its program has run, so
  // that no crossing finds the one before still running.
  void run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      if (const auto* settings = std::get_if<MonitorSettings>(&step)) {
        monitor.change(*settings);
        continue;
      }
      const Point& point = std::get<Point>(step);
      const auto before = recorder.crossings.size();
      monitor.takePoint({Recorder::At.addSecs(point.second), point.raw});
      if (recorder.crossings.size() > before && !monitor.settings().alarmCommand.isEmpty()) {
        ASSERT_TRUE(
            waitUntil([&] { return alarmRuns().size() == recorder.crossings.size() && !monitor.alarmRunning(); }, 5s));
      }
    }
  }
  QStringList seriesFiles() const {
    return QDir(folder.path()).entryList({QStringLiteral("Messreihe_*.csv")}, QDir::Files, QDir::Name);
  }

  QTemporaryDir folder;
  LoggerLink link;
  SeriesMonitor monitor{link};
  Recorder recorder;
};

}  // namespace

TEST_F(SeriesMonitorTest, LimitsChangedMidSeriesAlarmAtTheNextPoint) {
  struct Case {
    const char* what;
    MonitorSettings start;
    std::vector<Step> steps;
    QStringList crossings;  // as the sinks are told them
    QStringList alarmRuns;  // as the program got them
  };
  const QStringList command = alarmCommand();
  const Case cases[] = {
      {"tightened below the value, then loosened",
       {centimetres(20, 80), {}, command},
       {Point{0, 52}, Point{1, 52}, MonitorSettings{centimetres(20, 51), {}, command}, Point{2, 52}, Point{3, 52},
        MonitorSettings{centimetres(20, 80), {}, command}, Point{4, 52}},
       {"ueber@2", "zurueck@4"},
       // Back inside: the limit now in force on the side it had crossed.
       {"ueber 52.0 cm 51.0", "zurueck 52.0 cm 80.0"}},
      {"limits set where there were none",
       {std::nullopt, {}, command},
       {Point{0, 30}, MonitorSettings{centimetres(40, 80), {}, command}, Point{1, 30}},
       {"unter@1"},
       {"unter 30.0 cm 40.0"}},
      {"a delay: outside shorter than it says nothing, longer says it once",
       {centimetres(20, 50), {2, 0}, command},
       {Point{0, 60}, Point{1, 60}, Point{2, 40}, Point{3, 60}, Point{4, 60}, Point{5, 60}, Point{6, 60}, Point{7, 40}},
       {"ueber@5", "zurueck@7"},
       {"ueber 60.0 cm 50.0", "zurueck 40.0 cm 50.0"}},
      {"a dead band: a wobble about the limit is one excursion",
       {centimetres(20, 50), {0, 3}, command},
       {Point{0, 51}, Point{1, 49}, Point{2, 51}, Point{3, 48}, Point{4, 51}, Point{5, 47}},
       {"ueber@0", "zurueck@5"},
       {"ueber 51.0 cm 50.0", "zurueck 47.0 cm 50.0"}},
      {"a gap inside an excursion goes on with it",
       {centimetres(20, 50), {}, command},
       {Point{0, 60}, Point{1, std::nullopt}, Point{2, std::nullopt}, Point{3, 60}, Point{4, 40}},
       {"ueber@0", "zurueck@4"},
       {"ueber 60.0 cm 50.0", "zurueck 40.0 cm 50.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(alarmFile());
    recorder = {};
    ASSERT_TRUE(monitor.prepare(1000, c.start, {}));
    run(c.steps);
    EXPECT_EQ(recorder.crossings.join('|').toStdString(), c.crossings.join('|').toStdString());
    EXPECT_EQ(alarmRuns().join('|').toStdString(), c.alarmRuns.join('|').toStdString());
    monitor.stop();
  }
}

TEST_F(SeriesMonitorTest, AnotherUnitGoesOnInANewFileNewLimitsAloneKeepIt) {
  ASSERT_TRUE(monitor.prepare(1000, {centimetres(20, 80), {}, {}},
                              {SeriesFileTarget::Kind::NewInFolder, QFile::encodeName(folder.path())}));
  QStringList told;
  QObject::connect(&monitor, &SeriesMonitor::fileChanged, [&](const QString& shown) { told << shown; });
  run({Point{0, 52}, MonitorSettings{centimetres(20, 51), {}, {}}, Point{1, 52},
       MonitorSettings{millimetres(510), {}, {}}, Point{2, 52}, Point{3, std::nullopt}});
  monitor.stop();
  const QStringList files = seriesFiles();
  ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
  ASSERT_EQ(told.size(), 1);
  const QString second = told.front();
  const QString secondName = QFileInfo(second).fileName();
  ASSERT_TRUE(files.contains(secondName));
  const QString first = folder.filePath(files[0] == secondName ? files[1] : files[0]);
  // The UTF-8 mark of a file with a unit column, its header, then one line a point.
  EXPECT_EQ(readFile(first).toStdString(),
            "\xEF\xBB\xBF"
            "Datum und Uhrzeit;Wert;Pegel [cm]\r\n"
            "15.12.2026 14:05:00;52;52,0\r\n"
            "15.12.2026 14:05:01;52;52,0\r\n");
  EXPECT_EQ(readFile(second).toStdString(),
            "\xEF\xBB\xBF"
            "Datum und Uhrzeit;Wert;Pegel [mm]\r\n"
            "15.12.2026 14:05:02;52;520,0\r\n"
            "15.12.2026 14:05:03;;\r\n");
  // Every sink got every point, each with the quantity in force and where it lies.
  ASSERT_EQ(recorder.points.size(), 4u);
  EXPECT_EQ(recorder.points[0].side, Quantity::Side::Inside);
  EXPECT_EQ(recorder.points[1].side, Quantity::Side::Above);
  EXPECT_EQ(recorder.points[2].quantity->unit, QStringLiteral("mm"));
  EXPECT_TRUE(recorder.points[3].gap());
  EXPECT_EQ(monitor.data().samples().size(), 4u);
}

TEST_F(SeriesMonitorTest, AFileClaimedButNeverWrittenIsRemovedAtTheStop) {
  ASSERT_TRUE(monitor.prepare(1000, {}, {SeriesFileTarget::Kind::NewInFolder, QFile::encodeName(folder.path())}));
  EXPECT_EQ(seriesFiles().size(), 1);
  monitor.stop();
  EXPECT_TRUE(seriesFiles().isEmpty());
}
