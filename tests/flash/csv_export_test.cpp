/*
 * Checks that writeSamplesCsv turns a flash byte stream into semicolon-separated rows ending in
 * CRLF, one row per sample. Each row holds the sample's number, its byte offset, its raw value,
 * the stamp text where a completed stamp lands, and a full date where RecordingTimes can tell one.
 * Bytes that are not samples add no row. An optional Quantity inserts a converted column.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>

#include "flash/csv_export.h"
#include "tests/test_support.h"

using namespace velmar;

namespace {
// Runs the bytes through a read-only and a write-only QBuffer. With default RecordingTimes the
// date column stays empty.
QByteArray csvOf(QByteArray flash, const RecordingTimes& times = {},
                 const std::optional<Quantity>& quantity = std::nullopt) {
  QBuffer in(&flash), out;
  in.open(QIODevice::ReadOnly);
  out.open(QIODevice::WriteOnly);
  EXPECT_TRUE(writeSamplesCsv(in, out, times, quantity));
  return out.data();
}
}  // namespace

TEST(SamplesCsv, ListsEverySampleWithItsOffsetValueAndStamp) {
  // Tuesday 13:05 stamps the first sample; 0xBC and 0xFF mean nothing; a stamp
  // missing its weekday waits for it; Wednesday 00:59 then completes one.
  const QByteArray flash = test::bytes({0xE2, 0xCD, 0x85, 40, 0xBC, 41, 0xC1, 0x82, 42, 0xFF, 0xE3, 43, 0x7F});
  // Offsets count bytes: 40 sits at 3 behind the stamp, and 41 at 5 behind the skipped 0xBC. The
  // stamp parts at 6 and 7 wait for the weekday at 10, so the stamp lands on 43 at offset 11.
  EXPECT_EQ(csvOf(flash),
            "Nr;Offset;Wert;Zeit;Datum und Uhrzeit\r\n"
            "1;3;40;Di/13:05;\r\n"
            "2;5;41;;\r\n"
            "3;8;42;;\r\n"
            "4;11;43;Mi/01:02;\r\n"
            "5;12;127;;\r\n");
}

TEST(SamplesCsv, GivesEveryRowItsDateAndTimeWhereTheyCanBeTold) {
  // Logging at 1 s: a stamp every 60 samples, read out on Tuesday 15.12.2026.
  QByteArray flash = test::bytes({0xE2, 0xCD, 0x85}) + QByteArray(60, char(40)) + test::bytes({0xE2, 0xCD, 0x86}) +
                     QByteArray(3, char(41));
  const RecordingTimes times(std::make_shared<const RecordingIndex>(test::span(flash)),
                             toWallSeconds(QDateTime(QDate(2026, 12, 15), QTime(13, 10))));
  const QList<QByteArray> lines = csvOf(flash, times).split('\n');
  EXPECT_EQ(lines[1], "1;3;40;Di/13:05;15.12.2026 13:05:00\r");
  EXPECT_EQ(lines[2], "2;4;40;;15.12.2026 13:05:01\r");
  // Sample 61 sits at offset 66: 3 stamp bytes and 60 sample bytes come before the second stamp,
  // whose 3 bytes fill 63 to 65.
  EXPECT_EQ(lines[61], "61;66;41;Di/13:06;15.12.2026 13:06:00\r");
  EXPECT_EQ(lines[63], "63;68;41;;15.12.2026 13:06:02\r");
}

TEST(SamplesCsv, HasOnlyItsHeaderWithoutSamples) {
  EXPECT_EQ(csvOf(QByteArray()), "Nr;Offset;Wert;Zeit;Datum und Uhrzeit\r\n");
  EXPECT_EQ(csvOf(QByteArray(300000, char(0xFF))), "Nr;Offset;Wert;Zeit;Datum und Uhrzeit\r\n");
}

TEST(SamplesCsv, StreamsLargeFilesWhole) {
  const QByteArray csv = csvOf(QByteArray(100000, char(7)));
  EXPECT_EQ(csv.count('\n'), 100001);
  EXPECT_TRUE(csv.endsWith("100000;99999;7;;\r\n"));
}

TEST(SamplesCsv, AddsTheValueInTheUsersUnitAfterTheRawOne) {
  Quantity temperature;
  temperature.name = QStringLiteral("Temperatur");
  temperature.unit = QStringLiteral("°C");
  temperature.value1 = -20;
  temperature.value2 = 107;
  // With a quantity, the output opens with a UTF-8 byte-order mark. Both rows fit a straight line
  // from value1 at raw 0: 40 gives -20 + 40·(107 + 20)/127 = 20,0.
  EXPECT_EQ(csvOf(test::bytes({0xE2, 0xCD, 0x85, 40, 0}), {}, temperature),
            "\xEF\xBB\xBFNr;Offset;Wert;Temperatur [\xC2\xB0"
            "C];Zeit;Datum und Uhrzeit\r\n"
            "1;3;40;20,0;Di/13:05;\r\n"
            "2;4;0;-20,0;;\r\n");
}
