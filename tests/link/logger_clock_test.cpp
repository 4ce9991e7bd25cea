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

TEST(LoggerClock, IsComparedWithinTheWeekTheShorterWayRound) {
  struct Case {
    const char* what;
    WeekClock logger, pc;
    int offset;
    const char* said;
    bool wrong;
  };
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
    EXPECT_EQ(clockOffsetText(offset).toStdString(), c.said);
    EXPECT_EQ(std::abs(offset) > ClockToleranceMinutes, c.wrong);
  }
}

TEST(LoggerClock, ARamImageWithoutAValidTimeTellsNone) {
  std::uint8_t image[256] = {};
  EXPECT_FALSE(loggerClockOf(image));  // weekday 0
  image[96] = 5, image[97] = 13, image[98] = 2;
  ASSERT_TRUE(loggerClockOf(image));
  EXPECT_EQ(loggerClockOf(image)->hour, 13);
  image[97] = 24;
  EXPECT_FALSE(loggerClockOf(image));
}

TEST(LastTold, SaysTheNewestCommandThatChangedSomethingOnTheLogger) {
  const auto record = [](const char* at, const std::string& message) {
    return std::string("\r\n") + at + " ---  " + message;
  };
  const auto sent = [&](const char* at, const std::string& command) { return record(at, "PC->Velmar:  " + command); };
  const std::string stop = "\x1B\x1B\x1B", frame = "\x1B\xCD\x85\xE2\x1BR";
  struct Case {
    const char* what;
    std::string log;
    const char* said;
  };
  const Case cases[] = {
      {"nothing yet", "", ""},
      {"a start at 1 min", sent("15.12.2026 09:12:05", "LP"), "Logger: Aufzeichnung alle 1 min seit 15.12.2026 09:12"},
      {"read-outs, RAM reads and measurements change nothing",
       sent("15.12.2026 09:12:05", "1P") + sent("15.12.2026 10:00:00", "F") + sent("15.12.2026 10:00:05", stop) +
           sent("15.12.2026 10:01:00", "R") + sent("15.12.2026 10:02:00", "M"),
       "Logger: Aufzeichnung alle 1 s seit 15.12.2026 09:12"},
      {"an erase", sent("15.12.2026 09:11:00", "C"), "Flash gelöscht 15.12.2026 09:11"},
      {"a stop of its own", sent("15.12.2026 09:12:05", "6P") + sent("15.12.2026 10:02:00", stop),
       "Datenverkehr gestoppt 15.12.2026 10:02"},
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

TEST(LastTold, ReadsOnlyTheLogsTailAndNothingButARegularFile) {
  QTemporaryDir dir;
  std::string log;
  for (int i = 0; i < 60000; ++i) log += "\r\n15.12.2026 09:00:00 ---  PC->Velmar:  R";  // 2.4 MB
  log += "\r\n15.12.2026 09:12:05 ---  PC->Velmar:  LP";
  QFile file(dir.filePath("protok.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(log.data(), qint64(log.size()));
  file.close();
  EXPECT_EQ(lastToldFromLog(dir.filePath("protok.txt")), "Logger: Aufzeichnung alle 1 min seit 15.12.2026 09:12");
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
  EXPECT_EQ(lastToldFromLog(dir.filePath("fifo")), "");  // refused at once, not waited on
  EXPECT_EQ(lastToldFromLog(dir.filePath("missing")), "");
}
