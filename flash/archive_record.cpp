/*
 * Writes, reads and checks the JSON records kept beside archived read-outs. writeArchiveRecord
 * hashes the given read-out bytes and uses entriesOf to find the newest earlier entry with a
 * record. It links to that entry through the hash of its record file's bytes, then lays the record
 * out in archiveRecordJson's fixed form. parseArchiveRecord reads such bytes back through
 * FieldReader, which keeps only the first complaint. verifyArchive lists the folder's entries in
 * archive order, reads the record of each entry that has one, hashes only the read-outs asked
 * about, then walks the chain; it emits problems per entry in that order, followed by asked paths
 * the folder does not list.
 */
#include "flash/archive_record.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>
#include <variant>

#include "core/file_copy.h"
#include "core/name_bytes.h"
#include "core/regular_file.h"
#include "core/system_error.h"
#include "core/time_text.h"

namespace velmar {

namespace {

// readSmallFile refuses anything larger before reading it, so a stray big .json costs no memory.
constexpr qint64 MaxRecordBytes = 1 << 20;  // ours are under a kilobyte; a larger file is none of them

QByteArray sha256Hex(QByteArrayView bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Lower-case hex only, as toHex writes it; the same hash in upper case is refused.
bool isSha256Hex(const QString& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                          [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// The name without ".pda" (any case) or ".json": what a read-out and its record share.
QString stemOf(const QString& name) {
  // Only the read-out suffix ignores case: "X.PDA" gives "X", while "X.JSON" stays whole.
  if (name.endsWith(QLatin1String(".pda"), Qt::CaseInsensitive)) return name.chopped(4);
  if (name.endsWith(QLatin1String(".json"))) return name.chopped(5);
  return name;
}

QByteArray jsonString(const QString& text) {
  QByteArray quoted = "\"";
  for (const char c : text.toUtf8()) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          quoted += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        else
          quoted += c;
    }
  }
  return quoted + '"';
}

// The shortest form that reads back as the same double: 0.1, not 0.10000000000000001.
QByteArray jsonNumber(double value) { return QByteArray::number(value, 'g', QLocale::FloatingPointShortest); }

QByteArray jsonNumberOrNull(const std::optional<double>& value) { return value ? jsonNumber(*value) : "null"; }

using Fields = std::vector<std::pair<const char*, QByteArray>>;

// Each field goes on its own line at the indent plus two spaces, with a comma after all but the
// last. A nested object given "  " puts its fields at four spaces and its closing brace at two.
QByteArray jsonObject(const Fields& fields, const QByteArray& indent) {
  QByteArray text = "{\n";
  for (std::size_t i = 0; i < fields.size(); ++i)
    text += indent + "  \"" + fields[i].first + "\": " + fields[i].second + (i + 1 < fields.size() ? ",\n" : "\n");
  return text + indent + '}';
}

// "2026-12-15T13:05:06+01:00": the wall time of the name, and which offset it had.
QString readOutText(const QDateTime& time) { return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate); }

// Reads a record's fields; the first that is missing or wrong is why the
// record is refused.
class FieldReader {
 public:
  // Holds a reference to the caller's message, so it must not outlive it; every read of one record
  // writes into that same text.
  explicit FieldReader(QString& why) : why_(why) {}
  // On a wrong type it complains and still returns the value's text, empty here, so reading goes
  // on and the first complaint stays the reason.
  QString text(const QJsonObject& in, const char* key) {
    const QJsonValue value = in.value(QLatin1String(key));
    if (!value.isString()) complain(key, "ist kein Text");
    return value.toString();
  }
  // A null passes only where nullable is set. A missing key, a null elsewhere, or any non-number
  // complains and gives nothing.
  std::optional<double> number(const QJsonObject& in, const char* key, bool nullable = false) {
    const QJsonValue value = in.value(QLatin1String(key));
    if (nullable && value.isNull()) return std::nullopt;
    if (value.isDouble()) return value.toDouble();
    complain(key, "ist keine Zahl");
    return std::nullopt;
  }
  QByteArray hash(const QJsonObject& in, const char* key) {
    const QString value = text(in, key);
    if (isSha256Hex(value)) return value.toLatin1();
    complain(key, "ist kein SHA-256 in Hex");
    return {};
  }
  // Only the first complaint is kept, so the reason names the earliest bad field in reading order.
  void complain(const char* key, const char* what) {
    if (why_.isEmpty()) why_ = QStringLiteral("\"%1\" %2").arg(QLatin1String(key), QString::fromUtf8(what));
  }

