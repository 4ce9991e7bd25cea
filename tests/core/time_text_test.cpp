/*
 * Checks the time texts. A file is dated only by a timestamp in its own name, durations use a
 * short unit form, and the cached formatter used for CSV output spells each time exactly as the
 * display form does, across day and year changes.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "core/time_text.h"

using namespace velmar;

TEST(TimeText, AFileIsDatedByTheTimeInItsNameOnly) {
  struct Case {
    const char* path;
    const char* time;  // nullptr: the name tells none
  };
  const Case cases[] = {
      {"2026-12-15_13-05-06.pda", "15.12.2026 13:05:06"},
      {"/a/b/2026-12-15_13-05-06_2.pda", "15.12.2026 13:05:06"},  // a second read-out that second
      {"Kuehlschrank_2026-01-02_03-04-05.pda", "02.01.2026 03:04:05"},
      {"2026-13-01_00-00-00.pda", nullptr},  // no 13th month
      {"2026-12-15_13-05.pda", nullptr},
      {"Kuehlschrank3.pda", nullptr},
      {"/x/2026-12-15_13-05-06/a.pda", nullptr},  // the folder's name dates nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto time = timeInFileName(QString::fromLatin1(c.path));
    // A name without a valid timestamp gives an empty optional. That includes an impossible month,
    // a missing seconds part, and a timestamp that appears only in a folder name.
    if (!c.time) {
      EXPECT_FALSE(time.has_value());
      continue;
    }
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(time->toString("dd.MM.yyyy HH:mm:ss"), c.time);
  }
}

TEST(TimeText, DurationsLeaveOutAZeroPartAtTheEnd) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 s"},    {45, "45 s"},         {60, "1 min"},  {545, "9 min 5 s"},
      {3600, "1 h"}, {5940, "1 h 39 min"}, {86400, "1 d"}, {2 * 86400 + 3 * 3600 + 59, "2 d 3 h"},
  };
  // At most two units appear, the largest first: 2 d 3 h 59 s shows as "2 d 3 h". A zero second
  // unit is dropped, so 3600 s is just "1 h".
  for (const auto& [seconds, text] : cases) EXPECT_EQ(durationText(seconds), text) << seconds;
}

TEST(TimeText, TheCsvWriterSpellsEveryTimeAsTheDisplayDoes) {
  DateTimeTexts texts;
  // Across midnight and a year's end, forwards and back: the cached date follows.
  const QDateTime start(QDate(2026, 12, 31), QTime(23, 59, 58), Qt::UTC);
  // The steps cross midnight into the new year, then jump a day back and 25 hours on, so the
  // cached date must refresh both forwards and backwards.
  for (const int step : {0, 1, 2, 3, -86400, 90000}) {
    const QDateTime time = start.addSecs(step);
    EXPECT_EQ(texts.of(time.toSecsSinceEpoch()), dateTimeText(time).toLatin1());
  }
  EXPECT_EQ(dateTimeText(start), "31.12.2026 23:59:58");
  EXPECT_EQ(fileNameTimeText(start), "2026-12-31_23-59-58");
  // Round trip: a file name made from a time dates back to that same time, whole seconds only.
  EXPECT_EQ(timeInFileName(fileNameTimeText(start) + ".pda")->toString("dd.MM.yyyy HH:mm:ss"), dateTimeText(start));
}
