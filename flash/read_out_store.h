#pragma once
// What becomes of a finished read-out, for the window and velmar-cli alike.
// The capture time is taken once and dates everything. The targets a
// command line names come first (a file of the bytes, a CSV of the
// samples); then the working file, unless a target failed (the user still
// has the previous one); then the archive copy, whatever became of the rest,
// so that nothing read out is lost, and beside it its record. The recording
// is indexed from the bytes in hand, not read back from disk.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/quantity.h"
#include "flash/recording_index.h"
#include "flash/recording_times.h"

namespace velmar {

// Every member has a default (`{}` too), so that a caller names only what it gives.
struct ReadOutTargets {
  QString workingDirectory{};              // where the working file is
  std::optional<QString> archiveFolder{};  // nothing: archiving is off
  QByteArray output{};                     // the bytes once more, to this file; empty: none
  QByteArray csv{};                        // every sample as CSV, to this file; empty: none
  std::optional<Quantity> quantity{};      // the CSV's unit column, and the archive record's
  QString loggerName{};                    // for the archive record: which logger
  QString port{};                          // and over which port
};

struct StoreFailure {
  // A record that cannot be written leaves its read-out archived, without a record.
  enum class Of { Target, WorkingFile, ArchiveCopy, ArchiveRecord } of;
  QString path;
  QString failed;  // what did not happen, in words: "geschrieben", "gespeichert", "archiviert"
  QString reason;
};

struct StoredReadOut {
  QDateTime capturedAt;
  bool workingFileWritten = false;
  std::optional<QString> archivedAs;
  std::vector<StoreFailure> failures;           // in the order they happened
  std::shared_ptr<const RecordingIndex> index;  // owns a copy of the bytes; empty when memory ran out
  RecordingTimes times;                         // dated from the capture time
  bool outOfMemory = false;                     // for the index (and so the CSV)
};

StoredReadOut storeReadOut(std::span<const std::uint8_t> bytes, const ReadOutTargets& targets,
                           const QDateTime& capturedAt = QDateTime::currentDateTime());

// What became of it in one line, as the window's status and velmar-cli's
// last line on a terminal say it: "Auslesung gespeichert: 19783 Bytes in
// 20,4 s, archiviert als 2026-12-16_04-44-52.pda".
QString readOutSummary(const StoredReadOut& stored, std::size_t bytes, double seconds);

}  // namespace velmar
