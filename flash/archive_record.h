#pragma once
// Each archived read-out has a record beside it ("2026-12-15_13-05-06.pda"
// → "2026-12-15_13-05-06.json"): which logger it came from and over which
// port, when it was read out, its byte count and SHA-256, the quantity and
// limits in force then, and the program that wrote it. Each record also
// names the entry before it in the folder (the newest earlier read-out with
// a record) with the SHA-256 of that record's bytes, so the entries form a
// chain: a file changed, a record changed, an entry taken out of the middle
// all show. The newest record has nothing after it to vouch for it.
//
// The record's bytes are written once, in a fixed key order and layout, and
// its SHA-256 is that of the file's bytes as they lie on disk; nothing is
// ever serialized again to compare.
//
// The order of the archive is the time in the names, then the names, as the
// archive's table sorts them: a read-out named earlier than the newest
// entry (the PC's clock set back) sits out of its turn and shows as a break.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "core/quantity.h"

namespace velmar {

// The entry before this one: its read-out's name and its record's SHA-256.
struct PreviousEntry {
  QString file;             // "2026-12-14_08-00-00.pda"
  QByteArray recordSha256;  // hex, lower case
  bool operator==(const PreviousEntry&) const = default;
};

struct ArchiveRecord {
  QString file{};  // the read-out's name, without its folder
  qint64 bytes = 0;
  QByteArray sha256{};  // of the read-out, hex, lower case
  QDateTime readOut{};  // with its offset from UTC
  QString logger{};
  QString port{};
  std::optional<Quantity> quantity{};       // in force at the read-out; nothing: raw values
  QString version{};                        // of the program that wrote it
  std::optional<PreviousEntry> previous{};  // nothing: the first entry of its folder
};

// "…/2026-12-15_13-05-06.json" for "…/2026-12-15_13-05-06.pda".
QString recordPathOf(const QString& readOutPath);

// The record's bytes, as written and hashed: UTF-8, two-space indent, the
// keys in a fixed order, a line end at the end.
QByteArray archiveRecordJson(const ArchiveRecord& record);
// The record the bytes hold, or why they hold none.
struct ParsedRecord {
  std::optional<ArchiveRecord> record;
  QString error;
};
ParsedRecord parseArchiveRecord(const QByteArray& json);

// The record beside a read-out, as a later reader wants it.
struct ReadRecord {
  std::optional<ArchiveRecord> record;  // nothing: missing or not readable
  QByteArray sha256;                    // of the record file's bytes, hex; empty when it could not be read
  bool missing = false;                 // no record beside the file
  QString error;                        // why it could not be read or parsed
};
ReadRecord readArchiveRecord(const QString& readOutPath);

// The quantity a read-out is judged by: the one its record keeps (nothing
// there: raw values), else, for a file without a record, today's.
struct QuantityInForce {
  std::optional<Quantity> quantity{};
  bool today = false;  // no record keeps it: today's is used, and the user is told
  bool operator==(const QuantityInForce&) const = default;
};
QuantityInForce quantityInForce(const QString& readOutPath, const std::optional<Quantity>& today);

// What the record says beyond the bytes themselves; each member has a
// default, so that a caller names only what it gives.
struct RecordSubject {
  QString logger{};
  QString port{};
  QDateTime readOut{};
  std::optional<Quantity> quantity{};
  QString version = QStringLiteral(VELMAR_VERSION);
};
struct WrittenRecord {
  QString path;                  // the record written, or the one that failed
  std::optional<QString> error;  // why it could not be written
};
// Writes the record of the archive copy just written at `readOutPath` from
// `bytes` (its content, so it is not read back), linked to the newest earlier
// entry of its folder, through the checked writer.
WrittenRecord writeArchiveRecord(const QString& readOutPath, std::span<const char> bytes, const RecordSubject& subject);

// One fault verify finds, and the line it prints.
struct ArchiveProblem {
  enum class Kind {
    FileChanged,    // size or SHA-256 differ from the record
    FileMissing,    // a record without its read-out
    RecordMissing,  // the next entry names the file, but its record is gone
    RecordChanged,  // not parsable, names another file, or the next entry holds another SHA-256 of it
    ChainBroken,    // the entry named as the one before is not the one before
    WithoutRecord,  // an older file, or one from elsewhere: outside the chain
    Unreadable,     // a read-out or record that cannot be read at all
  } kind;
  QString path;  // the read-out it is about
  QString text;  // "2026-12-15_13-05-06.pda: Datei geändert (SHA-256 weicht ab)"
};
// Checks the read-outs `files` (paths in `folder`; none: every entry of the
// folder) against their records, and their links in the chain. Only the
// read-outs asked about are read; the records of the whole folder are, to
// walk the chain. In archive order, oldest first. Ends early, incomplete,
// once `stop` is asked for.
std::vector<ArchiveProblem> verifyArchive(const QString& folder, const QStringList& files = {},
                                          const std::stop_token& stop = {});

}  // namespace velmar
