/*
 * Pins the byte-level protocol helpers to fixed values: the command byte strings, ctime parsing
 * into clock codes with a German weekday caption, and the set-clock frame. It also covers the
 * ranges decodeFlashByte sorts flash bytes into, the paired weekday tables and the bar width of a
 * measurement. Each check is table-driven, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include "link/protocol.h"

using namespace velmar;

TEST(Commands, AreTheLoggersBytes) {
  const std::pair<Bytes, Bytes> cases[] = {
      {command::ReadFlash, "\x46"},      {command::Measure, "\x4D"},
      {command::ReadRam, "\x52"},        {command::EraseFlash, "\x43"},
      {command::StartLogging1s, "1P"},   {command::StartLogging6s, "6P"},
      {command::StartLogging1min, "LP"}, {command::StopTraffic, "\x1B\x1B\x1B"},
  };
  // Compares whole byte strings, so a command with an extra or missing byte fails.
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

// One ctime line, the day code held before the call, and the codes and caption readClock must
// return.
struct ClockCase {
  const char* ctimeText;
  // Fed to readClock and expected back as the day code when no weekday in the text matches.
  std::uint8_t previousDay;
  std::uint8_t day, hour, minute;
  const char* caption;
};

// Only the two-letter weekday is replaced in the caption; the rest of the ctime text is kept as it
// stands, including its trailing newline.
TEST(ReadClock, TurnsCtimeIntoCodesAndAGermanCaption) {
  const ClockCase cases[] = {
      {"Tue Dec 15 13:05:00 2026\n", 0, 0xE2, 0xCD, 0x85, "Di  Dec 15 13:05:00 2026\n"},
      {"Sun Dec 20 00:00:59 2026\n", 0, 0xE7, 0xC0, 0x80, "So  Dec 20 00:00:59 2026\n"},
      {"Mon Jan  4 23:59:00 2027\n", 0xE7, 0xE1, 0xD7, 0xBB, "Mo  Jan  4 23:59:00 2027\n"},
      {"Thu Mar  4 09:08:07 2027\n", 0, 0xE4, 0xC9, 0x88, "Do  Mar  4 09:08:07 2027\n"},
      // No weekday matches: the day code keeps its previous value, the text stays.
      {"Xyz Dec 15 13:05:00 2026\n", 0xE3, 0xE3, 0xCD, 0x85, "Xyz Dec 15 13:05:00 2026\n"},
      {"", 0xE5, 0xE5, 0xC0, 0x80, ""},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.ctimeText);
    // For the empty string the day code stays at its previous value, and the hour and minute codes
    // come out as in the rows for hour 0 and minute 0.
    const ClockReading reading = readClock(c.ctimeText, c.previousDay);
    EXPECT_EQ(reading.DayCode, c.day);
    EXPECT_EQ(reading.HourCode, c.hour);
    EXPECT_EQ(reading.MinuteCode, c.minute);
    EXPECT_EQ(reading.caption, c.caption);
  }
}

// With the first ReadClock row's codes (day 0xE2, hour 0xCD, minute 0x85), the hour and minute
// codes come before the day code.
TEST(SetClockFrame, IsSixBytesOnceTheClockHasTicked) {
  EXPECT_EQ(setClockFrame(0xE2, 0xCD, 0x85), Bytes("\x1B\xCD\x85\xE2\x1B\x52"));
}

// With all three codes zero the frame stops after its first byte.
TEST(SetClockFrame, EndsAfterTheFirstEscBeforeTheFirstTick) {
  EXPECT_EQ(setClockFrame(0, 0, 0), Bytes("\x1B"));
  // Whole-string comparison keeps the frame apart from the stop and RAM commands.
  EXPECT_NE(setClockFrame(0xE2, 0xCD, 0x85), command::ReadRam);
  EXPECT_NE(setClockFrame(0, 0, 0), command::StopTraffic);
}

// Checks the first and last byte of each range, and the gaps between ranges, which decode as
// Meaningless with value 0.
TEST(DecodeFlashByte, RecognisesTheMarkerRanges) {
  const std::tuple<int, FlashByteKind, int> cases[] = {
      {0x00, FlashByteKind::Sample, 0},      {0x7F, FlashByteKind::Sample, 127},
      {0x80, FlashByteKind::Minute, 0},      {0xBB, FlashByteKind::Minute, 59},
      {0xBC, FlashByteKind::Meaningless, 0}, {0xBF, FlashByteKind::Meaningless, 0},
      {0xC0, FlashByteKind::Hour, 0},        {0xD7, FlashByteKind::Hour, 23},
      {0xD8, FlashByteKind::Meaningless, 0}, {0xDF, FlashByteKind::Meaningless, 0},
      {0xE0, FlashByteKind::Weekday, 0},     {0xE7, FlashByteKind::Weekday, 7},
      {0xE8, FlashByteKind::Meaningless, 0}, {0xFF, FlashByteKind::Meaningless, 0},
  };
  for (const auto& [byte, kind, value] : cases) {
    SCOPED_TRACE(byte);
    // The int from the table is narrowed to the byte that decodeFlashByte takes; every case lies
    // in 0x00 to 0xFF.
    const FlashByte decoded = decodeFlashByte(std::uint8_t(byte));
    EXPECT_EQ(decoded.kind, kind);
    EXPECT_EQ(decoded.value, value);
  }
}

TEST(WeekdayTables, PairEnglishKeysWithGermanNames) {
  EXPECT_EQ(GermanWeekdays[0], "??");
  EXPECT_EQ(EnglishWeekdayKeys[2], "Tu");
  EXPECT_EQ(GermanWeekdays[2], "Di");
  EXPECT_EQ(EnglishWeekdayKeys[7], "Su");
  EXPECT_EQ(GermanWeekdays[7], "So");
}

// Width is 2 * value - 10: 40 gives 70, 6 gives 2, 5 gives 0, and 0 goes below zero without
// clamping.
TEST(MeasurementBar, IsTwiceTheValueLessTen) {
  EXPECT_EQ(measurementBarWidth(40), 70);
  EXPECT_EQ(measurementBarWidth(6), 2);
  EXPECT_EQ(measurementBarWidth(5), 0);
  EXPECT_LT(measurementBarWidth(0), 0);
  EXPECT_EQ(measurementBarWidth(255), 500);
}
