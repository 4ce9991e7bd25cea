/*
 * Builds the lines of a measurement series, chooses its file, and appends to it. seriesHeader is
 * the key: seriesPathFor keeps a series in a file that starts with the same header, and
 * sameSeriesColumns asks whether a new quantity may go on in it. SeriesFileWriter sends each line
 * through appendSeriesLine to appendWholeRecord, and counts the lines lost while writing fails.
 */
#include "core/series_file.h"

#include <unistd.h>

#include "core/free_name.h"
#include "core/regular_file.h"
#include "core/table_cells.h"
#include "core/time_text.h"

namespace velmar {

namespace {
// The UTF-8 byte-order mark, three bytes. Only the header with a unit column starts with it.
constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";

QByteArray seriesHeader(const std::optional<Quantity>& quantity) {
  if (!quantity) return "Datum und Uhrzeit;Wert\r\n";
  // The title goes through csvText, so a title beginning with = still stays text in a spreadsheet.
  return ByteOrderMark + ("Datum und Uhrzeit;Wert;" + csvText(quantity->title())) + "\r\n";
}
}  // namespace

QByteArray seriesLine(const QDateTime& time, std::optional<std::uint8_t> value, const std::optional<Quantity>& quantity,
                      bool withMilliseconds) {
  QByteArray line = (withMilliseconds ? dateTimeTextWithMilliseconds(time) : dateTimeText(time)).toLatin1() + ';';
  // For a gap the value stays empty, giving "15.12.2026 13:05:06;", and with a quantity a second
  // empty cell follows.
  if (value) line += QByteArray::number(*value);
  if (quantity) line += ';' + (value ? quantity->number(*value).toUtf8() : QByteArray());
  return line;
}

std::optional<QString> appendSeriesLine(const QByteArray& path, const QByteArray& line,
                                        const std::optional<Quantity>& quantity) {
  const QByteArray header = seriesHeader(quantity);
  const QByteArray record = line + "\r\n";
  return appendWholeRecord(path, {record.constData(), std::size_t(record.size())},
                           {header.constData(), std::size_t(header.size())});
}

std::optional<QByteArray> seriesPathFor(const QByteArray& path, const std::optional<Quantity>& quantity) {
  const QByteArray header = seriesHeader(quantity);
  // Files written before the byte-order mark came have the same header without it.
  const QByteArray withoutMark = header.startsWith(ByteOrderMark) ? header.mid(3) : header;
  for (int number = 1; number <= MostNumberedNames; ++number) {
    const QByteArray candidate = numberedName(path, number);
    ReadableFile file = openRegularFile(candidate);
    if (file.missing || file.error) return candidate;  // new, or not for reading: the writer says why
    QByteArray start(header.size(), Qt::Uninitialized);
    // Only the first header.size() bytes are read.
    const ssize_t got = ::pread(file.fd.get(), start.data(), std::size_t(start.size()), 0);
    if (got <= 0) return candidate;  // empty: the header goes first
    start.truncate(got);
    // A file without the mark still matches by its start. A file that matches neither form belongs
    // to another quantity, so the next number is tried.
    if (start == header || start.startsWith(withoutMark)) return candidate;
  }
  return std::nullopt;
}

QString seriesFileName(const QDateTime& start) {
  return QStringLiteral("Messreihe_%1.csv").arg(fileNameTimeText(start));
}

bool sameSeriesColumns(const std::optional<Quantity>& quantity, const std::optional<Quantity>& next) {
  if (seriesHeader(quantity) != seriesHeader(next)) return false;
  // Two scales that give raw 0 and 127 the same values are one line.
  return !quantity || (quantity->valueOf(0) == next->valueOf(0) && quantity->valueOf(127) == next->valueOf(127));
}

// Three failures in a row give Failed once, then None twice, with missing_ at 3. The first failure
// of each new run starts missing_ at 1 again, while missingTotal_ keeps growing. The next success
// gives Recovered and keeps missing_ for stateText.
SeriesFileWriter::Change SeriesFileWriter::append(const QByteArray& line, const QDateTime& at) {
  if (const auto error = appendSeriesLine(path_, line, quantity_)) {
    error_ = *error;
    ++missing_;
    ++missingTotal_;
    if (failing_) return Change::None;
    failing_ = true;
    since_ = at;
    missing_ = 1;
    return Change::Failed;
  }
  if (!failing_) return Change::None;
  failing_ = false;
  since_ = at;
  return Change::Recovered;
}

QString SeriesFileWriter::stateText() const {
  // since_ is set only by a failure or by a recovery after one.
  if (!since_.isValid()) return {};
  if (failing_)
    return QStringLiteral("Schreibfehler seit %1 (%2), wird weiter versucht").arg(timeOfDayText(since_), error_);
  return QStringLiteral("wieder geschrieben seit %1; %2")
      .arg(timeOfDayText(since_),
           missing_ == 1 ? QStringLiteral("1 Zeile fehlt") : QStringLiteral("%1 Zeilen fehlen").arg(missing_));
}

}  // namespace velmar
