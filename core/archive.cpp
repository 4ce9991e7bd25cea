#include "core/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
  // Read by hand: the archive's table reads a thousand names before it
  // shows, and a date parser by format takes tens of microseconds each.
  const QString name = QFileInfo(path).fileName();
  static constexpr std::string_view Shape = "dddd-dd-dd_dd-dd-dd";  // NameFormat's
  for (qsizetype at = 0; at + qsizetype(Shape.size()) <= name.size(); ++at) {
    const auto fits = [&] {
      for (std::size_t i = 0; i < Shape.size(); ++i) {
        const QChar c = name[at + qsizetype(i)];
        if (Shape[i] == 'd' ? !(c >= u'0' && c <= u'9') : c != QChar::fromLatin1(Shape[i])) return false;
      }
      return true;
    };
    if (!fits()) continue;
    const auto number = [&](qsizetype from, qsizetype digits) {
      int value = 0;
      for (qsizetype i = 0; i < digits; ++i) value = value * 10 + (name[at + from + i].unicode() - u'0');
      return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time);
  }
  return std::nullopt;
}

}  // namespace velmar
