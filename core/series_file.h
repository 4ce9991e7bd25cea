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

// Under a second between points, the time has milliseconds
// ("15.12.2026 13:05:06,500"); else it is to the second, as it always was.
QByteArray seriesLine(const QDateTime& time, std::optional<std::uint8_t> value, const std::optional<Quantity>& quantity,
                      bool withMilliseconds = false);

// Appends `line` and CRLF to the file at `path` (bytes, as the system names
// it), with the header first when the file is new; what failed, if anything.
// Only a regular file is written to. With a unit column the file is UTF-8
// with a byte-order mark, as the CSV export is, so spreadsheets read the unit.
std::optional<QString> appendSeriesLine(const QByteArray& path, const QByteArray& line,
                                        const std::optional<Quantity>& quantity);

// Where a series of this quantity goes: `path`, unless that file is there
// with another header (another quantity): then "…_2.csv", "…_3.csv", …,
// the first that is free or has the same header; nothing when all the
// numbered names are taken.
std::optional<QByteArray> seriesPathFor(const QByteArray& path, const std::optional<Quantity>& quantity);

// "Messreihe_2026-12-15_13-05-06.csv"
QString seriesFileName(const QDateTime& start);

}  // namespace velmar
