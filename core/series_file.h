#pragma once
// A series of measurements as text: one line a point, "15.12.2026 13:05:06;72",
// with the value in the user's unit after it when a quantity is set, and an
// empty value for a gap. The file gets the header "Datum und Uhrzeit;Wert"
// (and the quantity's "Name [Einheit]") and every line is appended whole,
// with one write, so that a crash or a kill loses at most the point in flight.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

#include "core/quantity.h"

namespace velmar {

QByteArray seriesLine(const QDateTime& time, std::optional<std::uint8_t> value,
                      const std::optional<Quantity>& quantity);

// Appends `line` and CRLF to the file at `path` (bytes, as the system names
// it), with the header first when the file is new; what failed, if anything.
// Only a regular file is written to.
std::optional<QString> appendSeriesLine(const QByteArray& path, const QByteArray& line,
                                        const std::optional<Quantity>& quantity);

// "Messreihe_2026-12-15_13-05-06.csv"
QString seriesFileName(const QDateTime& start);

}  // namespace velmar
