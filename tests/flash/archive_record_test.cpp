// The record beside each archived read-out: its bytes as written, what it
// reads back as, the chain it forms, and what verify finds when a file, a
// record or an entry has been changed, removed or never had a record.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <functional>
#include <string>
#include <tuple>

#include "core/time_text.h"
#include "flash/archive_record.h"
#include "flash/read_out_store.h"
#include "tests/test_support.h"

using namespace velmar;
using namespace velmar::test;

namespace {

// Lower-case hex, the form records store; the "BA78" case below shows an upper-case hash is
// refused.
QByteArray sha256(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// 13:05:06 at one hour east of UTC, wherever the test runs.
const QDateTime ReadOutTime(QDate(2026, 12, 15), QTime(13, 5, 6), QTimeZone(3600));

// A rising scale with a lower limit only. Tests add an upper limit or change decimals where they
// need one, and nachkomma stays at its default, written as 1.
Quantity fridge() {
  Quantity quantity;
  quantity.name = QStringLiteral("Temperatur");
  quantity.unit = QStringLiteral("°C");
  quantity.raw1 = 0;
  quantity.value1 = -40;
  quantity.raw2 = 127;
  quantity.value2 = 87.5;
  quantity.lower = 2;
  return quantity;
}

// A folder of four archived read-outs, each with its record, chained.
class ArchiveChain : public ::testing::Test {
 protected:
  // Writes the four read-outs oldest first, so each record links to the one written just before.
  // Each content is its stem plus a fixed suffix: 19 + 22 = 41 bytes, the count the size-change
  // message quotes.
  void SetUp() override {
    for (const char* stem : Stems) {
      const QByteArray bytes = QByteArray(stem) + " bytes of the read-out";
      writeFile(pda(stem), bytes);
      Quantity quantity = fridge();
      quantity.upper = 8;
      const WrittenRecord written = writeArchiveRecord(pda(stem), bytes,
                                                       {.logger = QStringLiteral("Kühlraum"),
                                                        .port = QStringLiteral("/dev/ttyUSB0"),
                                                        .readOut = *timeInFileName(QString::fromLatin1(stem)),
                                                        .quantity = quantity});
      // A failed ASSERT in SetUp ends SetUp, and the test body is skipped.
      ASSERT_FALSE(written.error) << written.error->toStdString();
    }
  }
  QString pda(const char* stem) const { return dir.filePath(QLatin1String(stem) + QStringLiteral(".pda")); }
  QString json(const char* stem) const { return dir.filePath(QLatin1String(stem) + QStringLiteral(".json")); }
  // One problem a line, as verify prints them.
  std::string lines(const QStringList& files = {}) const {
    QStringList texts;
    // Problems arrive in verify's own order, so the joined text also checks that order.
    for (const ArchiveProblem& problem : verifyArchive(dir.path(), files)) texts << problem.text;
    return texts.join('\n').toStdString();
  }

  // Stems are dated a day apart in ascending order, so archive order and write order agree.
  static constexpr const char* Stems[] = {"2026-12-01_08-00-00", "2026-12-02_08-00-00", "2026-12-03_08-00-00",
                                          "2026-12-04_08-00-00"};
  QTemporaryDir dir;
};

}  // namespace

TEST(ArchiveRecord, IsWrittenInAFixedFormAndLinksToTheEntryBeforeIt) {
  QTemporaryDir dir;
  const QString first = dir.filePath("2026-12-15_13-05-06.pda");
  writeFile(first, "abc");
  Quantity quantity = fridge();
  quantity.name = QStringLiteral("Temperatur \"innen\"");  // quoted as JSON wants it
  // The version is given explicitly so the expected text is fixed. The name contains quotes to
  // show they are escaped as JSON.
  const WrittenRecord written = writeArchiveRecord(first, QByteArray("abc"),
                                                   {.logger = QStringLiteral("Kühlschrank 3"),
                                                    .port = QStringLiteral("/dev/ttyUSB0"),
                                                    .readOut = ReadOutTime,
                                                    .quantity = quantity,
                                                    .version = QStringLiteral("1.2.3")});
  ASSERT_FALSE(written.error);
  // The record sits beside the read-out with the same stem and a .json extension.
  EXPECT_EQ(written.path, dir.filePath("2026-12-15_13-05-06.json"));
  const QByteArray firstRecord = readFile(written.path);
  // Fields come in a fixed order with a two-space indent and a trailing newline. The absent upper
  // limit is written as null, and the first record's "vorher" is null.
  EXPECT_EQ(firstRecord, QByteArray(R"({
  "datei": "2026-12-15_13-05-06.pda",
  "bytes": 3,
  "sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
  "ausgelesen": "2026-12-15T13:05:06+01:00",
  "logger": "Kühlschrank 3",
  "anschluss": "/dev/ttyUSB0",
  "messgroesse": {
    "name": "Temperatur \"innen\"",
    "einheit": "°C",
    "roh1": 0,
    "wert1": -40,
    "roh2": 127,
    "wert2": 87.5,
    "nachkomma": 1,
    "untergrenze": 2,
    "obergrenze": null
  },
  "version": "1.2.3",
  "vorher": null
}
)"));

  // Without a quantity, and after the first: it names that one and its record's hash.
  const QString second = dir.filePath("2026-12-16_08-14-00_2.pda");
  // An empty read-out still gets a record: zero bytes, with the hash of no data.
  writeFile(second, "");
  ASSERT_FALSE(writeArchiveRecord(second, QByteArray(),
                                  {.logger = QStringLiteral("Kühlschrank 3"),
                                   .port = QStringLiteral("COM2"),
                                   .readOut = ReadOutTime.addSecs(68934),
                                   .version = QStringLiteral("1.2.3")})
                   .error);
  // The link names the previous file and the SHA-256 of the previous record's own bytes, not of
  // its read-out, so editing a record breaks the link held by the record after it.
  EXPECT_EQ(readFile(dir.filePath("2026-12-16_08-14-00_2.json")), QByteArray(R"({
  "datei": "2026-12-16_08-14-00_2.pda",
  "bytes": 0,
  "sha256": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
  "ausgelesen": "2026-12-16T08:14:00+01:00",
  "logger": "Kühlschrank 3",
  "anschluss": "COM2",
  "messgroesse": null,
  "version": "1.2.3",
  "vorher": {
    "datei": "2026-12-15_13-05-06.pda",
    "eintrag_sha256": ")" + sha256(firstRecord) + R"("
  }
}
)"));
}

TEST(ArchiveRecord, ReadsBackWhatWasWrittenForLaterReaders) {
  QTemporaryDir dir;
  const QString path = dir.filePath("2026-12-15_13-05-06.pda");
  writeFile(path, "abc");
  Quantity quantity = fridge();
  quantity.decimals = 2;
  quantity.upper = 8.25;
  ASSERT_FALSE(writeArchiveRecord(path, QByteArray("abc"),
                                  {.logger = QStringLiteral("Kühlschrank 3"),
                                   .port = QStringLiteral("/dev/ttyUSB0"),
                                   .readOut = ReadOutTime,
                                   .quantity = quantity})
                   .error);
  // Takes the read-out's path and reads the record beside it. read.sha256 is the hash of the
  // record file itself, as the next check shows.
  const ReadRecord read = readArchiveRecord(path);
  ASSERT_TRUE(read.record) << read.error.toStdString();
  EXPECT_EQ(read.sha256, sha256(readFile(dir.filePath("2026-12-15_13-05-06.json"))));
  const ArchiveRecord& record = *read.record;
  EXPECT_EQ(record.file, "2026-12-15_13-05-06.pda");
  EXPECT_EQ(record.bytes, 3);
  EXPECT_EQ(record.readOut, ReadOutTime);
  // The stored offset is kept rather than converted to local time, so the time compares equal in
  // any zone.
  EXPECT_EQ(record.readOut.offsetFromUtc(), 3600);
  EXPECT_EQ(record.logger, "Kühlschrank 3");
  EXPECT_EQ(record.port, "/dev/ttyUSB0");
  // With no version given, the build's version is recorded.
  EXPECT_EQ(record.version, VELMAR_VERSION);
  EXPECT_FALSE(record.previous);
  ASSERT_TRUE(record.quantity);
  const Quantity& q = *record.quantity;
  EXPECT_EQ(
      std::tuple(q.name, q.unit, q.raw1, q.value1, q.raw2, q.value2, q.decimals, q.lower, q.upper),
      std::tuple(quantity.name, quantity.unit, 0.0, -40.0, 127.0, 87.5, 2, std::optional(2.0), std::optional(8.25)));

  // Having no record is reported as missing, not as an error.
  const ReadRecord none = readArchiveRecord(dir.filePath("anderswo.pda"));
  EXPECT_TRUE(none.missing);
  EXPECT_FALSE(none.record);
}

TEST(ArchiveRecord, RefusesARecordThatCannotBeOne) {
  QTemporaryDir dir;
  const QString path = dir.filePath("2026-12-15_13-05-06.pda");
  writeFile(path, "abc");
  Quantity quantity = fridge();
  quantity.upper = 8;
  // Logger and port are left unset; the "no logger" case below shows the key is still written.
  ASSERT_FALSE(writeArchiveRecord(path, QByteArray("abc"), {.readOut = ReadOutTime, .quantity = quantity}).error);
  const QByteArray good = readFile(dir.filePath("2026-12-15_13-05-06.json"));
  // Parses bytes in memory, so each damaged variant below needs no file.
  ASSERT_TRUE(parseArchiveRecord(good).record) << parseArchiveRecord(good).error.toStdString();
  const struct {
    const char* what;
    QByteArray from, to;
    const char* reason;  // part of the error
  } cases[] = {
      {"cut short", "}\n", "", "kein JSON"},
      {"a hash that is not one", "\"sha256\": \"ba78", "\"sha256\": \"BA78", "\"sha256\""},
      {"a byte count that is no count", "\"bytes\": 3", "\"bytes\": -3", "\"bytes\""},
      {"a time that is none", "2026-12-15T13", "2026-13-15T13", "\"ausgelesen\""},
      {"a scale that cannot work", "\"roh2\": 127", "\"roh2\": 0", "roh1 und roh2"},
      {"a limit that is text", "\"obergrenze\": 8", "\"obergrenze\": \"8\"", "\"obergrenze\""},
      {"no logger", "\"logger\"", "\"loggr\"", "\"logger\""},
  };
  // Each case replaces every occurrence of one substring. "}\n" occurs only at the very end,
  // because the inner object closes with "},", so the cut removes just the final brace.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray bad = good;
    ASSERT_TRUE(bad.contains(c.from));
    bad.replace(c.from, c.to);
    const ParsedRecord parsed = parseArchiveRecord(bad);
    EXPECT_FALSE(parsed.record);
    EXPECT_TRUE(parsed.error.contains(QString::fromUtf8(c.reason))) << parsed.error.toStdString();
  }
}

