#pragma once
// A live value against the limits of its quantity: a crossing is said once
// when the value leaves its limits, and once when it comes back, not at
// every point. A gap (a point without value) changes nothing: an excursion
// goes on across it. A value exactly on a limit is inside.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

#include "core/quantity.h"

namespace velmar {

struct LimitCrossing {
  Quantity::Side side;  // where the value went: Above, Below, or Inside again
  Quantity::Side from;  // where it was
  std::uint8_t raw;     // the value that crossed
  QDateTime time;
};

class LimitWatch {
 public:
  explicit LimitWatch(std::optional<Quantity> quantity = std::nullopt) : quantity_(std::move(quantity)) {}
  std::optional<LimitCrossing> take(const QDateTime& time, std::optional<std::uint8_t> raw);
  Quantity::Side side() const { return side_; }

 private:
  std::optional<Quantity> quantity_;
  Quantity::Side side_ = Quantity::Side::Inside;
};

// "Temperatur über 8,0 °C: 12,4 °C seit 14:05:10"; back inside:
// "Temperatur wieder zwischen 2,0 °C und 8,0 °C: 6,0 °C seit 14:10:00".
QString crossingText(const Quantity& quantity, const LimitCrossing& crossing);
// "über 8,0 °C", "unter 2,0 °C"; empty inside.
QString sideText(const Quantity& quantity, Quantity::Side side);

}  // namespace velmar
