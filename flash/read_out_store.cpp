/*
 * storeReadOut walks the targets in a fixed order and never stops at a failure: each write's
 * optional error goes through the local `failed` helper, which records it and tells the caller
 * whether there was one. `targetFailed` gathers the outcome of the command-line targets and
 * decides whether the working file is touched. The archive record is written only when the archive
 * copy has produced a path. readOutSummary reads the finished result back into one status line.
 */
#include "flash/read_out_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <new>

#include "core/archive.h"
#include "core/file_copy.h"
#include "flash/archive_record.h"
#include "flash/csv_export.h"
#include "flash/working_file.h"

namespace velmar {

StoredReadOut storeReadOut(std::span<const std::uint8_t> bytes, const ReadOutTargets& targets,
                           const QDateTime& capturedAt) {
  StoredReadOut stored;
  stored.capturedAt = capturedAt;
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  const auto size = qint64(bytes.size());
  // Pushes a failure only when `error` holds a value, and returns that, so one call both records
  // and branches.
  const auto failed = [&](StoreFailure::Of of, const QString& path, const QString& what,
                          const std::optional<QString>& error) {
    if (error) stored.failures.push_back({of, path, what, *error});
    return error.has_value();
  };
  // Indexed before any write, because the CSV needs the index and its times. Running out of memory
  // here leaves `index` empty and sets `outOfMemory`, but the remaining writes still go ahead.
  try {
    stored.index = RecordingIndex::ofBytes(QByteArray(data, qsizetype(size)));
    stored.times = RecordingTimes(stored.index, toWallSeconds(capturedAt));
  } catch (const std::bad_alloc&) {
    stored.index.reset();
    stored.outOfMemory = true;
  }

  bool targetFailed = false;
  if (!targets.output.isEmpty())
    targetFailed |= failed(StoreFailure::Of::Target, QFile::decodeName(targets.output), QStringLiteral("geschrieben"),
                           writeFileAtomically(targets.output, data, size));
  if (!targets.csv.isEmpty()) {
    // The reason is preset, so without an index the CSV counts as a failed target and the working
    // file is then kept unchanged.
    std::optional<QString> error = QStringLiteral("Für den Index der Aufzeichnung reicht der freie Speicher nicht");
    if (stored.index)
      error = writeAtomically(
          targets.csv, [&](QIODevice& csv) { return writeSamplesCsv(bytes, csv, stored.times, targets.quantity); });
    targetFailed |=
        failed(StoreFailure::Of::Target, QFile::decodeName(targets.csv), QStringLiteral("geschrieben"), error);
  }
  if (!targetFailed) {
    // Written beside the old file and renamed over it: a failed write keeps
    // the previous read-out whole instead of losing both.
    const QString working = QDir(targets.workingDirectory).filePath(QLatin1String(WorkingFileName));
    stored.workingFileWritten = !failed(StoreFailure::Of::WorkingFile, working, QStringLiteral("gespeichert"),
                                        writeFileAtomically(working, data, size));
  }
  // Runs whatever happened to the targets and the working file.
  if (targets.archiveFolder) {
    const Archived copy = archiveReadOut(*targets.archiveFolder, capturedAt, data, size);
    if (!failed(StoreFailure::Of::ArchiveCopy, copy.path, QStringLiteral("archiviert"), copy.error))
      stored.archivedAs = copy.path;
  }
  if (stored.archivedAs) {
    const WrittenRecord record = writeArchiveRecord(
        *stored.archivedAs, {data, std::size_t(size)},
        {.logger = targets.loggerName, .port = targets.port, .readOut = capturedAt, .quantity = targets.quantity});
    // The reason is extended so the failure says the copy itself exists.
    if (record.error)
      failed(StoreFailure::Of::ArchiveRecord, record.path, QStringLiteral("geschrieben"),
             QStringLiteral("%1; die Auslesung ist archiviert, aber ohne Eintrag").arg(*record.error));
  }
  return stored;
}

QString readOutSummary(const StoredReadOut& stored, std::size_t bytes, double seconds) {
  QString summary =
      QStringLiteral("Auslesung %1: %2 Bytes in %3 s")
          .arg(stored.workingFileWritten ? QStringLiteral("gespeichert") : QStringLiteral("nicht gespeichert"))
          .arg(bytes)
          .arg(QString::number(seconds, 'f', 1).replace(u'.', u','));
  if (stored.archivedAs) summary += QStringLiteral(", archiviert als %1").arg(QFileInfo(*stored.archivedAs).fileName());
  return summary;
}

}  // namespace velmar
