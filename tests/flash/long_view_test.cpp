/*
 * Tests how read-out files of a logger are joined into one LongView, and how each file is summed
 * up in the archive table. overlapBytes and sharedBytes decide whether a later read-out repeats
 * the end of an earlier one; sharedBytes also needs both read-out dates to agree. joinReadOuts
 * orders the files, keeps shared samples once, reports missing files as problems and files that
 * cannot join as clashes, and builds one index and time axis. partOf and csvSources trace the
 * samples on that axis back to their files.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <random>

#include "flash/archive_record.h"
#include "flash/archive_table.h"
#include "flash/csv_export.h"
#include "flash/long_view.h"
#include "tests/test_support.h"

using namespace velmar;
using test::span;

namespace {

// Parses day-first text to the minute; text in any other form gives an invalid QDateTime.
QDateTime at(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), "dd.MM.yyyy HH:mm"); }

// What the logger writes at 1 min from `first` on: a stamp before every
// sample, the values counting up from `value`.
QByteArray logged(const QDateTime& first, int samples, int value = 0) {
  QByteArray stream;
  for (int i = 0; i < samples; ++i) {
    const QDateTime time = first.addSecs(60 * i);
    // Each sample takes four bytes: weekday (QDate's 1 for Monday to 7 for Sunday), hour, minute,
    // then the value kept below 100. So n samples fill 4n bytes, and sample k's value sits at 4k +
    // 3, which the expected offsets below rely on.
    stream += test::bytes(
        {0xE0 + time.date().dayOfWeek(), 0xC0 + time.time().hour(), 0x80 + time.time().minute(), (value + i) % 100});
  }
  return stream;
}

// Erased flash after the last sample; the CSV tests show that 0xFF bytes yield no samples.
const QByteArray ErasedTail(127, char(0xFF));

}  // namespace

// Compares overlapBytes with a brute force on 500 random strings of up to 39 letters. With only
// two letters, partial overlaps come up often.
TEST(LongView, OverlapIsTheLongestStartOfTheLaterThatEndsTheEarlier) {
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    QByteArray earlier, later;
    for (int i = int(random() % 40); i > 0; --i) earlier += char('a' + random() % 2);
    for (int i = int(random() % 40); i > 0; --i) later += char('a' + random() % 2);
    qint64 expected = 0;
    // Tries lengths from the longest possible down and stops at the first match. So expected is
    // the longest overlap, or 0 when there is none or a string is empty.
    for (qint64 length = std::min(earlier.size(), later.size()); length > 0 && expected == 0; --length)
      if (earlier.right(length) == later.left(length)) expected = length;
    ASSERT_EQ(overlapBytes(span(earlier), span(later)), expected) << earlier.data() << " / " << later.data();
  }
}

TEST(LongView, ReadOutsShareBytesOnlyWhereTheLaterContinuesTheEarlierAndTheDatesAgree) {
  const QDateTime start = at("07.12.2026 08:00");
  const QByteArray first = logged(start, 100) + ErasedTail;
  const QDateTime firstReadOut = start.addSecs(100 * 60);
  struct Case {
    const char* what;
    QByteArray later;
    QDateTime readOut;
    qint64 shared;
  };
  // Wrapped case: the later runs 08:30 to 10:29 with values from 30. Its first 70 samples repeat
  // the earlier's last 70 (08:30 to 09:39), 280 bytes, even though the earlier ends in erased
  // bytes. A week's offset, a Wednesday restart, or a run starting at 09:40 with value 0 share
  // nothing.
  const Case cases[] = {
      {"the logger went on: all of the earlier, and more", logged(start, 150) + ErasedTail, start.addSecs(150 * 60),
       100 * 4},
      {"its memory wrapped: the later begins inside the earlier", logged(start.addSecs(30 * 60), 120, 30),
       start.addSecs(150 * 60), 70 * 4},
      {"the same read-out twice", first, firstReadOut, 100 * 4},
      {"the same bytes, but dated a week apart", logged(start, 150), start.addSecs(150 * 60).addDays(7), 0},
      {"erased between the read-outs", logged(start.addDays(2), 50), start.addDays(2).addSecs(50 * 60), 0},
      {"nothing in common", logged(start.addSecs(100 * 60), 50, 100), start.addSecs(150 * 60), 0},
  };
  const RecordingIndex earlierIndex(span(first));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RecordingIndex laterIndex(span(c.later));
    EXPECT_EQ(sharedBytes(earlierIndex, toWallSeconds(firstReadOut), laterIndex, toWallSeconds(c.readOut)), c.shared);
  }
  // Bytes alone, with no stamp among them, never join two read-outs.
  const QByteArray flat(400, char(42));
  // 400 identical bytes on both sides, with equal read-out times, still share nothing.
  EXPECT_EQ(sharedBytes(RecordingIndex(span(flat)), 0, RecordingIndex(span(flat)), 0), 0);
}

TEST(LongView, JoinsReadOutsOnOneTimeAxisWithTheSharedSamplesOnceAndGapsKept) {
  QTemporaryDir dir;
  const QDateTime start = at("07.12.2026 08:00");
  const QString a = dir.filePath("a.pda"), b = dir.filePath("b.pda"), c = dir.filePath("c.pda");
  test::writeFile(a, logged(start, 100) + ErasedTail);
  test::writeFile(b, logged(start, 150) + ErasedTail);  // not erased: a's samples, then 50 more
  const QDateTime restart = at("15.12.2026 09:00");
  test::writeFile(c, logged(restart, 20, 50));  // erased, and started again a week later, on another weekday
  // Given out of order, and one that is not there.
  const LongView view = joinReadOuts({{c, restart.addSecs(20 * 60)},
                                      {dir.filePath("fehlt.pda"), start},
                                      {b, start.addSecs(150 * 60)},
                                      {a, start.addSecs(100 * 60)}});
  ASSERT_EQ(view.problems.size(), 1);
  EXPECT_TRUE(view.problems.front().contains("fehlt.pda"));
  ASSERT_EQ(view.parts.size(), 3u);
  EXPECT_EQ(view.parts[1].path, b);
  EXPECT_TRUE(view.parts[1].continues);
  // b repeats a's 100 four-byte samples, so b's part begins at byte 400 of its own file. The view
  // then holds 100 + 50 + 20 = 170 samples.
  EXPECT_EQ(view.parts[1].fileOffset, 400);
  EXPECT_FALSE(view.parts[2].continues);
  EXPECT_EQ(view.index->sampleCount(), 170);
  // Sample 100, the first one b adds, maps to b; 169, the last, maps to c. Parts follow time, not
  // the order they were given in.
  EXPECT_EQ(partOf(view.parts, 99)->path, a);
  EXPECT_EQ(partOf(view.parts, 100)->path, b);
  EXPECT_EQ(partOf(view.parts, 169)->path, c);
  // Each dated by its own read-out, across the gap.
  EXPECT_EQ(fullDateTimeText(*view.times.timeOf(0)), "07.12.2026 08:00:00");
  // Sample 149 is 08:00 plus 149 min, that is 10:29. Sample 150 starts c at its own first stamp, a
  // week on.
  EXPECT_EQ(fullDateTimeText(*view.times.timeOf(149)), "07.12.2026 10:29:00");
  EXPECT_EQ(fullDateTimeText(*view.times.timeOf(150)), "15.12.2026 09:00:00");

  // The CSV names each sample's file, at its offset there.
  const auto bytes = view.index->bytes();
  // fromRawData wraps the joined bytes without copying, so bytes must stay alive while stream is
  // read.
  QByteArray stream = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer flash(&stream), csv;
  flash.open(QIODevice::ReadOnly);
  csv.open(QIODevice::WriteOnly);
  // With sources, the CSV gains a Datei column, and each offset counts within the sample's own
  // file.
  const std::vector<CsvSource> sources = csvSources(view.parts);
  ASSERT_TRUE(writeSamplesCsv(flash, csv, view.times, std::nullopt, {}, sources));
  const QList<QByteArray> lines = csv.data().split('\n');
  EXPECT_EQ(lines[0], "Nr;Offset;Wert;Zeit;Datum und Uhrzeit;Datei\r");
  // Row 100 is sample 99, a's last, at 99·4 + 3 = 399. Row 101 is b's value 100 mod 100 = 0, at
  // 400 + 3 in b. Row 151 is c's first sample, at 3 in c.
  EXPECT_EQ(lines[100], "100;399;99;Mo/09:39;07.12.2026 09:39:00;a.pda\r");
  EXPECT_EQ(lines[101], "101;403;0;Mo/09:40;07.12.2026 09:40:00;b.pda\r");
  EXPECT_EQ(lines[151], "151;3;50;Di/09:00;15.12.2026 09:00:00;c.pda\r");
}

TEST(LongView, AReadOutThatIsNotJoinedIsDatedOnItsOwnAndNothingAcrossTheBreak) {
  QTemporaryDir dir;
  const QDateTime start = at("07.12.2026 08:00");
  const QString a = dir.filePath("a.pda"), b = dir.filePath("b.pda"), c = dir.filePath("c.pda");
  test::writeFile(a, logged(start, 100));
  // Erased, and read out with three samples before its first stamp.
  test::writeFile(b, test::bytes({10, 11, 12}) + logged(at("15.12.2026 09:00"), 20, 50));
  // Erased again: its stamps alone, without the interval, date it.
  test::writeFile(c, test::bytes({0xE3, 0xC9, 0x80, 7}));
  // b holds 3 + 20 = 23 samples. So joined samples 100 to 102 are its unstamped start, 103 is its
  // first stamp, and 123 is c's only sample.
  const std::vector<ReadOutFile> files{
      {a, start.addSecs(100 * 60)}, {b, at("15.12.2026 09:20")}, {c, at("16.12.2026 09:20")}};
  const LongView view = joinReadOuts(files);
  ASSERT_EQ(view.parts.size(), 3u);
  EXPECT_FALSE(view.parts[1].continues);
  EXPECT_FALSE(view.parts[2].continues);
  EXPECT_EQ(fullDateTimeText(*view.times.timeOf(0)), "07.12.2026 08:00:00");  // as a alone
  for (const qint64 sample : {100, 101, 102}) EXPECT_FALSE(view.times.timeOf(sample).has_value()) << sample;
  EXPECT_EQ(fullDateTimeText(*view.times.timeOf(103)), "15.12.2026 09:00:00");
  // c's single stamp, Wednesday 09:00, read out on Wednesday 16.12, dates its sample without any
  // interval.
  EXPECT_EQ(fullDateTimeText(*view.times.timeOf(123)), "16.12.2026 09:00:00");

  // Told to stop after the first file, it reads no more.
  const LongView stopped = joinReadOuts(files, [](qint64 done, qint64) { return done < 1; });
  ASSERT_EQ(stopped.parts.size(), 1u);
  EXPECT_EQ(stopped.parts[0].path, a);
}

TEST(LongView, JoinsOnlyReadOutsThatFollowEachOtherInTimeAndNamesTheOthers) {
  QTemporaryDir dir;
  const QDateTime start = at("07.12.2026 08:00");
  // Two loggers side by side, at 1 min each: one from 08:00, one from 08:03 with other values.
  const QByteArray first = logged(start, 100), firstLater = logged(start, 150);
  const QByteArray second = logged(start.addSecs(3 * 60), 100, 50),
                   secondLater = logged(start.addSecs(3 * 60), 150, 50);
  struct File {
    const char* name;
    QByteArray bytes;
    QDateTime readOut;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    QStringList parts;
    QStringList clashes;  // "left out/overlapping"
  };
  // In the first case, b covers 08:03 to 09:42 within a's span but shares no bytes, so it is named
  // against a. In the third, b shares a's last 70 samples, but its last stamp, 10:29, lies after
  // its 09:50 read-out and so is dated a week back; the dates disagree. In the fourth, b is named
  // against a and b2 against a2.
  const Case cases[] = {
      {"two loggers read into one folder five minutes apart",
       {{"a", first, start.addSecs(100 * 60)}, {"b", second, start.addSecs(105 * 60)}},
       {"a"},
       {"b/a"}},
      {"one logger read twice, not erased between: they share bytes and join",
       {{"a", first, start.addSecs(100 * 60)}, {"a2", firstLater, start.addSecs(150 * 60)}},
       {"a", "a2"},
       {}},
      {"one logger whose clock was wrong: its stamps date a week back",
       {{"a", first, start.addSecs(100 * 60)}, {"b", logged(start.addSecs(30 * 60), 120, 30), start.addSecs(110 * 60)}},
       {"a"},
       {"b/a"}},
      {"two loggers, each read twice: the first one's history, the second named",
       {{"a", first, start.addSecs(100 * 60)},
        {"b", second, start.addSecs(105 * 60)},
        {"a2", firstLater, start.addSecs(150 * 60)},
        {"b2", secondLater, start.addSecs(155 * 60)}},
       {"a", "a2"},
       {"b/a", "b2/a2"}},
      {"erased, and started again after the last read-out: a gap, not a clash",
       {{"a", first, start.addSecs(100 * 60)}, {"c", logged(at("15.12.2026 09:00"), 20, 50), at("15.12.2026 09:20")}},
       {"a", "c"},
       {}},
  };
  // Files from earlier cases stay in the folder and reused names are overwritten; only the files
  // listed are passed in.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ReadOutFile> files;
    for (const File& file : c.files) {
      test::writeFile(dir.filePath(file.name), file.bytes);
      files.push_back({dir.filePath(file.name), file.readOut});
    }
    const LongView view = joinReadOuts(files);
    EXPECT_TRUE(view.problems.isEmpty());
    QStringList parts, clashes;
    for (const LongViewPart& part : view.parts) parts << QFileInfo(part.path).fileName();
    for (const TimeClash& clash : view.clashes)
      clashes << QFileInfo(clash.path).fileName() + "/" + QFileInfo(clash.with).fileName();
    EXPECT_EQ(parts, c.parts);
    EXPECT_EQ(clashes, c.clashes);
    // On the axis, time never runs backwards.
    RecordingTimes::Cursor cursor(view.times);
    std::optional<WallSeconds> before;
    for (qint64 sample = 0; sample < view.index->sampleCount(); ++sample) {
      const auto time = cursor.timeOf(sample);
      if (!time) continue;
      if (before) {
        ASSERT_LE(*before, *time) << "sample " << sample;
      }
      before = time;
    }
  }
}

TEST(ArchiveTable, RowsSumUpEachFileAndSayWhyOneCannotBeRead) {
  QTemporaryDir dir;
  const QString dated = dir.filePath("2026-12-07_09-40-00.pda"), undated = dir.filePath("Kuehlschrank.pda");
  test::writeFile(dated, logged(at("07.12.2026 08:00"), 100) + ErasedTail);
  test::writeFile(undated, test::bytes({10, 20, 30}));
  const QString unreadable = dir.filePath("2026-12-08_10-00-00.pda");
  ASSERT_TRUE(QDir(dir.path()).mkdir("2026-12-08_10-00-00.pda"));  // a folder by that name
  const Quantity quantity = [] {
    Quantity q;
    q.unit = "cm";
    q.upper = 90;
    return q;
  }();
  EXPECT_EQ(archiveFiles(dir.path()), QStringList{dated} << undated);  // only files, newest first
  // The read-out time comes from the file name. There are 100 one-minute samples from 08:00 to
  // 09:39, values 0 to 99 with mean 49,5. Values 91 to 99 lie above 90: 9 samples, 9 min, one
  // excursion. With no saved record, the note says today's limits apply.
  EXPECT_EQ(archiveCells(archiveRow(dated, quantity), quantity),
            QStringList({"07.12.2026 09:40:00", "07.12.2026 08:00:00", "07.12.2026 09:39:00", "100", "1 min", "0,0 cm",
                         "99,0 cm", "49,5 cm", "", "9 min", "1", "2026-12-07_09-40-00.pda", "", "Grenzen von heute"}));
  // Without a quantity, the raw values 10, 20 and 30 show as integers, and the limit and time
  // cells stay empty.
  EXPECT_EQ(archiveCells(archiveRow(undated, std::nullopt), std::nullopt),
            QStringList({"", "", "", "3", "", "10", "30", "20", "", "", "", "Kuehlschrank.pda", "", ""}));
  const ArchiveRow broken = archiveRow(unreadable, std::nullopt);
  // A folder where a file is expected gives a row whose error fills the last cell.
  EXPECT_EQ(broken.error, "nicht lesbar");
  EXPECT_EQ(archiveCells(broken, std::nullopt).last(), "nicht lesbar");
}

// A read-out is judged by the limits in force when it was read out, which
// its record keeps: limits changed since do not change its row.
TEST(ArchiveTable, AReadOutWithARecordIsJudgedByItsOwnLimits) {
  QTemporaryDir dir;
  const QString path = dir.filePath("2026-12-07_09-40-00.pda");
  const QByteArray content = logged(at("07.12.2026 08:00"), 100) + ErasedTail;  // values 0 .. 99
  test::writeFile(path, content);
  // With value2 127 and the default value1, raw values read directly as centimetres, so limits
  // compare with 0 to 99.
  const auto centimetres = [](const char* unit, double value2, std::optional<double> upper) {
    Quantity q;
    q.unit = QString::fromLatin1(unit);
    q.value2 = value2;
    q.upper = upper;
    return q;
  };
  // Writes a record for the file holding the logger name, port, read-out time and the quantity
  // then in force. A set error means it was not written.
  ASSERT_FALSE(writeArchiveRecord(path, {content.constData(), std::size_t(content.size())},
                                  {"Labor", "/dev/ttyUSB0", at("07.12.2026 09:40"), centimetres("cm", 127, 80)})
                   .error);
  // Today the limit is 90 cm: the record's 80 cm still judges the file, and no note says "von heute".
  const Quantity today = centimetres("cm", 127, 90);
  const QStringList cells = archiveCells(archiveRow(path, today), today);
  EXPECT_EQ(cells[9], "19 min");  // 81 .. 99 above 80, not 9 min above 90
  // The logger name in cell 12 also comes from the record.
  EXPECT_EQ(cells[12], "Labor");
  EXPECT_EQ(cells[13], "");
  // In another unit today: the row keeps its own and says which.
  const Quantity inches = centimetres("in", 50, 30);
  // Today's unit is inches, but the row stays in the record's centimetres and its note says so.
  EXPECT_EQ(archiveCsvCells(archiveRow(path, inches), inches)[13], "in cm");
}

TEST(ArchiveTable, TheCsvHoldsNumbersOnlyWithTheUnitsInItsHeader) {
  QTemporaryDir dir;
  const QString dated = dir.filePath("2026-12-07_09-40-00.pda"), undated = dir.filePath("Kuehlschrank.pda");
  test::writeFile(dated, logged(at("07.12.2026 08:00"), 100) + ErasedTail);
  test::writeFile(undated, test::bytes({10, 20, 30}));
  const auto quantity = [](std::optional<double> upper) {
    Quantity q;
    q.unit = "cm";
    q.upper = upper;
    return q;
  };
  // Units go into the header in parentheses, so the cells can hold bare numbers.
  EXPECT_EQ(
      archiveCsvHeader(quantity(90)),
      QStringList({"Auslesezeit", "Erster Wert", "Letzter Wert", "Werte", "Intervall (s)", "Minimum (cm)",
                   "Maximum (cm)", "Mittel (cm)", "unter Untergrenze (h)", QString::fromUtf8("über Obergrenze (h)"),
                   QString::fromUtf8("Überschreitungen"), "Datei", "Logger", "Hinweis"}));
  EXPECT_EQ(archiveCsvHeader(std::nullopt)[5], "Minimum");  // raw values have no unit

  struct Case {
    const char* what;
    QString path;
    std::optional<Quantity> quantity;
    QStringList shown, csv;
  };
  // CSV cells drop units and give times in hours and the interval in seconds: 9 min is 0,15 h, and
  // 1 min is 60. Without an interval, two samples above 15 show as 2 Werte but leave the hours
  // empty. No sample above 50 is still 0 hours.
  const Case cases[] = {
      {"dated, 9 min above the limit",
       dated,
       quantity(90),
       {"07.12.2026 09:40:00", "07.12.2026 08:00:00", "07.12.2026 09:39:00", "100", "1 min", "0,0 cm", "99,0 cm",
        "49,5 cm", "", "9 min", "1", "2026-12-07_09-40-00.pda", "", "Grenzen von heute"},
       {"07.12.2026 09:40:00", "07.12.2026 08:00:00", "07.12.2026 09:39:00", "100", "60", "0,0", "99,0", "49,5", "",
        "0,15", "1", "2026-12-07_09-40-00.pda", "", "Grenzen von heute"}},
      {"no interval: a time outside cannot be told",
       undated,
       quantity(15),
       {"", "", "", "3", "", "10,0 cm", "30,0 cm", "20,0 cm", "", "2 Werte", "1", "Kuehlschrank.pda", "",
        "Grenzen von heute"},
       {"", "", "", "3", "", "10,0", "30,0", "20,0", "", "", "1", "Kuehlschrank.pda", "", "Grenzen von heute"}},
      {"no interval, never outside: no time at all",
       undated,
       quantity(50),
       {"", "", "", "3", "", "10,0 cm", "30,0 cm", "20,0 cm", "", "0 Werte", "0", "Kuehlschrank.pda", "",
        "Grenzen von heute"},
       {"", "", "", "3", "", "10,0", "30,0", "20,0", "", "0", "0", "Kuehlschrank.pda", "", "Grenzen von heute"}},
      {"raw",
       undated,
       std::nullopt,
       {"", "", "", "3", "", "10", "30", "20", "", "", "", "Kuehlschrank.pda", "", ""},
       {"", "", "", "3", "", "10", "30", "20", "", "", "", "Kuehlschrank.pda", "", ""}},
  };
  for (const Case& c : cases) {
    const ArchiveRow row = archiveRow(c.path, c.quantity);
    EXPECT_EQ(archiveCells(row, c.quantity), c.shown) << c.what;
    EXPECT_EQ(archiveCsvCells(row, c.quantity), c.csv) << c.what;
  }

  // Hours as long as a second needs them, and no more.
  ArchiveRow row;
  // The hours are interval × samples outside / 3600, with trailing zeros dropped: 1 × 1 gives
  // 0,000278, 60 × 5280 gives 88, and 6 × 150 gives 0,25.
  row.path = dated;
  row.samples = 1;
  for (const auto& [interval, outside, hours] : {std::tuple{1, 1, "0,000278"}, {60, 5280, "88"}, {6, 150, "0,25"}}) {
    row.intervalSeconds = interval;
    row.limits.upper = LimitStatistics{outside, 1, std::nullopt};
    EXPECT_EQ(archiveCsvCells(row, quantity(90))[9], hours) << interval << " s × " << outside;
  }

  // Start and lines: byte-order mark, semicolons, CRLF; the name a text cell.
  EXPECT_TRUE(archiveCsvStart(quantity(90))
                  .startsWith("\xEF\xBB\xBF"
                              "Auslesezeit;Erster Wert;"));
  EXPECT_TRUE(archiveCsvStart(quantity(90))
                  .endsWith(";Minimum (cm);Maximum (cm);Mittel (cm);unter Untergrenze (h);"
                            "\xC3\xBC"
                            "ber Obergrenze (h);\xC3\x9C"
                            "berschreitungen;Datei;Logger;Hinweis\r\n"));
  // Cells starting with = or @ get a leading apostrophe, so a spreadsheet keeps them as text.
  // Number cells such as -1,5 are written as they are.
  EXPECT_EQ(archiveCsvLine({"", "", "", "1", "", "-1,5", "-1,5", "-1,5", "", "", "", "=1+1.pda", "@Labor", ""}),
            ";;;1;;-1,5;-1,5;-1,5;;;;'=1+1.pda;'@Labor;\r\n");
}
