/*
 * Writes every sample of a flash stream as CSV lines. The lines gather in a buffer that is written
 * out whenever it passes 64 KiB. SampleReader yields the samples, RecordingTimes::Cursor dates
 * them by number, and DateTimeTexts formats the dates. With sources, a forward-only iterator
 * tracks which file each stream offset lies in. The span overload wraps the memory in a read-only
 * QBuffer.
 */
#include "flash/csv_export.h"

#include <QBuffer>

#include "core/table_cells.h"
#include "core/time_text.h"
#include "flash/sample_stream.h"

namespace velmar {

bool writeSamplesCsv(QIODevice& flash, QIODevice& csv, const RecordingTimes& times,
                     const std::optional<Quantity>& quantity, const std::function<bool(qint64, qint64)>& progress,
                     std::span<const CsvSource> sources) {
  QByteArray lines = quantity ? "\xEF\xBB\xBFNr;Offset;Wert;" + csvText(quantity->title()) + ";Zeit;Datum und Uhrzeit"
                              : QByteArray("Nr;Offset;Wert;Zeit;Datum und Uhrzeit");
  lines += sources.empty() ? "\r\n" : ";Datei\r\n";
  auto source = sources.begin();
  const CsvSource* named = nullptr;
  QByteArray sourceName;
  const std::optional<Quantity>* meaning = &quantity;
  const qint64 total = flash.size();
  SampleReader reader(flash);
  DateTimeTexts dateTime;  // a few million of them: the date made once a day
  RecordingTimes::Cursor clock(times);
  qint64 number = 0;
  while (const std::optional<Sample> sample = reader.next()) {
    qint64 offset = sample->offset;
    if (!sources.empty()) {
      while (std::next(source) != sources.end() && std::next(source)->streamOffset <= offset) ++source;
      // The name is escaped only when the source changes, not once per sample.
      if (std::exchange(named, &*source) != &*source) {
        sourceName = csvText(source->name);
        meaning = source->quantity ? &source->quantity : &quantity;
      }
      // For example, streamOffset 1000 with fileOffset 16 turns stream byte 1005 into file byte
      // 21.
      offset += source->fileOffset - source->streamOffset;
    }
    lines +=
        QByteArray::number(++number) + ';' + QByteArray::number(offset) + ';' + QByteArray::number(sample->value) + ';';
    if (quantity) lines += (*meaning)->number(sample->value).toUtf8() + ';';
    if (sample->stamp) lines += sample->stamp->label().toLatin1();
    lines += ';';
    // Samples are numbered from 1, but the cursor counts from 0.
    if (const auto time = clock.timeOf(number - 1)) lines += dateTime.of(*time);
    if (!sources.empty()) lines += ';' + sourceName;
    lines += "\r\n";
    if (lines.size() > (1 << 16)) {  // a large file is streamed, not held whole
      if (csv.write(lines) != lines.size()) return false;
      lines.clear();
      // Progress is reported in stream bytes, matching the total taken from flash.size().
      if (progress && !progress(sample->offset, total)) return false;
    }
  }
  return csv.write(lines) == lines.size();
}

bool writeSamplesCsv(std::span<const std::uint8_t> flash, QIODevice& csv, const RecordingTimes& times,
                     const std::optional<Quantity>& quantity, const std::function<bool(qint64, qint64)>& progress,
                     std::span<const CsvSource> sources) {
  // fromRawData does not copy, so the span must stay valid until the call returns.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(flash.data()), qsizetype(flash.size()));
  QBuffer stream(&bytes);
  stream.open(QIODevice::ReadOnly);
  return writeSamplesCsv(stream, csv, times, quantity, progress, sources);
}

}  // namespace velmar
