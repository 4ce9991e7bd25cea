#include "view/value_span.h"

#include <algorithm>
#include <cmath>

#include "view/chart_axes.h"

namespace velmar::view {

namespace {
// A flat series still gets this many raw steps of axis, centred on it.
constexpr double LeastRawSteps = 4;
// A limit this far from the values (in parts of their span) is taken in.
constexpr double LimitReach = 0.25;
// Room left above and below, in parts of what must be shown.
constexpr double Margin = 0.05;
// The axis' ends lie on multiples of a round step of at least this part of it.
constexpr double EndStep = 0.1;
// A shown axis up to this many times a fresh fit is kept.
constexpr double MostKept = 2;
// How far inside a shown axis the values must stay to keep it, in parts of it.
constexpr double KeptEdge = 0.01;

// The values' span, widened to the least one, centred on them.
ValueSpan valuesSpan(double smallest, double largest, double rawStep) {
  const double least = LeastRawSteps * std::abs(rawStep);
  if (largest - smallest >= least) return {smallest, largest};
  const double middle = (smallest + largest) / 2;
  return {middle - least / 2, middle + least / 2};
}

// `span` and the limits near `values`.
ValueSpan withNearLimits(ValueSpan span, const ValueSpan& values, std::span<const double> limits) {
  const double reach = values.size() * LimitReach;
  for (const double limit : limits)
    if (limit >= values.low - reach && limit <= values.high + reach) {
      span.low = std::min(span.low, limit);
      span.high = std::max(span.high, limit);
    }
  return span;
}
}  // namespace

bool scales(const std::optional<Quantity>& quantity) { return quantity && quantity->value1 != quantity->value2; }

double axisValueOf(const std::optional<Quantity>& quantity, double raw) {
  return scales(quantity) ? quantity->valueOf(raw) : raw;
}

ValueSpan wholeSpan(const std::optional<Quantity>& quantity) {
  const double first = axisValueOf(quantity, 0), last = axisValueOf(quantity, MaxValue);
  return {std::min(first, last), std::max(first, last)};
}

std::vector<double> axisLimits(const std::optional<Quantity>& quantity) {
  std::vector<double> limits;
  if (!scales(quantity)) return limits;
  for (const auto& limit : {quantity->lower, quantity->upper})
    if (limit) limits.push_back(*limit);
  return limits;
}

ValueSpan fitValueSpan(double smallest, double largest, std::span<const double> limits, double rawStep) {
  const ValueSpan values = valuesSpan(smallest, largest, rawStep);
  const ValueSpan needed = withNearLimits(values, values, limits);
  const double margin = needed.size() * Margin;
  const double step = roundStep((needed.size() + 2 * margin) * EndStep);
  return {std::floor((needed.low - margin) / step) * step, std::ceil((needed.high + margin) / step) * step};
}

ValueSpan nextValueSpan(const std::optional<ValueSpan>& shown, double smallest, double largest,
                        std::span<const double> limits, double rawStep) {
  const ValueSpan fitted = fitValueSpan(smallest, largest, limits, rawStep);
  if (!shown) return fitted;
  // The values themselves, not their least span: a value that moves within the axis keeps it.
  const ValueSpan needed = withNearLimits({smallest, largest}, valuesSpan(smallest, largest, rawStep), limits);
  const double edge = shown->size() * KeptEdge;
  const bool holds = shown->low + edge <= needed.low && needed.high <= shown->high - edge;
  return holds && shown->size() <= fitted.size() * MostKept ? *shown : fitted;
}

}  // namespace velmar::view
