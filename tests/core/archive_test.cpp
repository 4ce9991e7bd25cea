/*
 * Checks timeInFileName against a table of paths: the date-time stamp must be in the file's own
 * name, may have a prefix or a numbered suffix, and must be a valid full date that includes
 * seconds.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "core/archive.h"
#include "core/time_text.h"

using namespace velmar;

TEST(Archive, AReadOutIsDatedByTheTimeInItsFileNameOnly) {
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
    // A null expected time means the parser must return an empty optional, not some default time.
    if (!c.time) {
      EXPECT_FALSE(time.has_value());
      continue;
    }
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(time->toString("dd.MM.yyyy HH:mm:ss"), c.time);
  }
}