 private:
  QString& why_;
};

// Turns the JSON numbers into the texts the settings check parses. Seventeen significant digits
// make each double read back exactly, and a null limit becomes empty text.
std::optional<Quantity> quantityOf(const QJsonObject& in, FieldReader& read, QString& why) {
  // Through the settings' own check, so that a record holds no scale the program could not draw.
  std::map<QString, QString> texts{{QStringLiteral("name"), read.text(in, "name")},
                                   {QStringLiteral("einheit"), read.text(in, "einheit")}};
  for (const char* key : {"roh1", "wert1", "roh2", "wert2", "nachkomma", "untergrenze", "obergrenze"}) {
    // Only the two limit keys start with u or o, and only they may be null.
    const bool limit = key[0] == 'u' || key[0] == 'o';
    const std::optional<double> value = read.number(in, key, limit);
    texts[QLatin1String(key)] = value ? QString::number(*value, 'g', 17) : QString();
  }
  // why is the same text the reader fills, so any earlier complaint about this record, not only
  // about these fields, stops here.
  if (!why.isEmpty()) return std::nullopt;
  auto quantity = quantityFromTexts(texts);
  if (const auto* error = std::get_if<QuantityError>(&quantity)) {
    why = QStringLiteral("\"messgroesse\": %1").arg(error->text);
    return std::nullopt;
  }
  return std::get<Quantity>(std::move(quantity));
}

// A read-out and its record as the folder holds them; either may be missing.
struct Entry {
  QString stem;
  QString readOutName;  // as it lies, or the stem and ".pda" when it is missing
  std::optional<QDateTime> time;
  bool hasReadOut = false;
  bool hasRecord = false;
};

// Every entry of `folder`, oldest first. A ".json" counts only beside a
// read-out or under an archive name: other files of that kind are not ours.
std::vector<Entry> entriesOf(const QString& folder) {
  std::vector<Entry> entries;
  QHash<QString, std::size_t> byStem;
  // Finds or adds the entry of a stem. The returned reference is used at once, before the next
  // call can grow the vector and move it.
  const auto entry = [&](const QString& stem) -> Entry& {
    const auto found = byStem.constFind(stem);
    if (found != byStem.cend()) return entries[*found];
    byStem.insert(stem, entries.size());
    return entries.emplace_back(
        Entry{.stem = stem, .readOutName = stem + QStringLiteral(".pda"), .time = timeInFileName(stem)});
  };
  for (const QString& name : filesIn(folder, ".pda")) {
    Entry& readOut = entry(stemOf(name));
    readOut.readOutName = name;
    readOut.hasReadOut = true;
  }
  for (const QString& name : filesIn(folder, ".json")) {
    const QString stem = stemOf(name);
    // A .json counts only with a lower-case suffix and a stem that already has a read-out or
    // carries a time in its name.
    if (!name.endsWith(QLatin1String(".json")) || (!byStem.contains(stem) && !timeInFileName(stem))) continue;
    entry(stem).hasRecord = true;
  }
  // Entries without a time come first. Timed ones follow in time order, and equal or missing times
  // fall back to the stem.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.time && b.time && *a.time != *b.time) return *a.time < *b.time;
    if (a.time.has_value() != b.time.has_value()) return !a.time.has_value();
    return a.stem < b.stem;  // "…_06" before "…_06_2"
  });
  return entries;
}

struct FileBytes {
  QByteArray bytes;
  bool missing = false;
  std::optional<QString> error;
};

// An open failure passes on the missing flag and the error; otherwise the size is checked before
// any byte is read.
FileBytes readSmallFile(const QString& path) {
  ReadableFile file = openRegularFile(bytesOfName(path));
  if (file.error) return {{}, file.missing, file.error};
  if (file.size > MaxRecordBytes)
    return {{}, false, QStringLiteral("größer als jeder Eintrag (%1 Bytes)").arg(file.size)};
  FileBytes read;
  read.error = readWhole(file, read.bytes);
  return read;
}

