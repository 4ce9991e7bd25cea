#include "flash/csv_export.h"

#include "flash/sample_stream.h"

namespace velmar {

namespace {

// "15.12.2026 13:05:06", made a few million times: the date is formatted
// once a day, the time of day by hand.
class DateTimeText {
 public:
  const QByteArray& of(WallSeconds seconds) {
    const WallSeconds day = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    if (day != day_ || text_.isEmpty()) {
      day_ = day;
      text_ = fullDateTimeText(day * 86400).toLatin1();  // "dd.MM.yyyy 00:00:00"
    }
    const int inDay = int(seconds - day * 86400);
    char* clock = text_.data() + text_.size() - 8;
    const int parts[] = {inDay / 3600, inDay / 60 % 60, inDay % 60};
    for (int i = 0; i < 3; ++i) {
      clock[3 * i] = char('0' + parts[i] / 10);
      clock[3 * i + 1] = char('0' + parts[i] % 10);
    }
    return text_;
  }

 private:
  WallSeconds day_ = 0;
  QByteArray text_;
};

}  // namespace

QByteArray csvField(const QString& text) {
  QByteArray field = text.toUtf8();
  if (!field.contains(';') && !field.contains('"') && !field.contains('\n') && !field.contains('\r')) return field;
  return '"' + field.replace('"', "\"\"") + '"';
}

bool writeSamplesCsv(QIODevice& flash, QIODevice& csv, const RecordingTimes& times,
                     const std::optional<Quantity>& quantity, const std::function<bool(qint64, qint64)>& progress,
                     std::span<const CsvSource> sources) {
  QByteArray lines = quantity ? "\xEF\xBB\xBFNr;Offset;Wert;" + quantity->title().toUtf8() + ";Zeit;Datum und Uhrzeit"
                              : QByteArray("Nr;Offset;Wert;Zeit;Datum und Uhrzeit");
  lines += sources.empty() ? "\r\n" : ";Datei\r\n";
  auto source = sources.begin();
  const CsvSource* named = nullptr;
  QByteArray sourceName;
  const qint64 total = flash.size();
  SampleReader reader(flash);
  DateTimeText dateTime;
  RecordingTimes::Cursor clock(times);
  qint64 number = 0;
  while (const std::optional<Sample> sample = reader.next()) {
    qint64 offset = sample->offset;
    if (!sources.empty()) {
      while (std::next(source) != sources.end() && std::next(source)->streamOffset <= offset) ++source;
      if (std::exchange(named, &*source) != &*source) sourceName = csvField(source->name);
      offset += source->fileOffset - source->streamOffset;
    }
    lines +=
        QByteArray::number(++number) + ';' + QByteArray::number(offset) + ';' + QByteArray::number(sample->value) + ';';
    if (quantity) lines += quantity->number(sample->value).toUtf8() + ';';
    if (sample->stamp) lines += sample->stamp->label().toLatin1();
    lines += ';';
    if (const auto time = clock.timeOf(number - 1)) lines += dateTime.of(*time);
    if (!sources.empty()) lines += ';' + sourceName;
    lines += "\r\n";
    if (lines.size() > (1 << 16)) {  // a large file is streamed, not held whole
      if (csv.write(lines) != lines.size()) return false;
      lines.clear();
      if (progress && !progress(sample->offset, total)) return false;
    }
  }
  return csv.write(lines) == lines.size();
}

}  // namespace velmar
