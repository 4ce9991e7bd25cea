/*
 * Tests the series view's chart code on small series built in memory. Points go into a SeriesData,
 * and its samples are then folded into per-column minima, maxima and gap breaks, summarized, or
 * drawn onto an image and read back pixel by pixel. The value-axis tests check how fitValueSpan
 * rounds the ends and takes in nearby limits, and how nextValueSpan keeps a shown span until the
 * values leave it. The last test drives a SeriesWindow the way the program does and checks which
 * span each view choice shows.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <memory>

#include "flash/recording_index.h"
#include "view/page_chart.h"
#include "view/recording.h"
#include "view/series_chart.h"
#include "view/series_window.h"
#include "view/value_span.h"

using namespace velmar;
using namespace velmar::view;

namespace {

// A fridge's thermometer: raw 0 is -5 °C, a raw step 0,2 °C, raw 50 is 5 °C.
Quantity fridge() {
  // With raw 0 at -5 and raw 127 at 20,4, each raw step is (20,4 + 5) / 127 = 0,2 °C.
  Quantity quantity;
  quantity.unit = QStringLiteral("°C");
  quantity.raw1 = 0;
  quantity.value1 = -5;
  quantity.raw2 = 127;
  quantity.value2 = 20.4;
  return quantity;
}

// A negative raw stands for a gap, so the point gets no value.
MonitorPoint pointAt(qint64 ms, int raw) {
  return {QDateTime::fromMSecsSinceEpoch(ms), raw < 0 ? std::nullopt : std::optional<std::uint8_t>(raw)};
}

}  // namespace

// The span 0 to 100 ms is split into ten columns. Each column reports the values it holds, whether
// it holds a gap, and whether the line breaks at its left or right edge. A gap between two values
// in the same column breaks neither edge, and a point stamped exactly at the end time lands in the
// last column.
TEST(SeriesChart, BreaksItsLineAtEveryGapWhereverItFallsInAColumn) {
  // Ten columns of 10 ms each; G: a gap.
  constexpr int G = SeriesSample::Gap;
  struct Case {
    const char* what;
    std::vector<std::pair<qint64, int>> points;  // ms, value
    std::size_t column;
    // For a column with no value, min is MaxValue + 1 and max is -1, as the case of a gap alone
    // expects.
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
    // Each case builds its own data and looks at one column only.
    const SeriesColumn column = seriesColumns(data.samples(), 0, 100, 10)[c.column];
    EXPECT_EQ(column.min, c.min);
    EXPECT_EQ(column.max, c.max);
    EXPECT_EQ(column.gap, c.gap);
    EXPECT_EQ(column.breakBefore, c.breakBefore);
    EXPECT_EQ(column.breakAfter, c.breakAfter);
  }
}

// The values 10, 30 and 20 give a mean of 20, and the point at 3000 is a gap, so it is left out of
// the count.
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

// On a scale where the value falls as raw rises, the smallest value comes from the largest raw
// byte. Raw 30 gives 70 and raw 10 gives 90, so minimum and maximum cannot be taken from the raw
// bytes directly.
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

// The values 3 to 7 span 4. Limits at 2,2 and 7,8 lie within a quarter of that and widen the axis
// to 1..9, while 0,5 and 9,5 are left out. A flat value gets 2,5 raw steps of room on each side:
// 42 with step 1 gives 39,5..44,5, and a step of -0,2 gives as much room as 0,2.
TEST(ValueAxis, FitsTheValuesAndTheLimitsNearThemWithRoundEnds) {
  struct Case {
    const char* what;
    double smallest, largest;
    std::vector<double> limits;
    double rawStep;
    double low, high;
  };
  const Case cases[] = {
      {"a tenth of a degree about a limit", 5.0, 5.2, {2.0, 5.1}, 0.2, 4.6, 5.6},
      {"flat, a limit half a step above", 4.4, 4.4, {2.0, 4.5}, 0.2, 3.9, 4.9},
      {"flat, no limits: a few raw steps about the value", 42, 42, {}, 1, 39.5, 44.5},
      {"limits within a quarter of the values' span are taken in", 3.0, 7.0, {2.2, 7.8}, 0.2, 1, 9},
      {"limits further away are left out", 3.0, 7.0, {0.5, 9.5}, 0.2, 2.5, 7.5},
      {"only the near one of two", 3.0, 7.0, {0.5, 7.8}, 0.2, 2, 9},
      {"below zero", -3.2, -1.0, {-3.5}, 0.2, -4, -0.5},
      {"large numbers", 1000, 5000, {}, 100, 500, 5500},
      {"a falling scale's step counts by its size", 4.4, 4.4, {}, -0.2, 3.9, 4.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ValueSpan span = fitValueSpan(c.smallest, c.largest, c.limits, c.rawStep);
    EXPECT_NEAR(span.low, c.low, 1e-9);
    EXPECT_NEAR(span.high, c.high, 1e-9);
  }
}

// The shown span stays only while the values lie strictly inside it. A value on its edge, one
// beyond it, or values that use only a small part of it (5,0..5,2 inside 0..10) bring a fresh fit.
// A limit is taken in only once it comes near the values.
TEST(ValueAxis, KeepsStillWhileTheValuesStayInsideAndMovesWhenOneFallsOutside) {
  struct Case {
    const char* what;
    std::optional<ValueSpan> shown;
    double smallest, largest;
    std::vector<double> limits;
    ValueSpan next;
  };
  const Case cases[] = {
      {"nothing shown yet: a fresh fit", std::nullopt, 5.0, 5.2, {}, {4.6, 5.6}},
      {"values that move inside keep it", ValueSpan{4.5, 5.7}, 4.8, 5.3, {}, {4.5, 5.7}},
      {"one at its very edge moves it", ValueSpan{4.6, 5.6}, 5.0, 5.6, {}, {4.8, 5.8}},
      {"one beyond it moves it", ValueSpan{4.6, 5.6}, 4.2, 5.2, {}, {4.0, 5.4}},
      {"values shrunk to a small part of it move it", ValueSpan{0, 10}, 5.0, 5.2, {}, {4.6, 5.6}},
      {"a limit far away does not", ValueSpan{4.6, 5.6}, 5.0, 5.2, {8.0}, {4.6, 5.6}},
      {"a limit that comes near is taken in", ValueSpan{4.6, 5.6}, 5.0, 5.2, {5.65}, {4.6, 5.8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ValueSpan span = nextValueSpan(c.shown, c.smallest, c.largest, c.limits, 0.2);
    EXPECT_NEAR(span.low, c.next.low, 1e-9);
    EXPECT_NEAR(span.high, c.next.high, 1e-9);
  }
}

// A limit sits at raw 50. The level line at the limit and the one inside it must be drawn in the
// bar colour, and only the one past it in the beyond colour. This holds for an upper and a lower
// limit alike, on a fitted span and on the whole span.
TEST(SeriesChart, PointsAtALimitJustAboveAndJustBelowAreDrawnOverItInTheLinesColours) {
  // A limit at 5,0 °C; 11 s at each of 4,8, 5,0 and 5,2 °C.
  constexpr QRgb Inside = chart::BarColor | 0xFF000000u, Beyond = BeyondLimitColor | 0xFF000000u;
  constexpr QRgb LimitColor = 0xFFC00000u;
  struct Case {
    const char* what;
    bool upper;
    std::array<int, 3> raws;  // the three stretches
    std::array<QRgb, 3> colours;
  };
  const Case cases[] = {
      {"rising to an upper limit and past it", true, {49, 50, 51}, {Inside, Inside, Beyond}},
      {"falling to a lower limit and past it", false, {51, 50, 49}, {Inside, Inside, Beyond}},
  };
  for (const Case& c : cases)
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (whole ? ", ganzer Bereich" : ", fitted"));
      Quantity quantity = fridge();
      (c.upper ? quantity.upper : quantity.lower) = 5.0;
      SeriesData data;
      // second / 11 picks the stretch: seconds 0..10, 11..21 and 22..32.
      for (int second = 0; second < 33; ++second) data.add(pointAt(second * 1000, c.raws[std::size_t(second / 11)]));
      const auto samples = data.samples();
      const ValueSpan span = whole ? wholeSpan(quantity) : seriesValueSpan(samples, quantity);
      QImage image(600, 300, QImage::Format_RGB32);
      QPainter painter(&image);
      drawSeriesChart(painter, QRectF(image.rect()), samples, 0, 32000, quantity, span);
      const QRectF plot = plotRect(QRectF(image.rect()), QFontMetricsF(painter.font(), &image));
      painter.end();
      // Times map to x as their share of 0..32000 ms times this column count.
      const int columns = int(std::ceil(plot.width()));
      const auto rowOf = [&](double raw) { return int(yOf(plot, span, quantity.valueOf(raw))); };
      // Stretch 1's middle point at 16 s lies at 16000 / 32000 of the columns, half way across the
      // plot.
      for (std::size_t stretch = 0; stretch < 3; ++stretch) {
        // The middle point of the stretch, where its line runs level.
        const int x = int(plot.left() + int(double(stretch * 11 + 5) * 1000 * columns / 32000) + 0.5);
        EXPECT_EQ(image.pixel(x, rowOf(c.raws[stretch])), c.colours[stretch]) << "stretch " << stretch;
      }
      // The limit is drawn, where the line leaves it free.
      int dashes = 0;
      // Pixels in the limit colour on the limit's row count the dashes left visible beside the
      // line.
      for (int x = int(plot.left()); x < int(plot.right()); ++x) dashes += image.pixel(x, rowOf(50)) == LimitColor;
      EXPECT_GT(dashes, 20);
      // Fitted, a raw step is a good part of the height; over all raw values about two pixels.
      EXPECT_GT(std::abs(rowOf(51) - rowOf(49)), whole ? 2 : int(plot.height() / 4));
    }
}

TEST(SeriesWindow, ItsAxisFitsWhatIsShownKeepsStillAndShowsEveryValueOnRequest) {
  SeriesData data;
  SeriesWindow window(data);
  // The window is built on the same SeriesData, so each point is added there before takePoint.
  const auto show = [&](const MonitorPoint& point) {
    data.add(point);
    window.takePoint(point);
  };
  const Quantity quantity = [] {
    Quantity q = fridge();
    q.lower = 2.0;
    q.upper = 5.1;
    return q;
  }();
  window.setQuantity(quantity);
  window.setRunning(true, QStringLiteral("Messreihe.csv"));
  const qint64 start = QDateTime::currentMSecsSinceEpoch();
  // 5,0 and 5,2 °C in turn, about the upper limit.
  for (int second = 0; second < 33; ++second) show(pointAt(start + second * 1000, 50 + second % 2));
  // Fitted to the first point and the limit near it, and kept since.
  const ValueSpan fitted = window.valueAxis();
  // The upper limit 5,1 lies near the values 5,0 and 5,2, and the lower limit 2,0 is far away,
  // giving 4,5..5,5.
  EXPECT_NEAR(fitted.low, 4.5, 1e-9);
  EXPECT_NEAR(fitted.high, 5.5, 1e-9);
  show(pointAt(start + 33000, 49));  // 4,8 °C: still inside
  EXPECT_EQ(window.valueAxis(), fitted);
  show(pointAt(start + 34000, 55));  // 6,0 °C: beyond its top
  // 6,0 lies beyond 5,5, so the axis refits to take it in, and its top stays below 7.
  EXPECT_GE(window.valueAxis().high, 6.0);
  EXPECT_LT(window.valueAxis().high, 7.0);

  window.viewChoice()->setCurrentIndex(window.viewChoice()->findText(QStringLiteral("ganzer Bereich")));
  EXPECT_EQ(window.valueAxis(), wholeSpan(quantity));
  window.viewChoice()->setCurrentIndex(window.viewChoice()->findText(QStringLiteral("alles")));
  // "alles" fits every value shown, 4,8 to 6,0. A size under 3 shows that the lower limit 2,0 is
  // not taken in, because that limit alone would stretch the span to 4,0.
  EXPECT_LT(window.valueAxis().size(), 3.0);
}
