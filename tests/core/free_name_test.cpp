/*
 * Checks how numbered file names are built and claimed: number 1 leaves the path unchanged, later
 * numbers put _N before the last suffix of the final name, and each claim creates the first free
 * name as an empty file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/free_name.h"

using namespace velmar;

TEST(FreeName, NumbersGoBeforeTheSuffixOfTheFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Archiv/2026-12-15_13-05-06.pda", "Archiv/2026-12-15_13-05-06_2.pda"},
      {"a.b/reihe", "a.b/reihe_2"},  // a dot in a folder is no suffix
      {"/x/.hidden", "/x/.hidden_2"},
      {"reihe.csv", "reihe_2.csv"},
  };
  // A dot in a folder name is not a suffix, and neither is a leading dot, as in .hidden, so _2
  // goes after the whole name.
  for (const auto& [path, second] : cases) {
    EXPECT_EQ(numberedName(path, 1), path);
    EXPECT_EQ(numberedName(path, 2), second);
  }
}

TEST(FreeName, ClaimsTheFirstFreeNameAndGivesUpAfterTheBound) {
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.filePath("r.pda"));
  const ClaimedName first = claimFreeName(path), second = claimFreeName(path);
  EXPECT_EQ(first.path, path);
  EXPECT_EQ(second.path, numberedName(path, 2));
  EXPECT_FALSE(first.error || second.error);
  EXPECT_EQ(QFile(QFile::decodeName(second.path)).size(), 0);  // made, empty, for the caller
  // Names 3 up to MostNumberedNames are claimed in turn, so the next claim finds none free; the
  // file count afterwards shows that the failed claim created nothing.
  for (int number = 3; number <= MostNumberedNames; ++number) ASSERT_FALSE(claimFreeName(path).error) << number;
  const ClaimedName none = claimFreeName(path);
  ASSERT_TRUE(none.error.has_value());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), MostNumberedNames);
  // A folder that cannot be written says why at once.
  EXPECT_TRUE(claimFreeName(QFile::encodeName(dir.filePath("missing/r.pda"))).error.has_value());
}