struct Digest {
  qint64 size = 0;
  QByteArray sha256;
  bool missing = false;
  std::optional<QString> error;
};

// Read in pieces, so that a file of any size takes the memory of one.
Digest digestOf(const QString& path, QByteArray& buffer, const std::stop_token& stop) {
  // The buffer is shared across calls, and its size sets how much one read takes.
  Digest digest;
  ReadableFile file = openRegularFile(bytesOfName(path));
  if (file.error) {
    digest.missing = file.missing;
    digest.error = file.error;
    return digest;
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (;;) {
    // Stop is checked before every read, so a cancel takes effect within one buffer's worth.
    if (stop.stop_requested()) {
      digest.error = QStringLiteral("abgebrochen");
      return digest;
    }
    const ssize_t n = ::read(file.fd.get(), buffer.data(), std::size_t(buffer.size()));
    // A read interrupted by a signal is retried, not reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      digest.error = systemErrorText(errno);
      return digest;
    }
    if (n == 0) break;
    hash.addData(QByteArrayView(buffer.constData(), n));
    digest.size += n;
  }
  digest.sha256 = hash.result().toHex();
  return digest;
}

}  // namespace

// Chops the suffix from the whole path, so the folder stays: "a/x.PDA" gives "a/x.json", while
// "a/x.bin" gives "a/x.bin.json".
QString recordPathOf(const QString& readOutPath) {
  const QString name = QFileInfo(readOutPath).fileName();
  const QString stem = name.endsWith(QLatin1String(".pda"), Qt::CaseInsensitive) ? readOutPath.chopped(4) : readOutPath;
  return stem + QStringLiteral(".json");
}

// Built by hand with the keys in this order, so that the bytes, and with them their SHA-256,
// depend on the record's values alone.
QByteArray archiveRecordJson(const ArchiveRecord& record) {
  QByteArray quantity = "null";
  if (const auto& q = record.quantity)
    quantity = jsonObject({{"name", jsonString(q->name)},
                           {"einheit", jsonString(q->unit)},
                           {"roh1", jsonNumber(q->raw1)},
                           {"wert1", jsonNumber(q->value1)},
                           {"roh2", jsonNumber(q->raw2)},
                           {"wert2", jsonNumber(q->value2)},
                           {"nachkomma", QByteArray::number(q->decimals)},
                           {"untergrenze", jsonNumberOrNull(q->lower)},
                           {"obergrenze", jsonNumberOrNull(q->upper)}},
                          "  ");
  // vorher holds the previous read-out's name and the hash of its record file's bytes.
  QByteArray previous = "null";
  if (const auto& p = record.previous)
    previous = jsonObject(
        {{"datei", jsonString(p->file)}, {"eintrag_sha256", jsonString(QString::fromLatin1(p->recordSha256))}}, "  ");
  return jsonObject({{"datei", jsonString(record.file)},
                     {"bytes", QByteArray::number(record.bytes)},
                     {"sha256", jsonString(QString::fromLatin1(record.sha256))},
                     {"ausgelesen", jsonString(readOutText(record.readOut))},
                     {"logger", jsonString(record.logger)},
                     {"anschluss", jsonString(record.port)},
                     {"messgroesse", quantity},
                     {"version", jsonString(record.version)},
                     {"vorher", previous}},
                    "") +
         '\n';
}

