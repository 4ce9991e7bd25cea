#pragma once
// Every file the program writes goes through here, and every step is
// checked to the end: the bytes go to a temporary file beside the target,
// which is written unbuffered (so a full disk shows at the write that hits
// it), synced, closed and renamed over the target; then the directory is
// synced so the rename lasts. A failure at any step before the rename
// removes the temporary file, so the target is either complete and new or
// untouched and old.

#include <QIODevice>
#include <QString>

#include <functional>
#include <optional>

namespace velmar {

// Each returns nothing on success, else the reason in words. Links are
// followed to the file they finally name; a target that is there and is not
// a regular file (a device, a FIFO, a socket, a folder) is refused and left
// as it is. A target as bytes is used as given, in any encoding.
// `produce` writes the content and says whether all of it was written.
std::optional<QString> writeAtomically(const QString& target, const std::function<bool(QIODevice&)>& produce);
std::optional<QString> writeAtomically(const QByteArray& target, const std::function<bool(QIODevice&)>& produce);
std::optional<QString> writeFileAtomically(const QString& target, const char* data, qint64 size);
std::optional<QString> writeFileAtomically(const QByteArray& target, const char* data, qint64 size);

// Which file a copy failed on, the source or the target, and why. The
// source must be a regular file.
struct FileError {
  QString path;
  QString reason;
};
// `progress`, if given, hears the bytes copied so far after every megabyte;
// when it returns false the copy stops, and the target stays as it was.
std::optional<FileError> copyFileAtomically(const QString& source, const QString& target,
                                            const std::function<bool(qint64 done, qint64 total)>& progress = {});

}  // namespace velmar
