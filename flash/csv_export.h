#pragma once
// Every sample of a flash stream as semicolon-separated text with CRLF line
// ends, for spreadsheets: a header line, then one line per sample with its
// number (from 1), its byte offset in the file, its value, the time stamp it
// carries in the chart's label form (so the column marks the samples that
// follow a stamp), and its date and time where they can be told.

#include <QIODevice>

#include <functional>

#include "core/quantity.h"
#include "flash/recording_times.h"

namespace velmar {

// Streams from `flash` to `csv`; false when writing fails or `progress`
// (told the bytes of `flash` done and in all) returns false. `times` belong
// to the same stream. With a quantity, a column "Name [Einheit]" follows
// "Wert", in German decimals; the file is then UTF-8 with a byte-order mark,
// so that spreadsheets read the unit right.
bool writeSamplesCsv(QIODevice& flash, QIODevice& csv, const RecordingTimes& times = {},
                     const std::optional<Quantity>& quantity = std::nullopt,
                     const std::function<bool(qint64 done, qint64 total)>& progress = {});

}  // namespace velmar
