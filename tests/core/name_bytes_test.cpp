// File names as bytes: every name the system can hold goes into a string
// and back unchanged, is listed, shown with the replacement character, and
// opened again by its own bytes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "core/archive.h"
#include "core/file_copy.h"
#include "core/name_bytes.h"
#include "tests/test_support.h"

using namespace velmar;

TEST(NameBytes, EveryNameComesBackAsItsBytesAndIsShownWithTheReplacementCharacter) {
  struct Case {
    QByteArray bytes;
    const char* shown;  // UTF-8
  };
  const Case cases[] = {
      {"plain.pda", "plain.pda"},
      {"M\xC3\xBC"
       "ller \xF0\x9F\x93\x88.pda",
       "M\xC3\xBC"
       "ller \xF0\x9F\x93\x88.pda"},                             // UTF-8 of two and four bytes
      {"r_\xFF\xFE.pda", "r_\xEF\xBF\xBD\xEF\xBF\xBD.pda"},      // a byte-order mark as 8-bit text
      {"caf\xE9", "caf\xEF\xBF\xBD"},                            // Latin-1
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong '/'
      {"\xED\xB2\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate written as UTF-8
      {"\xF0\x9F\x92\x80\xFF", "\xF0\x9F\x92\x80\xEF\xBF\xBD"},  // a pair whose low half looks like a byte, then one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.toHex().toStdString());
    const QString name = nameFromBytes(c.bytes);
    EXPECT_EQ(bytesOfName(name), c.bytes);
    EXPECT_EQ(shownName(name).toUtf8(), QByteArray(c.shown));
  }
}

TEST(NameBytes, AFolderListsEveryRegularFileOfItsSuffixAndEachOpensByItsName) {
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path());
  const QByteArray names[] = {"r_\xFF\xFE.pda", "tab\there.pda", "new\nline.PDA", "plain.pda"};
  for (const QByteArray& name : names) {
    const QByteArray path = folder + '/' + name;
    ASSERT_FALSE(writeFileAtomically(path, name.constData(), name.size())) << name.toStdString();
  }
  ASSERT_EQ(::mkdir((folder + "/folder.pda").constData(), 0700), 0);
  test::writeFile(dir.filePath(".hidden.pda"), "x");
  test::writeFile(dir.filePath("other.csv"), "x");
  ASSERT_EQ(::symlink("plain.pda", (folder + "/link.pda").constData()), 0);
  ASSERT_EQ(::symlink("missing", (folder + "/dangling.pda").constData()), 0);

  QStringList listed = filesIn(dir.path(), ".pda");
  listed.sort();
  QStringList expected;
  for (const QByteArray& name : names) expected << nameFromBytes(name);
  expected << QStringLiteral("link.pda");
  expected.sort();
  EXPECT_EQ(listed, expected);
  for (const QString& name : listed) {
    SCOPED_TRACE(shownName(name).toStdString());
    const QString path = dir.path() + u'/' + name;
    // The window's load copies it; an undated name is dated by its modification time.
    const QString copy = dir.filePath("copy.bin");
    EXPECT_FALSE(copyFileAtomically(path, copy).has_value());
    EXPECT_EQ(test::readFile(copy), name == "link.pda" ? QByteArray("plain.pda") : bytesOfName(name));
    EXPECT_TRUE(readOutTimeOfFile(path).isValid());
  }
  EXPECT_TRUE(filesIn(dir.filePath("missing"), ".pda").isEmpty());
  for (const QByteArray& name : names) ::unlink((folder + '/' + name).constData());  // Qt could not find them
}
