#include "flash/csv_export.h"

#include "flash/sample_stream.h"

namespace velmar {

bool writeSamplesCsv(QIODevice& flash, QIODevice& csv) {
  QByteArray lines = "Nr;Offset;Wert;Zeit\r\n";
  SampleReader reader(flash);
  qint64 number = 0;
  while (const std::optional<Sample> sample = reader.next()) {
    lines += QByteArray::number(++number) + ';' + QByteArray::number(sample->offset) + ';' +
             QByteArray::number(sample->value) + ';';
    if (sample->stamp) lines += sample->stamp->label().toLatin1();
    lines += "\r\n";
    if (lines.size() > (1 << 16)) {  // a large file is streamed, not held whole
      if (csv.write(lines) != lines.size()) return false;
      lines.clear();
    }
  }
  return csv.write(lines) == lines.size();
}

}  // namespace velmar
