#include "core/series_file.h"

#include "core/regular_file.h"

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
  const QByteArray header =
      "Datum und Uhrzeit;Wert" + (quantity ? ';' + quantity->title().toUtf8() : QByteArray()) + "\r\n";
  const QByteArray record = line + "\r\n";
  return appendWholeRecord(path, {record.constData(), std::size_t(record.size())},
                           {header.constData(), std::size_t(header.size())});
}

QString seriesFileName(const QDateTime& start) {
  return QStringLiteral("Messreihe_%1.csv").arg(start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

}  // namespace velmar
