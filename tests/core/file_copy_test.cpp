/*
 * Tests the atomic copy and write helpers on real temporary directories. A successful copy must
 * replace the target byte for byte. Each failure case must report an error, keep the old target
 * unchanged and leave no extra file behind. Failures are caused by missing paths, folder paths, a
 * read-only directory, and a small mounted scratch file system that is either full or fills up
 * during the write.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include "core/file_copy.h"
#include "tests/test_support.h"

using namespace velmar;

TEST(CopyFileAtomically, ReplacesTheTargetByteForByte) {
  QTemporaryDir dir;
  QByteArray content;
  // Just over three mebibytes with a byte pattern that repeats every 256, so a truncated tail or
  // shifted bytes would show in the comparison.
  for (int i = 0; i < 3 * (1 << 20) + 7; ++i) content.append(char(i % 256));
  test::writeFile(dir.filePath("a.pda"), content);
  test::writeFile(dir.filePath("b.pda"), "old");
  // nullopt means success; an error carries the blamed path and a reason.
  EXPECT_EQ(copyFileAtomically(dir.filePath("a.pda"), dir.filePath("b.pda")), std::nullopt);
  EXPECT_EQ(test::readFile(dir.filePath("b.pda")), content);
}

TEST(CopyFileAtomically, FailsNamingTheFileToBlameAndLeavesTheTargetAlone) {
  QTemporaryDir dir;
  test::writeFile(dir.filePath("source"), "new");
  test::writeFile(dir.filePath("target"), "old");
  QDir(dir.path()).mkdir("folder");
  struct Case {
    const char* what;
    const char* source;
    const char* target;
    const char* blamed;
  };
  const Case cases[] = {
      {"a missing source", "missing", "target", "missing"},
      {"a folder as the source", "folder", "target", "folder"},
      {"a folder as the target", "source", "folder", "folder"},
      // The working directory has vanished: the target is to blame, not the source.
      {"a target in a folder that is gone", "source", "gone/Flash.tmp", "gone/Flash.tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto error = copyFileAtomically(dir.filePath(c.source), dir.filePath(c.target));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->path, dir.filePath(c.blamed));
    EXPECT_FALSE(error->reason.isEmpty());
  }
  // After all the failed cases, the target still holds its old content and the folder was not
  // replaced.
  EXPECT_EQ(test::readFile(dir.filePath("target")), "old");
  EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());
  // Nothing half-written is left behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(WriteFileAtomically, LeavesAReadOnlyDirectoryUntouched) {
  // Root ignores the missing write permission, so the failure this test needs could not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  QTemporaryDir dir;
  test::writeFile(dir.filePath("Flash.tmp"), "old");
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
  EXPECT_TRUE(writeFileAtomically(dir.filePath("Flash.tmp"), "new", 3).has_value());
  // Write permission is restored before reading so that QTemporaryDir can remove the directory
  // afterwards.
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(test::readFile(dir.filePath("Flash.tmp")), "old");
}

TEST(WriteAtomically, AFullDiskKeepsTheOldFileWhateverTheSize) {
  QTemporaryDir dir;
  test::ScratchFileSystem full(dir.filePath("full"), "size=64k");
  if (!full.mounted()) GTEST_SKIP() << "no right to mount a scratch file system";
  const QString target = dir.filePath("full/Flash.tmp");
  test::writeFile(target, "previous read-out");
  // After fill, the directory holds a filler file beside the target, as the listing below expects.
  full.fill();
  // Small contents are the dangerous ones: a buffered writer only meets the
  // full disk at its last flush.
  for (const int size : {300, 3000, 16384, 40000}) {
    SCOPED_TRACE(size);
    const QByteArray content(size, char(40));
    const auto error = writeFileAtomically(target, content.constData(), content.size());
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_EQ(test::readFile(target), "previous read-out");
    EXPECT_EQ(QDir(dir.filePath("full")).entryList(QDir::Files | QDir::Hidden), QStringList({"filler", "Flash.tmp"}));
  }
}

TEST(WriteAtomically, ADiskThatFillsUpHalfwayGivesTheSystemsReason) {
  QTemporaryDir dir;
  test::ScratchFileSystem nearlyFull(dir.filePath("fs"), "size=64k");
  if (!nearlyFull.mounted()) GTEST_SKIP() << "no right to mount a scratch file system";
  // 40 KiB of the 64 KiB file system is taken, so a 64 KiB write starts but runs out of space
  // partway through.
  test::writeFile(dir.filePath("fs/other"), QByteArray(40 * 1024, 'x'));
  const QByteArray content(64 * 1024, char(40));  // the first part still fits
  const auto error = writeFileAtomically(dir.filePath("fs/run.pda"), content.constData(), content.size());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "Kein Speicherplatz mehr auf dem Datenträger");
  // Only the file that already existed remains; the partly written new file, and any temporary
  // file for it, is gone.
  EXPECT_EQ(QDir(dir.filePath("fs")).entryList(QDir::Files | QDir::Hidden), QStringList({"other"}));
}
