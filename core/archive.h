#pragma once
// Every read-out is kept: besides Flash.tmp, which the next read-out
// replaces, it is written to an archive folder under the PC's local time of
// the capture, "2026-12-15_13-05-06.pda" ("_2", "_3", … when that name is
// taken). The name also dates the file wherever it is copied, since a copy
// need not keep the file's modification time.

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmar {

inline constexpr char ArchiveSection[] = "Archiv";
inline constexpr char ArchiveFolderKey[] = "ordner";
inline constexpr char DefaultArchiveFolder[] = "Archiv";

class IniFile;

// The archive folder velmar.ini names under [Archiv] ordner= (relative to
// the working directory, or absolute), else "Archiv" in the working
// directory; nothing when the key is there and empty: archiving is off.
std::optional<QString> archiveFolder(const IniFile& settings, const QString& workingDirectory);

struct Archived {
  QString path;                  // the file written, or the one that failed
  std::optional<QString> error;  // why it could not be written
};
// Writes the read-out into `folder` (made if missing) through the checked writer.
Archived archiveReadOut(const QString& folder, const QDateTime& capturedAt, const char* data, qint64 size);

// The time a read-out file is dated by: the time in its name (a copy keeps
// its name, not always its modification time), else its modification time.
QDateTime readOutTimeOfFile(const QString& path);

}  // namespace velmar
