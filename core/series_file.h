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
// ("15.12.2026 13:05:06,500"), so that no two lines share a time; else it
// is to the second, the form of every other time in the program's files,
// which points a second or more apart need no finer.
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

// Whether points of `next` can go on in a file begun for `quantity`: the
// same header and the same value for every raw value. New limits or
// decimals alone keep the file; another name, unit or scale needs a new one.
bool sameSeriesColumns(const std::optional<Quantity>& quantity, const std::optional<Quantity>& next);

// The file a running series goes to, kept through write errors: a line
// that cannot be written is counted as missing, and the next one tries
// again, so that a disk that was full or a stick that was pulled gets the
// series back as soon as it can take it. What it says, both front ends
// tell: the window in its file line, velmar-cli on standard error.
class SeriesFileWriter {
 public:
  SeriesFileWriter(QByteArray path, std::optional<Quantity> quantity)
      : path_(std::move(path)), quantity_(std::move(quantity)) {}

  // What a line changed: nothing, the file has begun to fail, or it has
  // been written again after failing.
  enum class Change { None, Failed, Recovered };
  // `at` is the point's time, which the state is told by.
  Change append(const QByteArray& line, const QDateTime& at);

  const QByteArray& path() const { return path_; }
  bool failing() const { return failing_; }
  int missingTotal() const { return missingTotal_; }  // lines lost over the whole series
  // Empty while nothing has failed; else, failing: "Schreibfehler seit
  // 14:05:10 (reason), wird weiter versucht"; written again: "wieder
  // geschrieben seit 14:07:30; 12 Zeilen fehlen".
  QString stateText() const;

 private:
  QByteArray path_;
  std::optional<Quantity> quantity_;
  bool failing_ = false;
  QDateTime since_;  // of the failure, or of writing again
  QString error_;
  int missing_ = 0;  // in the last run of failures
  int missingTotal_ = 0;
};

}  // namespace velmar
