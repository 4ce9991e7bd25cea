// The series file: its time form, its header, and which file a series of a
// quantity goes to, and how a running series keeps its file through write errors.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/series_file.h"
#include "tests/test_support.h"

using namespace velmar;
using test::readFile;
using test::writeFile;

TEST(SeriesFile, MillisecondsOnlyUnderASecondAndTheByteOrderMarkOnlyWithAUnit) {
  const QDateTime at(QDate(2026, 12, 15), QTime(13, 5, 6, 500));
  Quantity celsius;
  celsius.name = QStringLiteral("Temperatur");
  celsius.unit = QStringLiteral("°C");
  // Without the millisecond flag the time shows whole seconds; with it, a comma and three digits
  // follow. With no quantity the raw value is the only value column.
  EXPECT_EQ(seriesLine(at, 42, std::nullopt), "15.12.2026 13:05:06;42");
  EXPECT_EQ(seriesLine(at, 42, std::nullopt, true), "15.12.2026 13:05:06,500;42");
  // With a quantity but no raw value, both the raw cell and the scaled cell stay empty, which
  // leaves two trailing semicolons.
  EXPECT_EQ(seriesLine(at, std::nullopt, celsius, true), "15.12.2026 13:05:06,500;;");

  QTemporaryDir dir;
  const QByteArray raw = QFile::encodeName(dir.filePath("raw.csv")), scaled = QFile::encodeName(dir.filePath("c.csv"));
  // A false result means the line was written, as the file contents checked below confirm. Each
  // file gets its header before its first line only.
  ASSERT_FALSE(appendSeriesLine(raw, "l1", std::nullopt));
  ASSERT_FALSE(appendSeriesLine(scaled, "l1", celsius));
  ASSERT_FALSE(appendSeriesLine(scaled, "l2", celsius));
  // A raw series has a two-column header and no byte-order mark; every line ends in CR LF.
  EXPECT_EQ(readFile(QFile::decodeName(raw)), "Datum und Uhrzeit;Wert\r\nl1\r\n");
  writeFile(dir.filePath("touched.csv"), "");  // made empty beforehand: it gets its header all the same
  // An existing but empty file is treated like a new one: the header is still written before the
  // first line.
  ASSERT_FALSE(appendSeriesLine(QFile::encodeName(dir.filePath("touched.csv")), "l1", std::nullopt));
  EXPECT_EQ(readFile(dir.filePath("touched.csv")), "Datum und Uhrzeit;Wert\r\nl1\r\n");
  // With a unit, the file opens with the UTF-8 byte-order mark, and the third column is titled
  // from the quantity's name and unit. The header appears once, before l1 only.
  EXPECT_EQ(readFile(QFile::decodeName(scaled)),
            "\xEF\xBB\xBF"
            "Datum und Uhrzeit;Wert;Temperatur [°C]\r\nl1\r\nl2\r\n");
}

