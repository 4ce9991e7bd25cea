#include "core/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/file_copy.h"
#include "core/ini_file.h"
#include "core/system_error.h"

namespace velmar {

namespace {
constexpr char NameFormat[] = "yyyy-MM-dd_HH-mm-ss";
}  // namespace

std::optional<QString> archiveFolder(const IniFile& settings, const QString& workingDirectory) {
  // Only read: the program never adds the key.
  const QString named = settings.readString(ArchiveSection, ArchiveFolderKey, DefaultArchiveFolder);
  if (named.isEmpty()) return std::nullopt;
  return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(named));
}

Archived archiveReadOut(const QString& folder, const QDateTime& capturedAt, const char* data, qint64 size) {
  if (!QDir().mkpath(folder)) return {folder, QStringLiteral("Der Ordner kann nicht angelegt werden")};
  const QString stem = QDir(folder).filePath(capturedAt.toString(QLatin1String(NameFormat)));
  // The name is claimed before the copy is written, so that two programs
  // archiving in the same second never write to one name.
  for (int n = 1; n < 1000; ++n) {
    const QString path = n == 1 ? stem + QStringLiteral(".pda") : QStringLiteral("%1_%2.pda").arg(stem).arg(n);
    const QByteArray name = QFile::encodeName(path);
    const int claim = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0) {
      if (errno == EEXIST) continue;
      return {path, systemErrorText(errno)};
    }
    ::close(claim);
    const auto error = writeFileAtomically(path, data, size);
    if (error) ::unlink(name.constData());
    return {path, error};
  }
  return {stem, systemErrorText(EEXIST)};
}

std::optional<QDateTime> readOutTimeFromName(const QString& path) {
  static const QRegularExpression pattern(QStringLiteral("(\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d)"));
  const QRegularExpressionMatch match = pattern.match(QFileInfo(path).fileName());
  if (!match.hasMatch()) return std::nullopt;
  const QDateTime time = QDateTime::fromString(match.captured(1), QLatin1String(NameFormat));
  if (!time.isValid()) return std::nullopt;
  return time;
}

}  // namespace velmar
