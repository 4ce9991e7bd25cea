#include "flash/archive_table.h"

#include <QDir>

#include <algorithm>
#include <new>

#include "core/archive.h"
#include "core/name_bytes.h"
#include "core/table_cells.h"
#include "core/time_text.h"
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
  std::stable_sort(files.begin(), files.end(), [](const Named& a, const Named& b) {
    if (a.readOut && b.readOut && *a.readOut != *b.readOut) return *a.readOut > *b.readOut;
    if (a.readOut.has_value() != b.readOut.has_value()) return a.readOut.has_value();
    return a.name > b.name;  // "…_2.pda" after its first: newest first there too
  });
  QStringList paths;
  for (const Named& file : files) paths << QDir(folder).filePath(file.name);
  return paths;
}

ArchiveRow archiveRow(const QString& path, const std::optional<Quantity>& quantity, const std::stop_token& stop) {
  ArchiveRow row;
  row.path = path;
  row.readOut = timeInFileName(path);
  try {
    auto read = RecordingIndex::ofFile(path, {}, stop);
    if (!read) {
      row.error = QStringLiteral("nicht lesbar");
      return row;
    }
    const auto index = std::make_shared<const RecordingIndex>(std::move(*read));
    std::optional<RecordingTimes> times;
    if (row.readOut) times.emplace(index, toWallSeconds(*row.readOut));
    summarizeRecording(row, *index, times ? &*times : nullptr, quantity, stop);
  } catch (const std::bad_alloc&) {
    row.error = QStringLiteral("zu groß für den freien Speicher");
  }
  return row;
}

void summarizeRecording(ArchiveRow& row, const RecordingIndex& index, const RecordingTimes* times,
                        const std::optional<Quantity>& quantity, const std::stop_token& stop) {
  row.samples = index.sampleCount();
  if (row.samples == 0) return;
  const SampleRange range = index.range(0, row.samples);
  row.min = range.min;
  row.max = range.max;
  row.mean = double(index.sum(0, row.samples)) / double(row.samples);
  if (times) {
    row.intervalSeconds = times->intervalSeconds();
    row.first = times->timeOf(0);
    row.last = times->timeOf(row.samples - 1);
  }
  if (quantity && quantity->hasLimits() && !stop.stop_requested()) row.limits = limitStatistics(index, *quantity);
}

QStringList archiveHeader() {
  return {QStringLiteral("Auslesezeit"),     QStringLiteral("Erster Wert"),      QStringLiteral("Letzter Wert"),
          QStringLiteral("Werte"),           QStringLiteral("Intervall"),        QStringLiteral("Minimum"),
          QStringLiteral("Maximum"),         QStringLiteral("Mittel"),           QStringLiteral("unter Untergrenze"),
          QStringLiteral("über Obergrenze"), QStringLiteral("Überschreitungen"), QStringLiteral("Datei"),
          QStringLiteral("Hinweis")};
}

QStringList archiveCells(const ArchiveRow& row, const std::optional<Quantity>& quantity) {
  const auto date = [](const std::optional<WallSeconds>& time) { return time ? fullDateTimeText(*time) : QString(); };
  const auto value = [&](double raw) { return valueText(quantity, raw); };
  const auto outside = [&](const std::optional<LimitStatistics>& limit) {
    if (!limit) return QString();
    return row.intervalSeconds ? durationText(limit->samplesOutside * *row.intervalSeconds)
                               : QStringLiteral("%1 Werte").arg(limit->samplesOutside);
  };
  QStringList cells{row.readOut ? dateTimeText(*row.readOut) : QString()};
  if (!row.error.isEmpty() || row.samples == 0) {
    cells << QString() << QString() << QString::number(row.samples) << QString() << QString() << QString() << QString()
          << QString() << QString() << QString();
  } else {
    int low = row.min, high = row.max;
    if (quantity && !quantity->rising()) std::swap(low, high);
    const qint64 excursions =
        (row.limits.lower ? row.limits.lower->excursions : 0) + (row.limits.upper ? row.limits.upper->excursions : 0);
    cells << date(row.first) << date(row.last) << QString::number(row.samples)
          << (row.intervalSeconds ? durationText(*row.intervalSeconds) : QString()) << value(low) << value(high)
          << value(row.mean) << outside(row.limits.lower) << outside(row.limits.upper)
          << (row.limits.lower || row.limits.upper ? QString::number(excursions) : QString());
  }
  cells << shownName(row.path.mid(row.path.lastIndexOf(u'/') + 1)) << row.error;
  return cells;
}

QByteArray archiveCsvLine(const QStringList& cells) {
  const qsizetype firstText = archiveHeader().size() - 2;  // "Datei" and "Hinweis"
  QByteArrayList fields;
  for (qsizetype column = 0; column < cells.size(); ++column)
    fields << (column >= firstText ? csvText(cells[column]) : csvValue(cells[column]));
  return fields.join(';') + "\r\n";
}

}  // namespace velmar
