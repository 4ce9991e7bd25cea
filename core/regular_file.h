#pragma once
// Only regular files are read or replaced. A device node, a FIFO or a socket
// at a path the program reads or writes (a .pda, velmar.ini, protok.txt, an
// export) is refused: never opened in a way that blocks, never read without
// end, never replaced. Symbolic links are followed to the file they finally
// name. Paths are bytes, as the system has them: a name that is not UTF-8
// is used as given.

#include <QByteArray>
#include <QString>

#include <optional>
#include <stop_token>
#include <string_view>

#include "core/unique_fd.h"

namespace velmar {

// What a path finally names, links followed; a path that names nothing yet
// is where a new file would go.
struct PathTarget {
  QByteArray path;  // the final target, links followed
  bool exists = false;
  std::optional<QString> refused;  // why it must not be read or replaced
};
PathTarget finalTarget(const QByteArray& path);

// A regular file opened for reading.
struct ReadableFile {
  UniqueFd fd;
  qint64 size = 0;
  bool missing = false;  // there is nothing at the path
  std::optional<QString> error;
};
ReadableFile openRegularFile(const QByteArray& path);
// Reads all of it (less if it shrank since it was opened); nothing on
// success, else the reason. A large file is read in pieces, and a stop
// asked for between two of them ends the reading with a reason.
std::optional<QString> readWhole(ReadableFile& file, QByteArray& bytes, const std::stop_token& stop = {});

// Opens a regular file (created if missing, mode 0666 less the umask) for
// appending; a FIFO or a device is refused without blocking. `created` says
// whether this call made it.
struct AppendableFile {
  UniqueFd fd;
  bool created = false;
  std::optional<QString> error;
};
AppendableFile openRegularFileForAppending(const QByteArray& path);

// Appends `record` to a regular file with one write, so that it lands whole
// at the end: a short write is cut back, and a file this call created is
// removed again when its first record fails. `header` goes first when the
// file is new. What failed, if anything.
std::optional<QString> appendWholeRecord(const QByteArray& path, std::string_view record, std::string_view header = {});

// Why a file could not be written at `path` now, if it could not: the
// target is refused, or its folder is missing or not writable. Asked before
// work whose result would otherwise be lost.
std::optional<QString> whyNotWritable(const QByteArray& path);

// Whether two paths name the same file, links followed.
bool sameFile(const QByteArray& a, const QByteArray& b);

QString notARegularFileText();

// The folder part of a path: "." for a bare name.
QByteArray folderOf(const QByteArray& path);

}  // namespace velmar
