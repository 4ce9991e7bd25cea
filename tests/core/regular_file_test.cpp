// Only regular files are read or replaced: the checked writer, the copy, the
// settings reader and the protocol log against every kind of thing that can
// stand at a path. Device nodes are made in a temporary folder (as root),
// never taken from /dev.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "core/file_copy.h"
#include "core/ini_file.h"
#include "core/protocol_log.h"
#include "core/regular_file.h"
#include "tests/test_support.h"

using namespace velmar;

namespace {

struct Node {
  const char* what;
  std::function<bool(const QByteArray& path)> make;  // false: cannot be made here
};

// An endless source like /dev/zero, made where the test can remove it.
bool makeZeroDevice(const QByteArray& path) { return ::mknod(path, S_IFCHR | 0666, makedev(1, 5)) == 0; }
bool makeFifo(const QByteArray& path) { return ::mkfifo(path, 0666) == 0; }
bool makeFolder(const QByteArray& path) { return ::mkdir(path, 0777) == 0; }
bool makeLinkToZeroDevice(const QByteArray& path) {
  return makeZeroDevice(path + ".node") && ::symlink(path + ".node", path) == 0;
}

// By the bytes of its name: Qt cannot name a file whose name is not UTF-8.
QByteArray bytesOf(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[64];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

mode_t kindOf(const QByteArray& path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 ? info.st_mode & S_IFMT : 0;
}

// What the checked writer leaves at a path that is no regular file: the thing as it was.
void expectNotReplaced(const Node& node) {
  SCOPED_TRACE(node.what);
  QTemporaryDir dir;
  const QByteArray target = QFile::encodeName(dir.filePath("target"));
  ASSERT_TRUE(node.make(target));
  const mode_t before = kindOf(target);
  const auto error = writeFileAtomically(target, "data", 4);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(kindOf(target), before);  // left as it was
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".velmar-"), QStringList());
}

// A .pda to load, velmar.ini, protok.txt: each refused at once, nothing blocks or reads without end.
void expectNotRead(const Node& node) {
  SCOPED_TRACE(node.what);
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.filePath("source"));
  ASSERT_TRUE(node.make(path));
  const auto copied = copyFileAtomically(QFile::decodeName(path), dir.filePath("Flash.tmp"));
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(copied->path, QFile::decodeName(path));
  EXPECT_FALSE(QFile::exists(dir.filePath("Flash.tmp")));
  IniFile settings(QFile::decodeName(path));
  EXPECT_TRUE(settings.readError().has_value());
  settings.setString("Default", "comport", "COM1");
  EXPECT_FALSE(settings.save());  // never written either
  EXPECT_FALSE(appendProtocolLog(QFile::decodeName(path), "PC->Velmar:  F"));
}

bool canMakeDeviceNodes() {
  QTemporaryDir dir;
  return makeZeroDevice(QFile::encodeName(dir.filePath("probe")));
}

}  // namespace

TEST(OnlyRegularFiles, AFifoOrAFolderIsNeitherReplacedNorRead) {
  expectNotReplaced({"a FIFO", makeFifo});
  expectNotReplaced({"a folder", makeFolder});
  expectNotRead({"a FIFO", makeFifo});
}

TEST(OnlyRegularFiles, ADeviceNodeOrALinkToOneIsNeitherReplacedNorRead) {
  if (!canMakeDeviceNodes()) GTEST_SKIP() << "making a device node needs root";
  for (const Node& node :
       {Node{"a device node", makeZeroDevice}, Node{"a link to a device node", makeLinkToZeroDevice}}) {
    expectNotReplaced(node);
    expectNotRead(node);
  }
}

TEST(OnlyRegularFiles, NamesOfAnyLegalFormAndLinksFollowedToTheEnd) {
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path()) + '/';
  struct Case {
    const char* what;
    QByteArray name;
    QByteArray written;  // where the content must land
  };
  // A chain of links, the last one relative, ending in a file that exists.
  ASSERT_EQ(::symlink(folder + "middle", folder + "first"), 0);
  ASSERT_EQ(::symlink("last.pda", folder + "middle"), 0);
  velmar::test::writeFile(QFile::decodeName(folder + "last.pda"), "old");
  const Case cases[] = {
      {"a chain of links", folder + "first", folder + "last.pda"},
      {"a name of 255 bytes", folder + QByteArray(251, 'n') + ".pda", folder + QByteArray(251, 'n') + ".pda"},
      {"a name that is not UTF-8", folder + "messung-\xE4\xFF.pda", folder + "messung-\xE4\xFF.pda"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(writeFileAtomically(c.name, "new", 3), std::nullopt);
    EXPECT_EQ(bytesOf(c.written), "new");
  }
  ::unlink(folder + "messung-\xE4\xFF.pda");  // which QTemporaryDir could not remove
  EXPECT_EQ(kindOf(folder + "first"), S_IFLNK);
  EXPECT_EQ(kindOf(folder + "middle"), S_IFLNK);
}

TEST(OnlyRegularFiles, ASettingsFileOverOneMegabyteIsNotRead) {
  QTemporaryDir dir;
  QByteArray big = "[Default]\ncomport=COM1\n";
  big += QByteArray(IniFile::MaxSize, ';');
  velmar::test::writeFile(dir.filePath("velmar.ini"), big);
  IniFile settings(dir.filePath("velmar.ini"));
  ASSERT_TRUE(settings.readError().has_value());
  EXPECT_TRUE(settings.readError()->contains("1 MB"));
  EXPECT_EQ(settings.readString("Default", "comport", "COM2"), "COM2");
}