TEST(SeriesFile, ASeriesOfAnotherQuantityGoesToAFileOfItsOwn) {
  QTemporaryDir dir;
  Quantity celsius;
  celsius.unit = QStringLiteral("°C");
  const auto path = [&](const char* name) { return QFile::encodeName(dir.filePath(name)); };
  writeFile(dir.filePath("raw.csv"), "Datum und Uhrzeit;Wert\r\n15.12.2026 13:05:06;42\r\n");
  // This header carries the scaled column that an unnamed quantity with unit °C produces, but it
  // lacks the byte-order mark.
  writeFile(dir.filePath("old.csv"), "Datum und Uhrzeit;Wert;Wert [°C]\r\n");  // before the byte-order mark
  writeFile(dir.filePath("empty.csv"), "");
  struct Case {
    const char* what;
    const char* file;
    std::optional<Quantity> quantity;
    const char* goesTo;
  };
  // seriesPathFor compares the file's header with the quantity. A match appends to the same file;
  // a different quantity moves to a _2 name. An empty or absent file accepts any quantity.
  const Case cases[] = {
      {"the same quantity: appended", "raw.csv", std::nullopt, "raw.csv"},
      {"another quantity: a file of its own", "raw.csv", celsius, "raw_2.csv"},
      {"the same, written before the byte-order mark", "old.csv", celsius, "old.csv"},
      {"an empty file", "empty.csv", celsius, "empty.csv"},
      {"a new file", "new.csv", celsius, "new.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The "old.csv" case shows a header without the byte-order mark still matches the same
    // quantity.
    EXPECT_EQ(seriesPathFor(path(c.file), c.quantity), path(c.goesTo));
  }
  // The next free one, or one of the same quantity from an earlier run.
  writeFile(dir.filePath("raw_2.csv"), "Datum und Uhrzeit;Wert\r\n");
  // raw_2.csv now holds a raw header, which belongs to another quantity, so it is passed over and
  // raw_3 is chosen. The following check shows that choosing a path leaves raw.csv unchanged.
  EXPECT_EQ(seriesPathFor(path("raw.csv"), celsius), path("raw_3.csv"));
  EXPECT_EQ(readFile(dir.filePath("raw.csv")), "Datum und Uhrzeit;Wert\r\n15.12.2026 13:05:06;42\r\n");
}

TEST(SeriesFileWriter, KeepsTryingAfterAWriteErrorAndCountsTheLinesLost) {
  // A directory where the file should be makes every write fail, for root
  // too; taking it away lets the file be written again.
  QTemporaryDir dir;
  const QString path = dir.filePath("reihe.csv");
  // The writer is built for a raw series (no quantity), so the file header below has two columns.
  SeriesFileWriter writer(QFile::encodeName(path), std::nullopt);
  const QDateTime at(QDate(2026, 12, 15), QTime(14, 5, 0));
  using Change = SeriesFileWriter::Change;
  struct Step {
    const char* what;
    bool blocked;
    Change change;
    const char* state;  // what the front ends show afterwards
    const char* file;   // what the file holds then; nullptr: not looked at
  };
  const Step steps[] = {
      {"written", false, Change::None, "", "Datum und Uhrzeit;Wert\r\n15.12.2026 14:05:00;0\r\n"},
      {"the first failure", true, Change::Failed, "Schreibfehler seit 14:05:01 (", nullptr},
      {"failing on", true, Change::None, "Schreibfehler seit 14:05:01 (", nullptr},
      {"failing on", true, Change::None, "Schreibfehler seit 14:05:01 (", nullptr},
      {"written again, as a new file with its header", false, Change::Recovered,
       "wieder geschrieben seit 14:05:04; 3 Zeilen fehlen", "Datum und Uhrzeit;Wert\r\n15.12.2026 14:05:04;4\r\n"},
      {"and on", false, Change::None, "wieder geschrieben seit 14:05:04; 3 Zeilen fehlen",
       "Datum und Uhrzeit;Wert\r\n15.12.2026 14:05:04;4\r\n15.12.2026 14:05:05;5\r\n"},
      {"failing once more", true, Change::Failed, "Schreibfehler seit 14:05:06 (", nullptr},
      {"back: only this run's line is counted", false, Change::Recovered,
       "wieder geschrieben seit 14:05:07; 1 Zeile fehlt", "Datum und Uhrzeit;Wert\r\n15.12.2026 14:05:07;7\r\n"},
  };
  // One counter serves both as the seconds offset and as the raw value, so the line written at
  // 14:05:04 holds 4.
  int second = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.blocked) {
      // The file is removed first because mkpath cannot turn an existing file into a folder; the
      // folder then makes every append fail.
      QFile::remove(path);
      QDir().mkpath(path);
    } else {
      // rmdir removes only an empty folder, so on an unblocked step that follows a written file it
      // does nothing.
      QDir().rmdir(path);
    }
    const QDateTime now = at.addSecs(second);
    // Change reports transitions only: Failed on the first failing append, Recovered on the first
    // success after a failure, and None otherwise.
    EXPECT_EQ(writer.append(seriesLine(now, std::uint8_t(second), std::nullopt), now), step.change);
    const QString state = QString::fromUtf8(step.state);
    // Only the prefix is compared, because after a failure the text continues with a reason in
    // brackets.
    EXPECT_EQ(writer.stateText().left(state.size()), state) << writer.stateText().toStdString();
    EXPECT_EQ(writer.failing(), step.blocked);
    if (step.blocked) {
      EXPECT_TRUE(writer.stateText().endsWith(QString::fromUtf8("), wird weiter versucht")));
    }
    if (step.file) {
      // After recovery the file holds just the header and the new line, because blocking removed
      // the earlier file; the writer starts it afresh.
      EXPECT_EQ(readFile(path), step.file);
    }
    ++second;
  }
  // Three lines were lost in the first outage and one in the second. The state text counts only
  // the latest outage, while missingTotal sums both.
  EXPECT_EQ(writer.missingTotal(), 4);
}
