#pragma once
// Every sample of a flash stream as semicolon-separated text: a header line,
// then one line per sample with its number (from 1), its byte offset in the
// file, its value, and the time stamp it carries in the chart's label form.

#include <QIODevice>

namespace velmar {

// Streams from `flash` to `csv`; false when writing fails.
bool writeSamplesCsv(QIODevice& flash, QIODevice& csv);

}  // namespace velmar
