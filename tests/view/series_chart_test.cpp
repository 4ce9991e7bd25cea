#include <gtest/gtest.h>

#include <memory>

#include "flash/recording_index.h"
#include "view/recording.h"
#include "view/series_chart.h"

using namespace velmar;
using namespace velmar::view;

TEST(SeriesChart, BreaksItsLineAtEveryGapWhereverItFallsInAColumn) {
  // Ten columns of 10 ms each; G: a gap.
  constexpr int G = SeriesSample::Gap;
  struct Case {
    const char* what;
    std::vector<std::pair<qint64, int>> points;  // ms, value
    std::size_t column;
    int min, max;
    bool gap, breakBefore, breakAfter;
  };
  const Case cases[] = {
      {"values only", {{0, 5}, {3, 9}}, 0, 5, 9, false, false, false},
      {"a value, then a gap", {{20, 5}, {25, G}}, 2, 5, 5, true, false, true},
      {"a gap, then a value", {{20, G}, {25, 5}}, 2, 5, 5, true, true, false},
      {"a gap between two values", {{20, 5}, {23, G}, {26, 7}}, 2, 5, 7, true, false, false},
      {"a gap alone", {{40, G}}, 4, MaxValue + 1, -1, true, true, true},
      {"a point at the very end", {{100, 8}}, 9, 8, 8, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeriesData data;
    for (const auto& [ms, value] : c.points) {
      const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms);
      data.add({time, value == G ? std::nullopt : std::optional<std::uint8_t>(std::uint8_t(value))});
    }
    const SeriesColumn column = seriesColumns(data.samples(), 0, 100, 10)[c.column];
    EXPECT_EQ(column.min, c.min);
    EXPECT_EQ(column.max, c.max);
    EXPECT_EQ(column.gap, c.gap);
    EXPECT_EQ(column.breakBefore, c.breakBefore);
    EXPECT_EQ(column.breakAfter, c.breakAfter);
  }
}

TEST(SeriesChart, SummarizesValuesAndFindsTimesInOrderEvenWhenTheClockGoesBack) {
  SeriesData data;
  for (const auto& [ms, value] : std::vector<std::pair<qint64, int>>{{1000, 10}, {2000, 30}, {1500, 20}, {3000, -1}})
    data.add({QDateTime::fromMSecsSinceEpoch(ms), value < 0 ? std::nullopt : std::optional<std::uint8_t>(value)});
  const SeriesSummary all = summarize(data.samples());
  EXPECT_EQ(all.values, 3);
  EXPECT_EQ(all.min, 10);
  EXPECT_EQ(all.max, 30);
  EXPECT_DOUBLE_EQ(all.mean, 20);
  EXPECT_EQ(data.within(2000, 2999).size(), 2u);  // the point stamped 1500 is kept at 2000, after its predecessor
}

TEST(RecordingStatistics, NameTheSmallestAndLargestInTheUnitOnAFallingScaleToo) {
  const std::vector<std::uint8_t> bytes{10, 20, 30};
  view::Recording recording;
  recording.index = std::make_shared<const RecordingIndex>(bytes);
  Quantity falling;
  falling.raw1 = 0;
  falling.value1 = 100;
  falling.raw2 = 100;
  falling.value2 = 0;  // raw 10 is 90, raw 30 is 70
  falling.decimals = 0;
  recording.quantity = falling;
  const QString line = statisticsLine(recording, 0, 3);
  EXPECT_TRUE(line.contains(QStringLiteral("Minimum 70"))) << line.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("Maximum 90"))) << line.toStdString();
}