TEST_F(ArchiveChain, VerifyNamesEachFaultOnceInArchiveOrder) {
  // edit asserts the text is present, so a case that fails to apply its damage cannot pass as a
  // clean archive.
  const auto edit = [](const QString& path, const QByteArray& from, const QByteArray& to) {
    QByteArray bytes = readFile(path);
    ASSERT_TRUE(bytes.contains(from));
    writeFile(path, bytes.replace(from, to));
  };
  const char* b = Stems[1];
  const struct Case {
    const char* what;
    std::function<void()> damage;
    QStringList expected;
  } cases[] = {
      {"whole", [] {}, {}},
      {"one byte of a read-out changed",
       [&] { edit(pda(b), "bytes", "bytez"); },
       {"2026-12-02_08-00-00.pda: Datei geändert (SHA-256 weicht vom Eintrag ab)"}},
      {"a byte added",
       [&] { writeFile(pda(b), readFile(pda(b)) + "!"); },
       {"2026-12-02_08-00-00.pda: Datei geändert (42 statt 41 Bytes)"}},
      {"a read-out removed",
       [&] { QFile::remove(pda(b)); },
       {"2026-12-02_08-00-00.pda: Datei fehlt (ihr Eintrag 2026-12-02_08-00-00.json ist noch da)"}},
      {"a record edited",
       [&] { edit(json(b), "\"obergrenze\": 8", "\"obergrenze\": 12"); },
       {"2026-12-02_08-00-00.pda: Eintrag geändert (die Prüfsumme in 2026-12-03_08-00-00.json passt nicht)"}},
      {"a record no longer one",
       [&] { edit(json(b), "\"bytes\"", "\"Bytes\""); },
       {"2026-12-02_08-00-00.pda: Eintrag geändert (kein gültiger Eintrag: \"bytes\" ist keine Anzahl)"}},
      {"a record removed",
       [&] { QFile::remove(json(b)); },
       {"2026-12-02_08-00-00.pda: Eintrag fehlt (2026-12-03_08-00-00.pda nennt die Datei als Vorgänger)"}},
      {"an entry removed from the middle",
       [&] {
         // Removing both the read-out and its record leaves no per-file fault. Only the next
         // entry's broken link is reported, naming the file that now comes before it in the
         // archive.
         QFile::remove(pda(b));
         QFile::remove(json(b));
       },
       {"2026-12-03_08-00-00.pda: Kette unterbrochen (Vorgänger laut Eintrag: 2026-12-02_08-00-00.pda, fehlt; im "
        "Archiv davor: 2026-12-01_08-00-00.pda)"}},
      {"another entry's record in its place",
       [&] {
         // The copied record is valid and its link hash may match, but it names another file; that
         // mismatch is the fault reported.
         QFile::remove(json(b));
         QFile::copy(json(Stems[0]), json(b));
       },
       {"2026-12-02_08-00-00.pda: Eintrag geändert (er nennt die Datei 2026-12-01_08-00-00.pda)"}},
      {"files without a record, older and from elsewhere",
       [&] {
         // Files without records are listed with the undated name before the dated one, so archive
         // order is not plain name order.
         writeFile(dir.filePath("2026-11-30_08-00-00.pda"), "older");
         writeFile(dir.filePath("geladen.pda"), "from elsewhere");
       },
       {"geladen.pda: ohne Eintrag", "2026-11-30_08-00-00.pda: ohne Eintrag"}},
  };
  // A pristine copy is taken once, and every case restores from it, so damage from one case never
  // carries into the next.
  const QTemporaryDir pristine;
  for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(dir.filePath(name), QDir(pristine.path()).filePath(name)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the folder first, because QFile::copy does not overwrite, and a file a case added
    // must not survive.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
    for (const QString& name : QDir(pristine.path()).entryList(QDir::Files))
      QFile::copy(QDir(pristine.path()).filePath(name), dir.filePath(name));
    c.damage();
    // An empty expected list joins to an empty string, the same as no problems.
    EXPECT_EQ(lines(), c.expected.join('\n').toStdString());
  }
}

