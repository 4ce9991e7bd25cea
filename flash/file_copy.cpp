#include "flash/file_copy.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velmar {

namespace {
std::optional<QString> commit(QSaveFile& file) {
  if (file.commit()) return std::nullopt;
  return file.errorString();
}

std::optional<QString> refuseDirectory(const QString& target) {
  // QSaveFile would report the rename failing; say what is really wrong.
  if (QFileInfo(target).isDir()) return QStringLiteral("Das Ziel ist ein Verzeichnis");
  return std::nullopt;
}
}  // namespace

std::optional<QString> writeFileAtomically(const QString& target, const char* data, qint64 size) {
  if (auto error = refuseDirectory(target)) return error;
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  if (file.write(data, size) != size) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return reason;
  }
  return commit(file);
}

std::optional<QString> copyFileAtomically(const QString& source, const QString& target) {
  if (auto error = refuseDirectory(target)) return error;
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return in.errorString();
  if (QFileInfo(source).isDir()) return QStringLiteral("Die Quelle ist ein Verzeichnis");
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly)) return out.errorString();
  QByteArray chunk(1 << 20, Qt::Uninitialized);
  qint64 count;
  while ((count = in.read(chunk.data(), chunk.size())) > 0) {
    if (out.write(chunk.constData(), count) != count) {
      const QString reason = out.errorString();
      out.cancelWriting();
      return reason;
    }
  }
  if (count < 0) {
    out.cancelWriting();
    return in.errorString();
  }
  return commit(out);
}

}  // namespace velmar
