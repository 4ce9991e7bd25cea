#pragma once
// The archive as a table: one row a kept read-out, dated by the time in its
// name. Each file is read, indexed and summed up on its own and then let
// go, so that a long history needs the memory of one read-out at a time.

#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

#include "core/quantity.h"
#include "flash/limit_statistics.h"
#include "flash/recording_times.h"

namespace velmar {

struct ArchiveRow {
  QString path;
  std::optional<QDateTime> readOut;        // from the name
  std::optional<WallSeconds> first, last;  // the first and the last dated sample
  qint64 samples = 0;
  std::optional<int> intervalSeconds;
  int min = 0, max = 0;  // raw
  double mean = 0;       // raw
  LimitReport limits;    // with a quantity that sets limits
  QString logger;        // from the read-out's record; empty: none
  // A read-out is judged by the quantity and limits its record names; one
  // without a record by today's, which its note says.
  bool fromRecord = false;
  std::optional<Quantity> recordQuantity;
  QString error;  // why the file could not be read
};

// The read-outs (*.pda) in `folder`, newest first by the time in their
// names, those without one after them by name.
QStringList archiveFiles(const QString& folder);
// One file summed up. Once `stop` is asked for, it ends early with a row
// that is not to be shown.
ArchiveRow archiveRow(const QString& path, const std::optional<Quantity>& quantity, const std::stop_token& stop = {});
// Sums up a recording in hand into `row`: its samples, values and limit
// statistics, and its dates where `times` is given.
void summarizeRecording(ArchiveRow& row, const RecordingIndex& index, const RecordingTimes* times,
                        const std::optional<Quantity>& quantity, const std::stop_token& stop = {});

// The table's header and a row as cells, as the user reads them: dates,
// values in the unit, time outside each limit.
QStringList archiveHeader();
QStringList archiveCells(const ArchiveRow& row, const std::optional<Quantity>& quantity);
// What each column of the header holds, in full: its tooltip.
QStringList archiveHeaderTips();

// The same for a spreadsheet: numbers only in the cells, the unit in the
// header ("Minimum (°C)", "über Obergrenze (h)"), values and hours with a
// decimal comma, the interval in seconds, times as 15.12.2026 13:05:06. A
// time outside a limit that cannot be told (no interval) stays empty.
QStringList archiveCsvHeader(const std::optional<Quantity>& quantity);
QStringList archiveCsvCells(const ArchiveRow& row, const std::optional<Quantity>& quantity);
// The start of the CSV: the UTF-8 byte-order mark (so that spreadsheets
// read the unit right) and the header line.
QByteArray archiveCsvStart(const std::optional<Quantity>& quantity);
// The header or a row as a line of CSV with its CRLF: the file's name and
// the note as text cells, guarded against formulas; the rest as values.
QByteArray archiveCsvLine(const QStringList& cells);

}  // namespace velmar