ParsedRecord parseArchiveRecord(const QByteArray& json) {
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError)
    return {std::nullopt,
            QStringLiteral("kein JSON (%1 bei Byte %2)").arg(parseError.errorString()).arg(parseError.offset)};
  if (!document.isObject()) return {std::nullopt, QStringLiteral("kein JSON-Objekt")};
  const QJsonObject object = document.object();
  QString why;
  FieldReader read(why);
  ArchiveRecord record;
  record.file = read.text(object, "datei");
  const QJsonValue bytes = object.value(QLatin1String("bytes"));
  // toInteger gives the fallback -1 for a number without an exact integer value, so 1.5 and any
  // negative count are refused alike.
  record.bytes = bytes.isDouble() ? bytes.toInteger(-1) : -1;
  if (record.bytes < 0) read.complain("bytes", "ist keine Anzahl");
  record.sha256 = read.hash(object, "sha256");
  const QString readOut = read.text(object, "ausgelesen");
  record.readOut = QDateTime::fromString(readOut, Qt::ISODate);
  // Only non-empty text that does not parse complains here; a non-string has already complained in
  // text.
  if (!readOut.isEmpty() && !record.readOut.isValid()) read.complain("ausgelesen", "ist keine Zeit");
  record.logger = read.text(object, "logger");
  record.port = read.text(object, "anschluss");
  record.version = read.text(object, "version");
  // A missing key reads as undefined, not null, so messgroesse and vorher must be present even
  // when they hold null.
  if (const QJsonValue quantity = object.value(QLatin1String("messgroesse")); quantity.isObject())
    record.quantity = quantityOf(quantity.toObject(), read, why);
  else if (!quantity.isNull())
    read.complain("messgroesse", "ist weder ein Objekt noch null");
  if (const QJsonValue previous = object.value(QLatin1String("vorher")); previous.isObject())
    record.previous =
        PreviousEntry{read.text(previous.toObject(), "datei"), read.hash(previous.toObject(), "eintrag_sha256")};
  else if (!previous.isNull())
    read.complain("vorher", "ist weder ein Objekt noch null");
  // Any complaint refuses the whole record, and the partly filled one is dropped.
  if (!why.isEmpty()) return {std::nullopt, why};
  return {std::move(record), {}};
}

// sha256 is set only when the file's bytes were read, so an empty one means the record file itself
// failed. A parse failure keeps both its hash and its error.
ReadRecord readArchiveRecord(const QString& readOutPath) {
  ReadRecord read;
  const FileBytes file = readSmallFile(recordPathOf(readOutPath));
  read.missing = file.missing;
  if (file.error) {
    read.error = *file.error;
    return read;
  }
  read.sha256 = sha256Hex(file.bytes);
  ParsedRecord parsed = parseArchiveRecord(file.bytes);
  read.record = std::move(parsed.record);
  read.error = parsed.error;
  return read;
}

QuantityInForce quantityInForce(const QString& readOutPath, const std::optional<Quantity>& today) {
  // A parsed record decides even when it keeps no quantity, which means raw values. Only a missing
  // or unparsable record falls back to today's.
  if (const ReadRecord read = readArchiveRecord(readOutPath); read.record) return {read.record->quantity, false};
  return {today, true};
}

WrittenRecord writeArchiveRecord(const QString& readOutPath, std::span<const char> bytes,
                                 const RecordSubject& subject) {
  const QString path = recordPathOf(readOutPath);
  const QFileInfo readOut(readOutPath);
  ArchiveRecord record{.file = readOut.fileName(),
                       .bytes = qint64(bytes.size()),
                       .sha256 = sha256Hex(QByteArrayView(bytes.data(), qsizetype(bytes.size()))),
                       .readOut = subject.readOut,
                       .logger = subject.logger,
                       .port = subject.port,
                       .quantity = subject.quantity,
                       .version = subject.version};
  // The newest entry before this one that has a record: the one it follows.
  const QString folder = readOut.absolutePath();
  const QString stem = stemOf(readOut.fileName());
  const std::vector<Entry> entries = entriesOf(folder);
  // When the stem is not found, self is the end, and the backward search then covers every entry.
  const auto self = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.stem == stem; });
  // A reverse iterator made from self starts at the entry just before it, so the search runs from
  // the newest older entry back to the oldest.
  const auto before =
      std::find_if(std::make_reverse_iterator(self), entries.rend(), [](const Entry& e) { return e.hasRecord; });
  if (before != entries.rend()) {
    const QString previousPath = QDir(folder).filePath(before->stem + QStringLiteral(".json"));
    const FileBytes previous = readSmallFile(previousPath);
    // An unreadable predecessor stops the write, so no record goes out with a link that could not
    // be hashed.
    if (previous.error)
      return {
          path,
          QStringLiteral("Der Eintrag davor, %1, ist nicht lesbar: %2").arg(shownName(previousPath), *previous.error)};
    // The link names the predecessor's read-out as it lies, or stem.pda when that file is gone,
    // together with the hash of its record file's current bytes.
    record.previous = PreviousEntry{before->readOutName, sha256Hex(previous.bytes)};
  }
  const QByteArray json = archiveRecordJson(record);
  return {path, writeFileAtomically(path, json.constData(), json.size())};
}

