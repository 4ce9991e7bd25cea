/*
 * Builds the archive table: it lists the read-out files in a folder, sums each one up into an
 * ArchiveRow, and turns rows into cells for the on-screen table or for a semicolon CSV.
 * archiveFiles gives the order; archiveRow reads one file's record and index, and
 * summarizeRecording fills in the sample count, the raw minimum, maximum and mean, the dates and
 * the limit statistics. rowCells serves both table forms and picks the quantity a row is judged
 * by: its record's, or today's. archiveCsvLine relies on the last three columns of archiveHeader
 * being text.
 */
#include "flash/archive_table.h"

#include <QDir>

#include <algorithm>
#include <new>

#include "core/archive.h"
#include "core/name_bytes.h"
#include "core/table_cells.h"
#include "core/time_text.h"
#include "flash/archive_record.h"
#include "flash/recording_index.h"

namespace velmar {

QStringList archiveFiles(const QString& folder) {
  struct Named {
    QString name;
    std::optional<QDateTime> readOut;
  };
  std::vector<Named> files;
  // Listed by their bytes: a name that is not UTF-8 is listed and opened too.
  for (const QString& name : filesIn(folder, ".pda")) files.push_back({name, timeInFileName(name)});
  // Dated names come before undated ones, and newer times before older ones. Ties fall back to the
  // name in descending order: "x_2.pda" precedes "x.pda" because '_' sorts above '.'. stable_sort
  // keeps equal entries in the order filesIn listed them.
  std::stable_sort(files.begin(), files.end(), [](const Named& a, const Named& b) {
    if (a.readOut && b.readOut && *a.readOut != *b.readOut) return *a.readOut > *b.readOut;
    if (a.readOut.has_value() != b.readOut.has_value()) return a.readOut.has_value();
    return a.name > b.name;  // "…_2.pda" after its first: newest first there too
  });
  QStringList paths;
  for (const Named& file : files) paths << QDir(folder).filePath(file.name);
  return paths;
}

// The caller's quantity applies only when no record can be read. When a record can be read, its
// quantity replaces the caller's even if it is empty, and fromRecord marks the row. An index that
// cannot be read gives "nicht lesbar". A bad_alloc gives the out-of-memory text instead of ending
// the program. The index lives only for this call.
ArchiveRow archiveRow(const QString& path, const std::optional<Quantity>& quantity, const std::stop_token& stop) {
  ArchiveRow row;
  row.path = path;
  row.readOut = timeInFileName(path);
  std::optional<Quantity> judgedBy = quantity;
  if (const ReadRecord record = readArchiveRecord(path); record.record) {
    row.logger = record.record->logger;
    row.fromRecord = true;
    row.recordQuantity = judgedBy = record.record->quantity;
  }
  try {
    auto read = RecordingIndex::ofFile(path, {}, stop);
    if (!read) {
      row.error = QStringLiteral("nicht lesbar");
      return row;
    }
    // RecordingTimes is built from the shared index, so the index is moved into shared ownership
    // first.
    const auto index = std::make_shared<const RecordingIndex>(std::move(*read));
    std::optional<RecordingTimes> times;
    // Dates are only possible when the file name carries a read-out time. That time anchors the
    // recording's clock.
    if (row.readOut) times.emplace(index, toWallSeconds(*row.readOut));
    summarizeRecording(row, *index, times ? &*times : nullptr, judgedBy, stop);
  } catch (const std::bad_alloc&) {
    row.error = QStringLiteral("zu groß für den freien Speicher");
  }
  return row;
}

// An empty recording returns at once, leaving min, max and mean at 0 and no dates. Limit
// statistics are skipped once a stop is requested, so row.limits then stays empty.
void summarizeRecording(ArchiveRow& row, const RecordingIndex& index, const RecordingTimes* times,
                        const std::optional<Quantity>& quantity, const std::stop_token& stop) {
  row.samples = index.sampleCount();
  if (row.samples == 0) return;
  const SampleRange range = index.range(0, row.samples);
  row.min = range.min;
  row.max = range.max;
  // The mean is the raw sum divided by the count, for example 250 over 4 samples gives 62.5.
  row.mean = double(index.sum(0, row.samples)) / double(row.samples);
  if (times) {
    row.intervalSeconds = times->intervalSeconds();
    row.first = times->timeOf(0);
    row.last = times->timeOf(row.samples - 1);
  }
  if (quantity && quantity->hasLimits() && !stop.stop_requested()) row.limits = limitStatistics(index, *quantity);
}

namespace {

// Hours with a decimal comma and no more digits than a second needs: "88", "0,15", "0,000278".
QString hoursText(qint64 seconds) {
  // Six decimals resolve one second. For example, 540 s gives "0.150000", trailing zeros are
  // stripped to "0.15", and the result is "0,15".
  QString text = QString::number(double(seconds) / 3600, 'f', 6);
  while (text.endsWith(u'0')) text.chop(1);
  if (text.endsWith(u'.')) text.chop(1);
  return text.replace(u'.', u',');
}

// One row in either of the table's forms: as the user reads it, or for a spreadsheet.
QStringList rowCells(const ArchiveRow& row, const std::optional<Quantity>& today, bool forSpreadsheet) {
  // A row with a record is judged by its record's quantity even when that is empty. Only a row
  // without a record uses today's quantity.
  const std::optional<Quantity>& quantity = row.fromRecord ? row.recordQuantity : today;
  const auto date = [](const std::optional<WallSeconds>& time) { return time ? fullDateTimeText(*time) : QString(); };
  const auto value = [&](double raw) {
    if (!forSpreadsheet) return valueText(quantity, raw);
    return quantity ? quantity->number(raw) : valueText(std::nullopt, raw);
  };
  const auto interval = [&] {
    if (!row.intervalSeconds) return QString();
    return forSpreadsheet ? QString::number(*row.intervalSeconds) : durationText(*row.intervalSeconds);
  };
  const auto outside = [&](const std::optional<LimitStatistics>& limit) {
    if (!limit) return QString();
    if (row.intervalSeconds) {
      // The time outside is the count times the interval: 30 samples at 600 s give 18000 s, which
      // is "5" hours in the spreadsheet.
      const qint64 seconds = limit->samplesOutside * *row.intervalSeconds;
      return forSpreadsheet ? hoursText(seconds) : durationText(seconds);
    }
    // Without an interval only the count of values is known, and none outside is no time at all.
    if (forSpreadsheet) return limit->samplesOutside == 0 ? QStringLiteral("0") : QString();
    return QStringLiteral("%1 Werte").arg(limit->samplesOutside);
  };
  QStringList cells{row.readOut ? dateTimeText(*row.readOut) : QString()};
  // Error and empty rows still give 10 cells here, so every row has the header's 14 columns, with
  // only the count filled.
  if (!row.error.isEmpty() || row.samples == 0) {
    cells << QString() << QString() << QString::number(row.samples) << QString() << QString() << QString() << QString()
          << QString() << QString() << QString();
  } else {
    int low = row.min, high = row.max;
    // Where the quantity does not rise with the raw value, the raw minimum is its highest value,
    // so the two are swapped.
    if (quantity && !quantity->rising()) std::swap(low, high);
    // The count adds both sides' excursions. The cell stays empty when neither limit is set.
    const qint64 excursions =
        (row.limits.lower ? row.limits.lower->excursions : 0) + (row.limits.upper ? row.limits.upper->excursions : 0);
    cells << date(row.first) << date(row.last) << QString::number(row.samples) << interval() << value(low)
          << value(high) << value(row.mean) << outside(row.limits.lower) << outside(row.limits.upper)
          << (row.limits.lower || row.limits.upper ? QString::number(excursions) : QString());
  }
  QString note = row.error;
  // Notes take priority in this order: the read error, then "Grenzen von heute", then a unit that
  // differs from today's.
  if (note.isEmpty() && !row.fromRecord && quantity && quantity->hasLimits() && row.samples > 0)
    note = QStringLiteral("Grenzen von heute");
  // The table's header names today's unit; a row in another says its own.
  const QString unit = quantity ? quantity->unit : QString(), todaysUnit = today ? today->unit : QString();
  if (note.isEmpty() && row.samples > 0 && unit != todaysUnit)
    note = unit.isEmpty() ? QStringLiteral("Rohwerte") : QStringLiteral("in %1").arg(unit);
  // Only the part after the last '/' is shown.
  cells << shownName(row.path.mid(row.path.lastIndexOf(u'/') + 1)) << row.logger << note;
  return cells;
}

}  // namespace

// The order must match the cells from rowCells and archiveCsvHeader. archiveCsvLine treats the
// last three columns as text.
QStringList archiveHeader() {
  return {QStringLiteral("Auslesezeit"),     QStringLiteral("Erster Wert"),      QStringLiteral("Letzter Wert"),
          QStringLiteral("Werte"),           QStringLiteral("Intervall"),        QStringLiteral("Minimum"),
          QStringLiteral("Maximum"),         QStringLiteral("Mittel"),           QStringLiteral("unter Untergrenze"),
          QStringLiteral("über Obergrenze"), QStringLiteral("Überschreitungen"), QStringLiteral("Datei"),
          QStringLiteral("Logger"),          QStringLiteral("Hinweis")};
}

QStringList archiveHeaderTips() {
  return {QStringLiteral("Auslesezeit: wann die Auslesung gemacht wurde, aus dem Dateinamen"),
          QStringLiteral("Erster Wert: Datum und Uhrzeit des ersten datierten Messwerts"),
          QStringLiteral("Letzter Wert: Datum und Uhrzeit des letzten datierten Messwerts"),
          QStringLiteral("Werte: Anzahl der Messwerte"),
          QStringLiteral("Intervall: Abstand der Messwerte"),
          QStringLiteral("Minimum: kleinster Messwert"),
          QStringLiteral("Maximum: größter Messwert"),
          QStringLiteral("Mittel: Mittelwert aller Messwerte"),
          QStringLiteral("Zeit unter der Untergrenze, zusammengezählt"),
          QStringLiteral("Zeit über der Obergrenze, zusammengezählt"),
          QStringLiteral("Überschreitungen: wie oft ein Messwert eine der Grenzen verlassen hat"),
          QStringLiteral("Datei: der Name der Auslesung im Archivordner"),
          QStringLiteral("Logger: der Name des Loggers, aus dem Eintrag der Auslesung"),
          QStringLiteral("Hinweis: warum die Datei nicht gelesen werden konnte")};
}

QStringList archiveCells(const ArchiveRow& row, const std::optional<Quantity>& quantity) {
  return rowCells(row, quantity, false);
}

QStringList archiveCsvHeader(const std::optional<Quantity>& quantity) {
  const QString unit = quantity ? quantity->unit : QString();
  const auto inUnit = [&](const QString& name) {
    return unit.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, unit);
  };
  return {QStringLiteral("Auslesezeit"),
          QStringLiteral("Erster Wert"),
          QStringLiteral("Letzter Wert"),
          QStringLiteral("Werte"),
          QStringLiteral("Intervall (s)"),
          inUnit(QStringLiteral("Minimum")),
          inUnit(QStringLiteral("Maximum")),
          inUnit(QStringLiteral("Mittel")),
          QStringLiteral("unter Untergrenze (h)"),
          QStringLiteral("über Obergrenze (h)"),
          QStringLiteral("Überschreitungen"),
          QStringLiteral("Datei"),
          QStringLiteral("Logger"),
          QStringLiteral("Hinweis")};
}

QStringList archiveCsvCells(const ArchiveRow& row, const std::optional<Quantity>& quantity) {
  return rowCells(row, quantity, true);
}

QByteArray archiveCsvStart(const std::optional<Quantity>& quantity) {
  return "\xEF\xBB\xBF" + archiveCsvLine(archiveCsvHeader(quantity));
}

QByteArray archiveCsvLine(const QStringList& cells) {
  // With 14 columns, firstText is 11. The header line passes through here too, so its first 11
  // names go through csvValue.
  const qsizetype firstText = archiveHeader().size() - 3;  // "Datei", "Logger" and "Hinweis"
  QByteArrayList fields;
  for (qsizetype column = 0; column < cells.size(); ++column)
    fields << (column >= firstText ? csvText(cells[column]) : csvValue(cells[column]));
  return fields.join(';') + "\r\n";
}

}  // namespace velmar
