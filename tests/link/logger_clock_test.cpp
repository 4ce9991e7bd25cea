// The logger's clock against the PC's, within the week; and what the logger
// was last told, read back from the protocol log.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "link/last_told.h"
#include "link/logger_clock.h"

using namespace velmar;

// Week times are {weekday, hour, minute}, with 1 as Monday and 7 as Sunday as the cases name them.
// The offset is the logger's time minus the PC's, positive when the logger is ahead, and it is
// taken the shorter way round the week.
TEST(LoggerClock, IsComparedWithinTheWeekTheShorterWayRound) {
  struct Case {
    const char* what;
    WeekClock logger, pc;
    int offset;
    const char* said;
    bool wrong;
  };
  // Monday 00:01 against Sunday 23:59 is minute 1 against minute 10079 of the week; the difference
  // of -10078 plus the week's 10080 minutes gives 2 ahead, not 6 days 23 h 58 min behind.
  const Case cases[] = {
      {"the same minute", {2, 16, 39}, {2, 16, 39}, 0, "Die Uhr des Loggers geht richtig", false},
      {"two minutes: still right", {2, 16, 41}, {2, 16, 39}, 2, "Die Uhr des Loggers geht 2 min vor", false},
      {"3 minutes ahead", {2, 16, 42}, {2, 16, 39}, 3, "Die Uhr des Loggers geht 3 min vor", true},
      {"3 minutes behind", {2, 16, 36}, {2, 16, 39}, -3, "Die Uhr des Loggers geht 3 min nach", true},
      {"across midnight", {3, 0, 1}, {2, 23, 58}, 3, "Die Uhr des Loggers geht 3 min vor", true},
      {"across the week's end, Sunday to Monday",
       {1, 0, 1},
       {7, 23, 59},
       2,
       "Die Uhr des Loggers geht 2 min vor",
       false},
      {"across the week's end, Monday to Sunday",
       {7, 23, 50},
       {1, 0, 5},
       -15,
       "Die Uhr des Loggers geht 15 min nach",
       true},
      {"the issue's Monday 08:04 against Tuesday 16:39",
       {1, 8, 4},
       {2, 16, 39},
       -(24 * 60 + 8 * 60 + 35),
       "Die Uhr des Loggers geht 1 Tag 8 h 35 min nach",
       true},
      {"days and whole hours", {5, 10, 0}, {2, 8, 0}, 3 * 1440 + 120, "Die Uhr des Loggers geht 3 Tage 2 h vor", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int offset = clockOffsetMinutes(c.logger, c.pc);
    EXPECT_EQ(offset, c.offset);
    // The text is German: zero reads as right, and otherwise days, hours and minutes follow with
    // vor for ahead and nach for behind. Parts that are zero are left out, as in 3 Tage 2 h, and
    // one day reads Tag.
    EXPECT_EQ(clockOffsetText(offset).toStdString(), c.said);
    // Two minutes either way pass and three fail, so the cases pin the tolerance at 2 min.
    EXPECT_EQ(std::abs(offset) > ClockToleranceMinutes, c.wrong);
  }
}

// Bytes 96 and 97 of a RAM image hold the weekday and the hour; a weekday of 0 or an hour of 24
// means the image has no valid time.
TEST(LoggerClock, ARamImageWithoutAValidTimeTellsNone) {
  std::uint8_t image[256] = {};
  EXPECT_FALSE(loggerClockOf(image));  // weekday 0
  image[96] = 5, image[97] = 13, image[98] = 2;
  ASSERT_TRUE(loggerClockOf(image));
  EXPECT_EQ(loggerClockOf(image)->hour, 13);
  image[97] = 24;
  EXPECT_FALSE(loggerClockOf(image));
}

// Each record is \r\n, a timestamp, " ---  " and the message, and a sent command is prefixed
// PC->Velmar:. lastToldText gives the newest start (LP every 1 min, 1P every 1 s, 6P every 6 s),
// erase or clock setting, with a later stop appended. It skips read-outs, RAM reads, measurements
// and commands marked as not sent.
TEST(LastTold, SaysTheNewestCommandThatChangedSomethingOnTheLogger) {
  const auto record = [](const char* at, const std::string& message) {
    return std::string("\r\n") + at + " ---  " + message;
  };
  const auto sent = [&](const char* at, const std::string& command) { return record(at, "PC->Velmar:  " + command); };
  // stop is three ESC bytes; frame is the clock-setting command, which the log also holds bare,
  // without the PC->Velmar prefix.
  const std::string stop = "\x1B\x1B\x1B", frame = "\x1B\xCD\x85\xE2\x1BR";
  struct Case {
    const char* what;
    std::string log;
    const char* said;
  };
  // A stop shows its date only when it stands alone or falls on another day than the record it
  // follows, and a stop that ends a read-out adds nothing.
  const Case cases[] = {
      {"nothing yet", "", ""},
      {"a start at 1 min", sent("15.12.2026 09:12:05", "LP"), "Logger: Aufzeichnung alle 1 min seit 15.12.2026 09:12"},
      {"read-outs, RAM reads and measurements change nothing",
       sent("15.12.2026 09:12:05", "1P") + sent("15.12.2026 10:00:00", "F") + sent("15.12.2026 10:00:05", stop) +
           sent("15.12.2026 10:01:00", "R") + sent("15.12.2026 10:02:00", "M"),
       "Logger: Aufzeichnung alle 1 s seit 15.12.2026 09:12"},
      {"an erase", sent("15.12.2026 09:11:00", "C"), "Flash gelöscht 15.12.2026 09:11"},
      {"a stop ends a transfer, not the logging", sent("15.12.2026 09:12:05", "6P") + sent("15.12.2026 10:02:00", stop),
       "Logger: Aufzeichnung alle 6 s seit 15.12.2026 09:12; Datenverkehr gestoppt 10:02"},
      {"the newest stop of its own, on another day, past a read-out and its stop",
       sent("14.12.2026 09:12:05", "LP") + sent("15.12.2026 10:02:00", stop) + sent("15.12.2026 11:00:00", "F") +
           sent("15.12.2026 11:00:05", stop) + sent("15.12.2026 11:01:00", "M"),
       "Logger: Aufzeichnung alle 1 min seit 14.12.2026 09:12; Datenverkehr gestoppt 15.12.2026 10:02"},
      {"a stop with nothing told before it", sent("15.12.2026 10:02:00", stop),
       "Datenverkehr gestoppt 15.12.2026 10:02"},
      {"a stop before an erase is history", sent("15.12.2026 10:02:00", stop) + sent("15.12.2026 10:03:00", "C"),
       "Flash gelöscht 15.12.2026 10:03"},
      {"the clock set, logged with its bare frame too",
       sent("15.12.2026 09:12:05", "LP") + sent("15.12.2026 10:05:00", frame) + record("15.12.2026 10:05:00", frame),
       "Uhr gestellt 15.12.2026 10:05"},
      {"a second F refused during a read-out hides neither the read-out nor its stop",
       sent("15.12.2026 09:12:05", "LP") + sent("15.12.2026 10:00:00", "F") +
           sent("15.12.2026 10:00:01", "F (nicht gesendet: Auslesung läuft)") + sent("15.12.2026 10:00:05", stop),
       "Logger: Aufzeichnung alle 1 min seit 15.12.2026 09:12"},
      {"not sent: refused, or dropped while unplugged",
       sent("15.12.2026 09:12:05", "LP") + sent("15.12.2026 10:00:00", "C") +
           sent("15.12.2026 10:00:00", "C (nicht gesendet: Logger getrennt)") +
           sent("15.12.2026 10:01:00", "C (nicht gesendet: die Auslesung ist vielleicht unvollständig)"),
       "Logger: Aufzeichnung alle 1 min seit 15.12.2026 09:12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lastToldText(c.log).toStdString(), c.said);
  }
}

// lastToldFromLog reads the log file from its end backwards until it meets a record that tells
// something, reading no further than 64 MB back, so a start lying 64 MB back yields an empty text.
TEST(LastTold, ReadsTheLogBackwardsUntilItsRecordAt64MBMostAndNothingButARegularFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("protok.txt");
  // Truncate makes each case replace the previous case's file.
  const auto write = [&](const std::string& log) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(log.data(), qint64(log.size())), qint64(log.size()));
  };
  const std::string start = "\r\n15.12.2026 09:12:05 ---  PC->Velmar:  LP";
  const std::string stop = "\r\n15.12.2026 10:02:00 ---  PC->Velmar:  \x1B\x1B\x1B";
  const std::string measurement = "\r\n15.12.2026 10:00:00 ---  PC->Velmar:  M";
  const auto measurements = [&](std::size_t bytes) {  // a series' records, `bytes` at least
    std::string records;
    records.reserve(bytes + measurement.size());
    while (records.size() < bytes) records += measurement;
    return records;
  };
  const std::size_t MB = 1 << 20;
  const char* const started = "Logger: Aufzeichnung alle 1 min seit 15.12.2026 09:12";
  struct Case {
    const char* what;
    std::string log;
    std::string said;
  };
  const Case cases[] = {
      {"a start, then hours of measurements", start + measurements(3 * MB), started},
      {"a start, then a stop", start + measurements(MB) + stop + measurements(MB),
       std::string(started) + "; Datenverkehr gestoppt 10:02"},
      {"no record that tells anything", measurements(3 * MB), ""},
      {"the start further back than 64 MB", start + measurements(64 * MB), ""},
      {"an empty log", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.log);
    EXPECT_EQ(lastToldFromLog(path).toStdString(), c.said);
  }
  // Wherever a block begins in the start's record, its separator cut in two too.
  for (std::size_t into = 0; into <= start.size(); ++into) {
    SCOPED_TRACE(into);
    std::string after = measurements(MB - 200);
    // 27 is the length of the record prefix, so after is exactly MB - into bytes. The file's last
    // MB bytes therefore begin into bytes before the end of the start's record, and an into of
    // start.size() - 1 splits its leading \r\n.
    after += "\r\n15.12.2026 10:01:00 ---  " + std::string(MB - into - after.size() - 27, '.');
    write(start + after);
    EXPECT_EQ(lastToldFromLog(path).toStdString(), started);
  }
  // A named pipe with no writer, where opening it for reading would block until a writer came.
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
  EXPECT_EQ(lastToldFromLog(dir.filePath("fifo")), "");  // refused at once, not waited on
  // A path that does not exist also gives an empty text.
  EXPECT_EQ(lastToldFromLog(dir.filePath("missing")), "");
}
