#pragma once
// One point of a watched series as every sink of the monitor gets it: the
// window's chart, velmar-cli's lines and the publishers alike.

#include <QDateTime>

#include <cstdint>
#include <optional>

#include "core/quantity.h"

namespace velmar {

struct MonitorPoint {
  QDateTime time;                                // the PC's, when the answer came
  std::optional<std::uint8_t> raw{};             // nothing: a gap
  std::optional<Quantity> quantity{};            // in force at this point; nothing: raw values only
  Quantity::Side side = Quantity::Side::Inside;  // where the raw value lies; a gap is Inside
  bool gap() const { return !raw; }
};

}  // namespace velmar
