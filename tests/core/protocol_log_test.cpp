/*
 * Checks how the protocol log is built and written. A record is made from a time text and a
 * message, records are appended in order to one file, and the time keeps its day.month.year form
 * under any C locale. A failed append comes back as false rather than as an exception.
 */
#include <gtest/gtest.h>

#include <clocale>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/protocol_log.h"
#include "core/time_text.h"
#include "tests/test_support.h"

using namespace velmar;

TEST(ProtocolLogRecord, IsLineEndDateTimeSeparatorAndMessage) {
  // A record begins with CR LF rather than ending with it, so the file ends without a line break.
  // The time and the message are joined by a space, three dashes and two spaces.
  EXPECT_EQ(protocolLogRecord("15.12.2026 13:05:00", "PC->Velmar:  F"), "\r\n15.12.2026 13:05:00 ---  PC->Velmar:  F");
  // Control bytes and time codes go in unchanged.
  const std::string frame = "\x1B\xCD\x85\xE2\x1B\x52";
  // A one-character time text shows that the time is inserted as given, neither parsed nor
  // reformatted, and the frame bytes follow without escaping.
  EXPECT_EQ(protocolLogRecord("d", frame), "\r\nd ---  " + frame);
}

TEST(AppendProtocolLog, AppendsRecordsToTheEnd) {
  QTemporaryDir dir;
  const QString path = dir.filePath(ProtocolLogFileName);
  appendProtocolLog(path, "PC->Velmar:  F");
  appendProtocolLog(path, "PC->Velmar:  R");
  const QByteArray log = test::readFile(path);
  ASSERT_TRUE(log.startsWith("\r\n"));
  // Dropping the leading CR LF and splitting on LF leaves every record but the last ending in CR,
  // which is why only the first endsWith check includes "\r".
  const QList<QByteArray> records = log.mid(2).split('\n');
  ASSERT_EQ(records.size(), 2);
  EXPECT_TRUE(records[0].endsWith(" ---  PC->Velmar:  F\r"));
  EXPECT_TRUE(records[1].endsWith(" ---  PC->Velmar:  R"));
  // The German date and time, whatever the locale (a cron job runs under C).
  EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d ---  ")
                  .match(QString::fromLatin1(records[0]))
                  .hasMatch())
      << records[0].toStdString();
}

TEST(AppendProtocolLog, WritesTheGermanDateFormUnderAnyLocale) {
  // setlocale with a null locale only queries; the name is copied into a string because the next
  // setlocale call may overwrite the buffer it points to.
  const char* saved = std::setlocale(LC_ALL, nullptr);
  const std::string previous = saved ? saved : "C";
  for (const char* locale : {"C", "en_US.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    if (!std::setlocale(LC_ALL, locale)) continue;  // not installed here
    EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromStdString(localDateTimeText()))
                    .hasMatch())
        << localDateTimeText();
  }
  // Restores the process locale so that later tests run under the locale they started with.
  std::setlocale(LC_ALL, previous.c_str());
}

TEST(AppendProtocolLog, ReportsEveryFailureWithoutThrowing) {
  QTemporaryDir dir;
  // A folder standing where the log file should be makes the append fail, and the isDir check
  // below shows the failed append left that folder in place.
  QDir(dir.path()).mkdir(ProtocolLogFileName);
  EXPECT_FALSE(appendProtocolLog(dir.filePath(ProtocolLogFileName), "PC->Velmar:  F"));
  EXPECT_FALSE(appendProtocolLog(dir.filePath("no-such-dir/protok.txt"), "PC->Velmar:  F"));
  EXPECT_TRUE(QFileInfo(dir.filePath(ProtocolLogFileName)).isDir());
  // A plain file in the same folder succeeds, so the two false results come from the paths alone.
  EXPECT_TRUE(appendProtocolLog(dir.filePath("fine.txt"), "PC->Velmar:  F"));
}
