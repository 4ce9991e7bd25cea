#include "core/archive.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/file_copy.h"
#include "core/ini_file.h"

namespace velmar {

namespace {
constexpr char NameFormat[] = "yyyy-MM-dd_HH-mm-ss";
}  // namespace

std::optional<QString> archiveFolder(const QString& settingsPath, const QString& workingDirectory) {
  // Only read: the program never adds the key.
  const IniFile settings(settingsPath);
  const QString named = settings.readString(ArchiveSection, ArchiveFolderKey, DefaultArchiveFolder);
  if (named.isEmpty()) return std::nullopt;
  return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(named));
}

Archived archiveReadOut(const QString& folder, const QDateTime& capturedAt, const char* data, qint64 size) {
  const QString stem = QDir(folder).filePath(capturedAt.toString(QLatin1String(NameFormat)));
  QString path = stem + QStringLiteral(".pda");
  for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
    path = QStringLiteral("%1_%2.pda").arg(stem).arg(n);
  if (!QDir().mkpath(folder)) return {folder, QStringLiteral("Der Ordner kann nicht angelegt werden")};
  return {path, writeFileAtomically(path, data, size)};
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
