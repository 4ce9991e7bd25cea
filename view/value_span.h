#pragma once
// How far a value axis reaches, in the axis' own unit: the quantity's where
// it scales, raw values where not. A fitted axis shows what is in view, so
// that a tenth of a degree is more than a pixel: the values, at least a few
// raw steps around them, and the limits near them, with a little margin and
// round ends. It keeps what it shows while the values stay inside and only
// moves when one falls outside (or the values have shrunk to a much smaller
// part of it), so that it does not jump at every point.

#include <optional>
#include <span>
#include <vector>

#include "core/quantity.h"

namespace velmar::view {

struct ValueSpan {
  double low = 0, high = 0;  // low at the bottom
  double size() const { return high - low; }
  bool operator==(const ValueSpan&) const = default;
};

// Whether the axis speaks the quantity's unit; else it shows raw values.
bool scales(const std::optional<Quantity>& quantity);
// A raw value in the axis' unit.
double axisValueOf(const std::optional<Quantity>& quantity, double raw);
// All the logger can tell: raw 0..127 in the axis' unit.
ValueSpan wholeSpan(const std::optional<Quantity>& quantity);
// The limits in the axis' unit; none on a raw axis.
std::vector<double> axisLimits(const std::optional<Quantity>& quantity);

// The axis for values from `smallest` to `largest`, both in the axis' unit;
// `rawStep` is what one raw step is worth there. The values' span is at
// least a few raw steps (a flat series too); a limit within a quarter of
// that span from the values is taken in.
ValueSpan fitValueSpan(double smallest, double largest, std::span<const double> limits, double rawStep);

// What to show next when `shown` is on screen: `shown` while it holds the
// values and the limits a fit takes in and is not much larger than a fresh
// fit; else the fresh fit.
ValueSpan nextValueSpan(const std::optional<ValueSpan>& shown, double smallest, double largest,
                        std::span<const double> limits, double rawStep);

}  // namespace velmar::view
