#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/protocol_log.h"
#include "tests/test_support.h"

using namespace velmar;

TEST(ProtocolLogRecord, IsLineEndDateTimeSeparatorAndMessage) {
  EXPECT_EQ(protocolLogRecord("15.12.2026 13:05:00", "PC->Velmar:  F"), "\r\n15.12.2026 13:05:00 ---  PC->Velmar:  F");
  // Control bytes and time codes go in unchanged.
  const std::string frame = "\x1B\xCD\x85\xE2\x1B\x52";
  EXPECT_EQ(protocolLogRecord("d", frame), "\r\nd ---  " + frame);
}

TEST(AppendProtocolLog, AppendsRecordsToTheEnd) {
  QTemporaryDir dir;
  const QString path = dir.filePath(ProtocolLogFileName);
  appendProtocolLog(path, "PC->Velmar:  F");
  appendProtocolLog(path, "PC->Velmar:  R");
  const QByteArray log = test::readFile(path);
  ASSERT_TRUE(log.startsWith("\r\n"));
  const QList<QByteArray> records = log.mid(2).split('\n');
  ASSERT_EQ(records.size(), 2);
  EXPECT_TRUE(records[0].endsWith(" ---  PC->Velmar:  F\r"));
  EXPECT_TRUE(records[1].endsWith(" ---  PC->Velmar:  R"));
  EXPECT_GT(records[0].indexOf(" --- "), 0);  // a date-time text stands before the separator
}

TEST(AppendProtocolLog, ReportsEveryFailureWithoutThrowing) {
  QTemporaryDir dir;
  QDir(dir.path()).mkdir(ProtocolLogFileName);
  EXPECT_FALSE(appendProtocolLog(dir.filePath(ProtocolLogFileName), "PC->Velmar:  F"));
  EXPECT_FALSE(appendProtocolLog(dir.filePath("no-such-dir/protok.txt"), "PC->Velmar:  F"));
  EXPECT_TRUE(QFileInfo(dir.filePath(ProtocolLogFileName)).isDir());
  EXPECT_TRUE(appendProtocolLog(dir.filePath("fine.txt"), "PC->Velmar:  F"));
}