TEST_F(ArchiveChain, VerifyOfSomeFilesTellsOnlyTheirFaults) {
  writeFile(pda(Stems[1]), "changed");
  // Deleting the newest record removes no one's predecessor, so it shows up only as a file without
  // a record.
  QFile::remove(json(Stems[3]));  // the newest: nothing names it, so it is just without a record
  // The changed second read-out is not reported when only its neighbours are checked, even though
  // the third names it as predecessor.
  EXPECT_EQ(lines({pda(Stems[0]), pda(Stems[2])}), "");
  // Output follows archive order, not argument order; "changed" is 7 bytes against the recorded
  // 41.
  EXPECT_EQ(lines({pda(Stems[3]), pda(Stems[1])}),
            "2026-12-02_08-00-00.pda: Datei geändert (7 statt 41 Bytes)\n"
            "2026-12-04_08-00-00.pda: ohne Eintrag");
  writeFile(dir.filePath("export.csv"), "a file of another kind");
  // A named path that does not exist is reported as missing without a record hint, and a file of
  // another kind is reported as lacking a record.
  EXPECT_EQ(lines({dir.filePath("nirgends.pda"), dir.filePath("export.csv")}),
            "nirgends.pda: Datei fehlt\nexport.csv: ohne Eintrag");
}

TEST(ReadOutStore, ArchivesEachReadOutWithItsRecordAndTellsWhenTheRecordFails) {
  QTemporaryDir dir;
  const QString archive = dir.filePath("Archiv");
  // The content is built from raw byte values, so the record's hash is checked against data not
  // taken from any file.
  const QByteArray content = bytes({0xE2, 0xC9, 0x80, 40, 41});
  const std::span<const std::uint8_t> data = span(content);
  const ReadOutTargets targets{.workingDirectory = dir.path(),
                               .archiveFolder = archive,
                               .quantity = fridge(),
                               .loggerName = QStringLiteral("Kühlraum"),
                               .port = QStringLiteral("/dev/ttyUSB1")};
  // Stores the read-out into the working folder and the archive, writing its record there too.
  const StoredReadOut stored = storeReadOut(data, targets, ReadOutTime);
  ASSERT_TRUE(stored.failures.empty()) << stored.failures.front().reason.toStdString();
  ASSERT_TRUE(stored.archivedAs);
  const ReadRecord read = readArchiveRecord(*stored.archivedAs);
  ASSERT_TRUE(read.record) << read.error.toStdString();
  EXPECT_EQ(read.record->logger, "Kühlraum");
  EXPECT_EQ(read.record->port, "/dev/ttyUSB1");
  EXPECT_EQ(read.record->readOut, ReadOutTime);
  EXPECT_EQ(read.record->sha256, sha256(content));
  EXPECT_EQ(read.record->quantity->unit, "°C");
  // The fresh archive with its single record verifies without problems.
  EXPECT_TRUE(verifyArchive(archive).empty());

  // The next read-out in the same second: its record's place is taken by a folder.
  ASSERT_TRUE(QDir(archive).mkdir("2026-12-15_13-05-06_2.json"));
  const StoredReadOut blocked = storeReadOut(data, targets, ReadOutTime);
  EXPECT_TRUE(blocked.workingFileWritten);
  ASSERT_TRUE(blocked.archivedAs);
  EXPECT_EQ(*blocked.archivedAs, QDir(archive).filePath("2026-12-15_13-05-06_2.pda"));
  EXPECT_EQ(readFile(*blocked.archivedAs), content);
  // The read-out is still archived; exactly one failure, of kind ArchiveRecord, is reported, and
  // the blocking folder is left untouched.
  ASSERT_EQ(blocked.failures.size(), 1u);
  EXPECT_EQ(blocked.failures[0].of, StoreFailure::Of::ArchiveRecord);
  EXPECT_EQ(blocked.failures[0].path, QDir(archive).filePath("2026-12-15_13-05-06_2.json"));
  EXPECT_TRUE(blocked.failures[0].reason.contains("ohne Eintrag")) << blocked.failures[0].reason.toStdString();
  EXPECT_TRUE(QFileInfo(QDir(archive).filePath("2026-12-15_13-05-06_2.json")).isDir());
}
