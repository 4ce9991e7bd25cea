#include "core/series_file.h"

#include <unistd.h>

#include <cerrno>

#include "core/regular_file.h"
#include "core/system_error.h"

namespace velmar {

QByteArray seriesLine(const QDateTime& time, std::optional<std::uint8_t> value,
                      const std::optional<Quantity>& quantity) {
  QByteArray line = time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toLatin1() + ';';
  if (value) line += QByteArray::number(*value);
  if (quantity) line += ';' + (value ? quantity->number(*value).toUtf8() : QByteArray());
  return line;
}

std::optional<QString> appendSeriesLine(const QByteArray& path, const QByteArray& line,
                                        const std::optional<Quantity>& quantity) {
  AppendableFile file = openRegularFileForAppending(path);
  if (file.error) return file.error;
  QByteArray record;
  if (file.created)
    record = "Datum und Uhrzeit;Wert" + (quantity ? ';' + quantity->title().toUtf8() : QByteArray()) + "\r\n";
  record += line + "\r\n";
  qsizetype written = 0;
  while (written < record.size()) {
    const ssize_t n = ::write(file.fd.get(), record.constData() + written, std::size_t(record.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemErrorText(errno);
    if (n == 0) return QStringLiteral("Schreiben fehlgeschlagen");
    written += n;
  }
  return std::nullopt;
}

QString seriesFileName(const QDateTime& start) {
  return QStringLiteral("Messreihe_%1.csv").arg(start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

}  // namespace velmar
