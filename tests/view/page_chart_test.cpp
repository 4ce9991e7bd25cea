#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTemporaryDir>

#include "flash/paging.h"
#include "tests/test_support.h"
#include "view/page_chart.h"

using namespace velmar;
using namespace velmar::chart;

namespace {

constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Green = BarColor | 0xFF000000u;
constexpr QRgb Black = 0xFF000000u;
constexpr int BaseLine = Height - 20;

QFont chartFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  return font;
}

bool isDark(QRgb pixel) { return qGray(pixel) < 128; }

// The box around the dark pixels inside `area`, or an empty one.
QRect darkBox(const QImage& image, const QRect& area) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.rect().contains(x, y) && isDark(image.pixel(x, y))) box |= QRect(x, y, 1, 1);
  return box;
}

class Chart : public ::testing::Test {
 protected:
  QImage draw(const QByteArray& content, std::int64_t offset, std::int32_t minValue) {
    test::writeFile(path(), content);
    return drawExisting(offset, minValue);
  }
  QImage drawExisting(std::int64_t offset, std::int32_t minValue) {
    QImage image = blankImage();
    image.fill(Qt::red);  // the chart must paint over whatever was there
    QFile file(path());
    drawFlashChart(image, file.open(QIODevice::ReadOnly) ? &file : nullptr, offset, minValue, chartFont());
    return image;
  }
  QString path() const { return dir.filePath("Flash.tmp"); }
  static bool allWhite(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != White) return false;
    return true;
  }
  // The top of the bar in column x, found from the base line upwards; grid
  // lines cross the bar in black.
  static int barTop(const QImage& image, int x) {
    const auto inBar = [&](int y) {
      return image.pixel(x, y) == Green ||
             (y % 20 == 0 && y > 0 && image.pixel(x, y) == Black && image.pixel(x, y - 1) == Green);
    };
    int y = BaseLine - 1;
    while (y >= 0 && inBar(y)) --y;
    return y + 1;
  }
  QTemporaryDir dir;
};

}  // namespace

TEST_F(Chart, StaysBlankWithoutAFileOrWhenTheTailIsTooShort) {
  QImage image = blankImage();
  drawFlashChart(image, nullptr, 0, 0, chartFont());
  EXPECT_TRUE(allWhite(image));
  EXPECT_TRUE(allWhite(draw(QByteArray(60, char(40)), paging::toEnd(), 40)));
}

