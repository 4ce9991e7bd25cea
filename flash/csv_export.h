#pragma once
// Every sample of a flash stream as semicolon-separated text with CRLF line
// ends, for spreadsheets: a header line, then one line per sample with its
// number (from 1), its byte offset in the file, its value, the time stamp it
// carries in the chart's label form (so the column marks the samples that
// follow a stamp), and its date and time where they can be told.

#include <QIODevice>

#include <functional>
#include <span>

#include "core/quantity.h"
#include "flash/recording_times.h"

namespace velmar {

// Where the bytes of a stream joined from several files come from.
struct CsvSource {
  qint64 streamOffset = 0;  // where the file's bytes begin in the stream
  qint64 fileOffset = 0;    // the byte of the file they begin with
  QString name;
  std::optional<Quantity> quantity{};  // what its values mean, where it is given one
};

// Streams from `flash` to `csv`; false when writing fails or `progress`
// (told the bytes of `flash` done and in all) returns false. `times` belong
// to the same stream. With a quantity, a column "Name [Einheit]" follows
// "Wert", in German decimals; the file is then UTF-8 with a byte-order mark,
// so that spreadsheets read the unit right. With `sources`, in the order of
// their bytes, the offset is the one in the sample's own file, and a last
// column "Datei" names it, and each sample's value in the unit is that of
// its own file's quantity (one unit, perhaps another scale).
bool writeSamplesCsv(QIODevice& flash, QIODevice& csv, const RecordingTimes& times = {},
                     const std::optional<Quantity>& quantity = std::nullopt,
                     const std::function<bool(qint64 done, qint64 total)>& progress = {},
                     std::span<const CsvSource> sources = {});
// The same from bytes in memory, such as those a recording index holds.
bool writeSamplesCsv(std::span<const std::uint8_t> flash, QIODevice& csv, const RecordingTimes& times = {},
                     const std::optional<Quantity>& quantity = std::nullopt,
                     const std::function<bool(qint64 done, qint64 total)>& progress = {},
                     std::span<const CsvSource> sources = {});

}  // namespace velmar
