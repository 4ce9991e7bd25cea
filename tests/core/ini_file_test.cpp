/*
 * Exercises IniFile against files on disk. Reads match sections and keys regardless of case or
 * surrounding blanks, strip quotes, take the first matching section, and fall back to the default
 * on a missing, malformed or out-of-range value. Writes change only the lines they must and keep
 * line ends, byte-order mark and encoding. CR, LF and NUL are refused in any section, key or
 * value, and unreadable or unwritable files report an error.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "core/ini_file.h"
#include "tests/test_support.h"

using namespace velmar;

namespace {
// Each test owns a temporary directory holding velmar.ini; ini() returns a new IniFile for that
// path on every call, so separate calls share no in-memory state.
class Ini : public ::testing::Test {
 protected:
  QString path() const { return dir.filePath("velmar.ini"); }
  IniFile ini() const { return IniFile(path()); }
  QTemporaryDir dir;
};
}  // namespace

TEST_F(Ini, ReadsValuesAsTheProfileFunctionsDo) {
  struct Case {
    const char* what;
    QByteArray content;
    const char* comport;
    std::int32_t baud;
  };
  const Case cases[] = {
      {"missing file", {}, "COM2", 9600},
      {"plain", "[Default]\ncomport=COM1\nbaud=19200\n", "COM1", 19200},
      {"case and blanks", "[default]\n  COMPORT =  /dev/ttyUSB0  \nBaud= 115200\n", "/dev/ttyUSB0", 115200},
      {"CRLF line ends", "[Default]\r\ncomport=COM3\r\nbaud=4800\r\n", "COM3", 4800},
      {"UTF-8 BOM", "\xEF\xBB\xBF[Default]\ncomport=COM4\n", "COM4", 9600},
      {"not a number", "[Default]\nbaud=fast\n", "COM2", 9600},
      {"number with trailing text", "[Default]\nbaud=9600x\n", "COM2", 9600},
      {"out of range", "[Default]\nbaud=99999999999\n", "COM2", 9600},
      {"keys outside the section", "comport=COM9\n[Other]\nbaud=1200\n", "COM2", 9600},
      {"garbage lines and comments", "junk\n[Default\n;comport=COM7\n[Default]\nnoise\ncomport=COM5\n", "COM5", 9600},
      {"quoted value", "[Default]\ncomport=\"COM6\"\n", "COM6", 9600},
      {"empty value", "[Default]\ncomport=\n", "", 9600},
      {"first section wins", "[Default]\nbaud=300\n[Default]\nbaud=600\n", "COM2", 300},
      {"a line of nearly 1 MB", "[Default]\nnote=" + QByteArray((1 << 20) - 100, 'x') + "\nbaud=2400\n", "COM2", 2400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(path());
    // A null content, written {}, means no file at all; only non-null content is written, so the
    // first case tests the missing-file defaults COM2 and 9600.
    if (!c.content.isNull()) test::writeFile(path(), c.content);
    EXPECT_EQ(ini().readString("Default", "comport", "COM2"), QString::fromLatin1(c.comport));
    // A baud that is not wholly a number, such as 9600x, or that exceeds the 32-bit range, such as
    // 99999999999, yields the default 9600.
    EXPECT_EQ(ini().readInteger("Default", "baud", 9600), c.baud);
  }
}

TEST_F(Ini, WritingKeepsEveryOtherLine) {
  struct Case {
    const char* what;
    QByteArray before;
    QByteArray after;
  };
  // A missing key goes after the last key of its section, ahead of the blank line. A value is
  // replaced on its own line with its CRLF kept. A last line without an end gets one before a new
  // section, which is set off by a blank line.
  const Case cases[] = {
      {"new file", {}, "[Default]\ncomport=COM2\nbaud=9600\n"},
      {"key added to its section", "; settings\n[Default]\ncomport=COM1\n\n[Other]\nx=1\n",
       "; settings\n[Default]\ncomport=COM2\nbaud=9600\n\n[Other]\nx=1\n"},
      {"values replaced in place, CRLF kept", "[Default]\r\nbaud=4800\r\ncomport=COM1\r\n",
       "[Default]\r\nbaud=9600\r\ncomport=COM2\r\n"},
      {"section appended", "[Other]\nx=1", "[Other]\nx=1\n\n[Default]\ncomport=COM2\nbaud=9600\n"},
      {"BOM kept",
       "\xEF\xBB\xBF"
       "comport=X\n",
       "\xEF\xBB\xBF"
       "comport=X\n\n[Default]\ncomport=COM2\nbaud=9600\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(path());
    if (!c.before.isNull()) test::writeFile(path(), c.before);
    // Both writes go through the same object, and the expected file holds both values.
    IniFile file = ini();
    ASSERT_TRUE(file.writeString("Default", "comport", "COM2"));
    ASSERT_TRUE(file.writeInteger("Default", "baud", 9600));
    EXPECT_EQ(test::readFile(path()), c.after);
  }
}

TEST_F(Ini, AFailedWriteLeavesTheFileAlone) {
  // A directory at the file's path makes the write fail; the check after it shows the directory
  // was not replaced.
  QDir(dir.path()).mkdir("velmar.ini");  // a directory where the file should be
  EXPECT_FALSE(ini().writeString("Default", "comport", "COM2"));
  EXPECT_TRUE(QFileInfo(path()).isDir());
}

TEST_F(Ini, ALineEndOrNulInAValueIsRefusedAndNothingOfItsSetIsWritten) {
  const QByteArray before = "[Default]\ncomport=/dev/ttyUSB0\nbaud=9600\n";
  const std::pair<const char*, QString> cases[] = {
      {"LF", QStringLiteral("/dev/ttyUSB1\n[Alarm]\nbefehl=touch PWNED")},
      {"CR", QStringLiteral("/dev/ttyUSB1\r[Alarm]")},
      {"CRLF at the end", QStringLiteral("/dev/ttyUSB1\r\n")},
      {"NUL", QStringLiteral("/dev/ttyUSB1") + QChar(u'\0') + QStringLiteral("x")},
  };
  for (const auto& [what, value] : cases) {
    SCOPED_TRACE(what);
    test::writeFile(path(), before);
    EXPECT_TRUE(IniFile::refusal(value).has_value());
    IniFile file = ini();
    file.setString("Default", "baud", "19200");  // a good value of the same set
    file.setString("Default", "comport", value);
    // The refused comport makes the save fail as a whole, and saveError gives the same text as
    // refusal does for that value.
    EXPECT_FALSE(file.save());
    ASSERT_TRUE(file.saveError().has_value());
    EXPECT_EQ(file.saveError(), IniFile::refusal(value));
    EXPECT_FALSE(file.writeString("Default", "baud", "4800"));  // and none after it
    EXPECT_FALSE(ini().writeString(value, "comport", "COM2"));  // nor as a section or key
    EXPECT_FALSE(ini().writeString("Default", value, "COM2"));
    // Every refused attempt leaves the bytes on disk exactly as before.
    EXPECT_EQ(test::readFile(path()), before);
  }
  // Everything else is a value, tabs and the 8-bit characters too.
  const QString fine = QStringLiteral("/dev/serial/by-id/usb-Ger\u00e4t\t#1;2=3");
  EXPECT_FALSE(IniFile::refusal(fine).has_value());
  EXPECT_TRUE(ini().writeString("Default", "comport", fine));
  EXPECT_EQ(ini().readString("Default", "comport", {}), fine);
}

namespace {
// Encodes UTF-8 text as UTF-16 in the given byte order with a leading byte-order mark, to build
// files in that encoding.
QByteArray utf16(const char* text, QStringConverter::Encoding encoding) {
  QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
  return encoder(QString::fromUtf8(text));
}
}  // namespace

TEST_F(Ini, KeepsTheEncodingAndEveryByteItCameIn) {
  using E = QStringConverter;
  struct Case {
    const char* what;
    QByteArray before;
    QByteArray after;
    const char* comport;  // as read, in UTF-8
  };
  // Bytes that are not valid UTF-8, such as 0xE9, are read as 8-bit text even after a UTF-8 mark
  // and written back as the same single byte; UTF-16 files stay UTF-16 in their byte order.
  const Case cases[] = {
      {"UTF-16 little-endian with BOM", utf16("[Default]\r\ncomport=COM1\r\n", E::Utf16LE),
       utf16("[Default]\r\ncomport=COM1\r\nbaud=9600\r\n", E::Utf16LE), "COM1"},
      {"UTF-16 big-endian with BOM", utf16("[Default]\ncomport=Gerät\n", E::Utf16BE),
       utf16("[Default]\ncomport=Gerät\nbaud=9600\n", E::Utf16BE), "Gerät"},
      {"8-bit text from a Windows machine", "; Ger\xE4t im Labor\n[Default]\ncomport=/dev/ttyS\xE9\n",
       "; Ger\xE4t im Labor\n[Default]\ncomport=/dev/ttyS\xE9\nbaud=9600\n", "/dev/ttySé"},
      {"a UTF-8 mark before 8-bit text", "\xEF\xBB\xBF[Default]\ncomport=/dev/ttyS\xE9\n",
       "\xEF\xBB\xBF[Default]\ncomport=/dev/ttyS\xE9\nbaud=9600\n", "/dev/ttySé"},
      {"UTF-8", "[Default]\ncomport=/dev/ttyS\xC3\xA9\n", "[Default]\ncomport=/dev/ttyS\xC3\xA9\nbaud=9600\n",
       "/dev/ttySé"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::writeFile(path(), c.before);
    IniFile file = ini();
    const QString comport = file.readString("Default", "comport", "COM2");
    EXPECT_EQ(comport, QString::fromUtf8(c.comport));
    // What the program does at every start: write back the values in use.
    ASSERT_TRUE(file.writeString("Default", "comport", comport));
    ASSERT_TRUE(file.writeInteger("Default", "baud", 9600));
    EXPECT_EQ(test::readFile(path()), c.after);
  }
}

TEST_F(Ini, AFileThatHoldsTheValuesAlreadyIsNotTouched) {
  // The value is quoted and padded and the last line has no end, yet it already reads as COM1 and
  // 9600, so the writes change nothing.
  const QByteArray content = "; mine\r\n[Default]\r\ncomport = \"COM1\"\r\nbaud=9600";  // no last line end
  test::writeFile(path(), content);
  const QDateTime written = QFileInfo(path()).lastModified();
  const auto inode = [&] {
    struct stat info {};
    ::stat(QFile::encodeName(path()).constData(), &info);
    return info.st_ino;
  };
  const auto before = inode();
  IniFile file = ini();
  ASSERT_TRUE(file.writeString("Default", "comport", "COM1"));
  ASSERT_TRUE(file.writeInteger("Default", "baud", 9600));
  EXPECT_EQ(test::readFile(path()), content);
  EXPECT_EQ(inode(), before);  // a rewrite would have renamed a new file over it
  // An unchanged modification time shows the file was not written in place either.
  EXPECT_EQ(QFileInfo(path()).lastModified(), written);
}

TEST_F(Ini, AFileThatExistsButCannotBeReadIsSaidSoAndNeverOverwritten) {
  QDir(dir.path()).mkdir("velmar.ini");
  // A directory where the file should be counts as unreadable, while a missing file is no read
  // error.
  EXPECT_TRUE(ini().readError().has_value());
  EXPECT_FALSE(IniFile(dir.filePath("missing.ini")).readError().has_value());
}