TEST_F(Chart, LabelsTheSampleAfterACompleteStamp) {
  // Ten plain samples keep the labelled column clear of the grid numbers; then
  // markers E2 CD 85 stamp the sample 40 (Tuesday 13:05); the next sample has no stamp.
  const QImage image = draw(QByteArray(10, char(40)) + test::bytes({0xE2, 0xCD, 0x85, 40, 40}), 0, 10);
  const int labelled = 30, plain = 31;
  const int top = BaseLine - 2 * 40 + 10;  // 70, left out like every end point

  // Labelled column: the time line runs from the top to just above the base line.
  for (int y = 0; y < BaseLine; ++y) ASSERT_EQ(image.pixel(labelled, y), Black) << y;
  // Unlabelled column: the bar alone, green from the base line up to 71.
  EXPECT_EQ(image.pixel(plain, top), White);
  for (int y = top + 1; y < BaseLine; ++y) {
    if (y % 20 != 0) {
      ASSERT_EQ(image.pixel(plain, y), Green) << y;
    }
  }
  // The grid is drawn last, over the bars.
  EXPECT_EQ(image.pixel(plain, BaseLine), Black);
  EXPECT_EQ(image.pixel(plain, 120), Black);

  // "Di/13:05" on a white box at (x - 5, H - 18).
  const QFontMetrics metrics(chartFont());
  const QRect labelArea(labelled - 5, Height - 18, metrics.horizontalAdvance("Di/13:05"), metrics.height());
  const QRect ink = darkBox(image, labelArea.adjusted(-10, -1, 10, 2));
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_TRUE(labelArea.contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
}

TEST_F(Chart, HoldsAnIncompleteStampUntilItsMinuteComes) {
  const QImage image = draw(test::bytes({0xE2, 0xCD, 30, 30, 0x85, 0xBC, 30}), 0, 30);
  EXPECT_EQ(image.pixel(20, 10), White);
  EXPECT_EQ(image.pixel(21, 10), White);
  EXPECT_EQ(image.pixel(22, 10), Black);  // labelled once the minute arrives
}

TEST_F(Chart, StartsEveryRedrawWithoutAPendingStamp) {
  // Starting at offset 2 leaves only the minute of the first stamp.
  const QImage image = draw(test::bytes({0xE2, 0xCD, 0x85, 30, 0xE3, 0xC1, 0x81, 30}), 2, 30);
  EXPECT_EQ(image.pixel(20, 10), White);
  EXPECT_EQ(image.pixel(21, 10), Black);
}

TEST_F(Chart, DrawsOneColumnPerSampleAndSkipsMarkers) {
  QByteArray content;
  for (int i = 0; i < 1000; ++i) content.append(char(10 + i % 50)).append(char(0xFF));
  const QImage image = draw(content, 0, 10);
  for (int x : {20, 21, 69, 70, 480}) {
    const int v = 10 + (x - 20) % 50;
    EXPECT_EQ(barTop(image, x), BaseLine - 2 * v + 10 + 1) << x;
  }
}

TEST_F(Chart, PastTheEndShowsTheLastHundredBytesOfDataBeforeTheErasedRun) {
  QByteArray samples;
  for (int i = 0; i < 1000; ++i) samples.append(char(1 + i % 60));
  struct Case {
    const char* what;
    QByteArray content;
    std::int64_t offset;
    int firstSample;  // index into `samples` of the bar in column 20
  };
  const Case cases[] = {
      {"just past the end", samples, 1001, 900},
      {"\"Ans Ende\"", samples, paging::toEnd(), 900},
      {"\"Zurueck\" from there, still past the end", samples, paging::back(paging::toEnd()), 900},
      {"a capture's 127 erased bytes", samples + QByteArray(127, char(0xFF)), paging::toEnd(), 900},
      {"erased bytes longer than a read chunk", samples + QByteArray(10000, char(0xFF)), paging::toEnd(), 900},
      {"less data than the tail", samples.left(30) + QByteArray(127, char(0xFF)), paging::toEnd(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage image = draw(c.content, c.offset, 0);
    const qsizetype erased = c.content.indexOf(char(0xFF));
    const int lastSample = int(erased < 0 ? c.content.size() : erased) - 1;
    const int lastColumn = 20 + lastSample - c.firstSample;
    EXPECT_EQ(barTop(image, 20), BaseLine - 2 * (1 + c.firstSample % 60) + 1);
    EXPECT_EQ(barTop(image, lastColumn), BaseLine - 2 * (1 + lastSample % 60) + 1);
    EXPECT_EQ(image.pixel(lastColumn + 1, BaseLine - 1), White);
  }
}

TEST_F(Chart, AnOffsetAtTheEndDrawsOnlyTheGrid) {
  const QImage image = draw(QByteArray(500, char(50)), 500, 0);
  EXPECT_EQ(image.pixel(30, BaseLine - 1), White);
  EXPECT_EQ(image.pixel(30, BaseLine), Black);
}

TEST_F(Chart, BarsAreNotClippedToTheScale) {
  const QImage image = draw(test::bytes({127}), 0, 0);
  EXPECT_EQ(image.pixel(20, 0), Green);
}

TEST_F(Chart, GridNumbersStandLeftOfTheirLines) {
  const QImage image = draw(QByteArray(), 0, 0);
  const QFontMetrics metrics(chartFont());
  for (int height = 0; height <= 120; height += 20) {
    const int y = BaseLine - height;
    const QString number = QString::number(height);
    const QRect area(1, y - 6, metrics.horizontalAdvance(number), metrics.height());
    const QRect ink = darkBox(image, QRect(0, y - 8, 20, metrics.height() + 4));
    ASSERT_FALSE(ink.isEmpty()) << height;
    EXPECT_TRUE(area.contains(ink)) << height;
    EXPECT_EQ(image.pixel(30, y), Black);  // the numbers' boxes may cover the line's start
    EXPECT_EQ(image.pixel(Width - 1, y), Black);
  }
  EXPECT_EQ(image.pixel(100, 0), White);  // no line at y = 0
}

TEST_F(Chart, ForADenserScreenEveryPixelBecomesABlockAndTheGeometryStays) {
  QByteArray content = test::bytes({0xE2, 0xCD, 0x85});
  for (int i = 0; i < 600; ++i) content.append(char(10 + i % 50));
  const QImage plain = draw(content, 0, 10);
  for (const double ratio : {2.0, 1.5}) {
    SCOPED_TRACE(ratio);
    QImage dense = blankImage(ratio);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    drawFlashChart(dense, &file, 0, 10, chartFont());
    EXPECT_EQ(dense.size(), QSize(qRound(Width * ratio), qRound(Height * ratio)));
    // Bars, time lines and grid, away from the texts (the scale's numbers
    // reach a little past column 20): the same pixel, as a block.
    int differences = 0;
    for (int y = 0; y < BaseLine; ++y)
      for (int x = FirstColumn + 10; x < Width; ++x)
        if (dense.pixel(int(x * ratio), int(y * ratio)) != plain.pixel(x, y)) ++differences;
    EXPECT_EQ(differences, 0);
  }
}

TEST(PageChart, PagesToTheEndOfAFileOverFourGigabytesAndBackFromThere) {
  // Sparse: 5 GB on the books, a few blocks on the disk.
  QTemporaryDir dir;
  QFile file(dir.filePath("large.pda"));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  constexpr qint64 Size = 5'000'000'000;
  ASSERT_TRUE(file.resize(Size - 300));
  ASSERT_TRUE(file.seek(Size - 300));
  ASSERT_EQ(file.write(QByteArray(300, char(40))), 300);
  QImage image = blankImage();
  struct Step {
    std::int64_t offset;  // asked for
    qint64 shown;         // where the page then starts
  };
  const Step steps[] = {{paging::toEnd(), Size - TailBytes},
                        {paging::back(Size - TailBytes), Size - TailBytes - 150},
                        {paging::forward(Size - TailBytes - 150), Size - TailBytes}};
  for (const Step& step : steps) {
    const std::vector<Sample> columns = drawFlashChart(image, &file, step.offset, 0, QFont());
    ASSERT_FALSE(columns.empty()) << step.offset;
    EXPECT_EQ(columns.front().offset, step.shown) << step.offset;
  }
}
