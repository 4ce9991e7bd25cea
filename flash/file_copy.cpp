/*
 * Writes a whole target through QSaveFile: the content goes to a temporary file and replaces the
 * target only on commit. Failures come back as text. copyFileAtomically streams the source in 1
 * MiB chunks through writeAtomically.
 */
#include "flash/file_copy.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velmar {

std::optional<QString> writeAtomically(const QString& target, const std::function<bool(QIODevice&)>& produce) {
  // QSaveFile would only report the final rename failing; say what is really wrong.
  if (QFileInfo(target).isDir()) return QStringLiteral("Das Ziel ist ein Verzeichnis");
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  if (!produce(file)) {
    const QString reason = file.errorString();
    // The reason is read before cancelWriting, so the real cause is kept.
    file.cancelWriting();
    return reason.isEmpty() ? QStringLiteral("Schreiben fehlgeschlagen") : reason;
  }
  if (file.commit()) return std::nullopt;
  return file.errorString();
}

std::optional<QString> writeFileAtomically(const QString& target, const char* data, qint64 size) {
  return writeAtomically(target, [&](QIODevice& out) { return out.write(data, size) == size; });
}

std::optional<QString> copyFileAtomically(const QString& source, const QString& target) {
  if (QFileInfo(source).isDir()) return QStringLiteral("Die Quelle ist ein Verzeichnis");
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return in.errorString();
  std::optional<QString> readError;
  auto error = writeAtomically(target, [&](QIODevice& out) {
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    qint64 count;
    while ((count = in.read(chunk.data(), chunk.size())) > 0)
      if (out.write(chunk.constData(), count) != count) return false;
    // A read error is noted apart from a write failure, and returning false discards the temporary
    // file.
    if (count < 0) readError = in.errorString();
    return count == 0;
  });
  // A read failure is reported in preference to the commit's message.
  return readError ? readError : error;
}

}  // namespace velmar