std::vector<ArchiveProblem> verifyArchive(const QString& folder, const QStringList& files,
                                          const std::stop_token& stop) {
  const QDir dir(folder);
  std::vector<Entry> entries = entriesOf(folder);
  QHash<QString, std::size_t> byStem;
  for (std::size_t i = 0; i < entries.size(); ++i) byStem.insert(entries[i].stem, i);

  // Problems by the entry they are about, so that they come out in archive order.
  std::vector<std::vector<ArchiveProblem>> found(entries.size());
  std::vector<ArchiveProblem> unknown;  // asked about, and neither file nor record is there
  const auto problem = [&](std::size_t at, ArchiveProblem::Kind kind, const QString& what) {
    const Entry& entry = entries[at];
    found[at].push_back(
        {kind, dir.filePath(entry.readOutName), QStringLiteral("%1: %2").arg(shownName(entry.readOutName), what)});
  };

  // With no files given, every entry counts as asked.
  std::vector<bool> asked(entries.size(), files.isEmpty());
  for (const QString& file : files) {
    const QString name = QFileInfo(file).fileName();
    // Matched by the stem of the name alone; the given path's folder plays no part.
    if (const auto at = byStem.constFind(stemOf(name)); at != byStem.cend()) {
      asked[*at] = true;
      continue;
    }
    // Not a read-out the folder lists: a file of another name, something that is no file, or nothing.
    const PathTarget target = finalTarget(bytesOfName(file));
    if (!target.exists)
      unknown.push_back(
          {ArchiveProblem::Kind::FileMissing, file, QStringLiteral("%1: Datei fehlt").arg(shownName(name))});
    else if (target.refused)
      unknown.push_back(
          {ArchiveProblem::Kind::Unreadable, file, QStringLiteral("%1: %2").arg(shownName(name), *target.refused)});
    else
      unknown.push_back(
          {ArchiveProblem::Kind::WithoutRecord, file, QStringLiteral("%1: ohne Eintrag").arg(shownName(name))});
  }

  // Each entry against its own record.
  std::vector<ReadRecord> records(entries.size());
  std::vector<bool> recordFlagged(entries.size(), false);
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A stop returns nothing at all, not the problems found so far.
    if (stop.stop_requested()) return {};
    const Entry& entry = entries[i];
    if (!entry.hasRecord) continue;
    ReadRecord& read = records[i] = readArchiveRecord(dir.filePath(entry.readOutName));
    const QString recordName = shownName(entry.stem + QStringLiteral(".json"));
    if (!entry.hasReadOut)
      problem(i, ArchiveProblem::Kind::FileMissing,
              QStringLiteral("Datei fehlt (ihr Eintrag %1 ist noch da)").arg(recordName));
    // An empty hash means the record file could not be read, so nothing more is checked against
    // it.
    if (read.sha256.isEmpty()) {
      problem(i, ArchiveProblem::Kind::Unreadable,
              QStringLiteral("Eintrag %1 nicht lesbar: %2").arg(recordName, read.error));
      recordFlagged[i] = true;
      continue;
    }
    if (!read.record) {
      problem(i, ArchiveProblem::Kind::RecordChanged,
              QStringLiteral("Eintrag geändert (kein gültiger Eintrag: %1)").arg(read.error));
      recordFlagged[i] = true;
    } else if (stemOf(read.record->file) != entry.stem) {
      problem(i, ArchiveProblem::Kind::RecordChanged,
              QStringLiteral("Eintrag geändert (er nennt die Datei %1)").arg(shownName(read.record->file)));
      recordFlagged[i] = true;
    }
    // Content is hashed only for asked entries whose read-out exists and whose record parsed and
    // was not flagged.
    if (!entry.hasReadOut || !asked[i] || !read.record || recordFlagged[i]) continue;  // nothing to hold it against
    const Digest digest = digestOf(dir.filePath(entry.readOutName), buffer, stop);
    if (stop.stop_requested()) return {};
    // An open that finds the listed read-out gone reports it as missing. Size is compared before
    // the hash, so a length change names both counts.
    if (digest.error)
      problem(i, digest.missing ? ArchiveProblem::Kind::FileMissing : ArchiveProblem::Kind::Unreadable,
              digest.missing ? QStringLiteral("Datei fehlt") : QStringLiteral("nicht lesbar: %1").arg(*digest.error));
    else if (digest.size != read.record->bytes)
      problem(i, ArchiveProblem::Kind::FileChanged,
              QStringLiteral("Datei geändert (%1 statt %2 Bytes)").arg(digest.size).arg(read.record->bytes));
    else if (digest.sha256 != read.record->sha256)
      problem(i, ArchiveProblem::Kind::FileChanged, QStringLiteral("Datei geändert (SHA-256 weicht vom Eintrag ab)"));
  }

  // The chain: each record names the one before it, and holds its SHA-256.
  std::vector<std::optional<QString>> namedBy(entries.size());  // a read-out without record that a later entry names
  std::optional<std::size_t> before;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].hasRecord) continue;
    // before moves to every entry with a record, flagged or not, so a flagged record still holds
    // its place and the next record is checked against it.
    const std::optional<std::size_t> previousEntry = std::exchange(before, i);
    if (!records[i].record || recordFlagged[i]) continue;  // what it says of its links is not its own
    const QString name = shownName(entries[i].readOutName);
    const QString inArchive = previousEntry ? shownName(entries[*previousEntry].readOutName) : QStringLiteral("keiner");
    const std::optional<PreviousEntry>& named = records[i].record->previous;
    // Only an entry with no earlier record may name no predecessor.
    if (!named) {
      if (previousEntry)
        problem(i, ArchiveProblem::Kind::ChainBroken,
                QStringLiteral("Kette unterbrochen (der Eintrag nennt keinen Vorgänger, im Archiv davor: %1)")
                    .arg(inArchive));
      continue;
    }
    const QString namedStem = stemOf(named->file);
    // The expected link: what remains is to compare the hash it holds with the previous record
    // file's bytes.
    if (previousEntry && namedStem == entries[*previousEntry].stem) {
      const ReadRecord& previous = records[*previousEntry];
      // Skipped when that file could not be read or is already flagged. The problem is charged to
      // the previous entry, whose record is the one that differs.
      if (!previous.sha256.isEmpty() && previous.sha256 != named->recordSha256 && !recordFlagged[*previousEntry]) {
        problem(*previousEntry, ArchiveProblem::Kind::RecordChanged,
                QStringLiteral("Eintrag geändert (die Prüfsumme in %1 passt nicht)")
                    .arg(shownName(entries[i].stem + QStringLiteral(".json"))));
        recordFlagged[*previousEntry] = true;
      }
      continue;
    }
    // A named read-out that lies here without a record is reported once, at that read-out, as
    // RecordMissing, instead of as a break here.
    const auto at = byStem.constFind(namedStem);
    if (at != byStem.cend() && entries[*at].hasReadOut && !entries[*at].hasRecord) {
      namedBy[*at] = name;  // its record was taken away: told there
      continue;
    }
    // The message tells apart a named predecessor that is absent from the folder and one that is
    // present but is not the entry before.
    problem(i, ArchiveProblem::Kind::ChainBroken,
            at == byStem.cend()
                ? QStringLiteral("Kette unterbrochen (Vorgänger laut Eintrag: %1, fehlt; im Archiv davor: %2)")
                      .arg(shownName(named->file), inArchive)
                : QStringLiteral("Kette unterbrochen (Vorgänger laut Eintrag: %1, im Archiv davor: %2)")
                      .arg(shownName(named->file), inArchive));
  }
  // Each entry without a record gets one problem: RecordMissing if a later record named it, else
  // WithoutRecord.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].hasRecord) continue;
    if (namedBy[i])
      problem(i, ArchiveProblem::Kind::RecordMissing,
              QStringLiteral("Eintrag fehlt (%1 nennt die Datei als Vorgänger)").arg(*namedBy[i]));
    else
      problem(i, ArchiveProblem::Kind::WithoutRecord, QStringLiteral("ohne Eintrag"));
  }

  // Only problems of asked entries are kept, so a chain fault charged to an unasked predecessor is
  // dropped. Asked paths the folder does not list come last.
  std::vector<ArchiveProblem> problems;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (asked[i]) problems.insert(problems.end(), found[i].begin(), found[i].end());
  problems.insert(problems.end(), unknown.begin(), unknown.end());
  return problems;
}

}  // namespace velmar
