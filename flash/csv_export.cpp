#include "flash/csv_export.h"

#include "flash/sample_stream.h"

namespace velmar {

bool writeSamplesCsv(QIODevice& flash, QIODevice& csv, const RecordingTimes& times) {
  QByteArray lines = "Nr;Offset;Wert;Zeit;Datum und Uhrzeit\r\n";
  SampleReader reader(flash);
  qint64 number = 0;
  while (const std::optional<Sample> sample = reader.next()) {
    lines += QByteArray::number(++number) + ';' + QByteArray::number(sample->offset) + ';' +
             QByteArray::number(sample->value) + ';';
    if (sample->stamp) lines += sample->stamp->label().toLatin1();
    lines += ';';
    if (const auto time = times.timeOf(number - 1)) lines += fullDateTimeText(*time).toLatin1();
    lines += "\r\n";
    if (lines.size() > (1 << 16)) {  // a large file is streamed, not held whole
      if (csv.write(lines) != lines.size()) return false;
      lines.clear();
    }
  }
  return csv.write(lines) == lines.size();
}

}  // namespace velmar
