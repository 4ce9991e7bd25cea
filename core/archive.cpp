#include "core/archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include "core/file_copy.h"
#include "core/free_name.h"
#include "core/ini_file.h"
#include "core/name_bytes.h"
#include "core/time_text.h"

namespace velmar {

std::optional<QString> archiveFolder(const IniFile& settings, const QString& workingDirectory) {
  // Only read: the program never adds the key.
  const QString named = settings.readString(ArchiveSection, ArchiveFolderKey, DefaultArchiveFolder);
  if (named.isEmpty()) return std::nullopt;
  return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(named));
}

Archived archiveReadOut(const QString& folder, const QDateTime& capturedAt, const char* data, qint64 size) {
  if (!QDir().mkpath(folder)) return {folder, QStringLiteral("Der Ordner kann nicht angelegt werden")};
  const QString stem = QDir(folder).filePath(fileNameTimeText(capturedAt));
  // The name is claimed before the copy is written, so that two programs
  // archiving in the same second never write to one name.
  const ClaimedName claimed = claimFreeName(bytesOfName(stem + QStringLiteral(".pda")));
  const QString path = nameFromBytes(claimed.path);
  if (claimed.error) return {path, claimed.error};
  const auto error = writeFileAtomically(path, data, size);
  if (error) ::unlink(claimed.path.constData());
  return {path, error};
}

QDateTime readOutTimeOfFile(const QString& path) {
  if (const auto named = timeInFileName(path)) return *named;
  struct stat info {};
  if (::stat(bytesOfName(path).constData(), &info) != 0) return {};
  return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
}

}  // namespace velmar
