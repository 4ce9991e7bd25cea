#pragma once
// A measurement series drawn against the PC's time: a line through the
// values, broken at every gap, whose place is shaded; beyond a pixel column's
// worth of points, the column's smallest and largest. What lies beyond a
// limit is red, and the curve is drawn over the limit lines, never under.

#include <QPainter>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/quantity.h"
#include "monitor/series_data.h"
#include "view/chart_axes.h"
#include "view/value_span.h"

namespace velmar::view {

// One pixel column's worth of points: their smallest and largest value,
// and where the line through them breaks.
struct SeriesColumn {
  int min = MaxValue + 1, max = -1;  // max < 0: no value
  bool gap = false;                  // a gap among its points, shaded
  bool breakBefore = false;          // a gap before its first value: not joined to the column before
  bool breakAfter = false;           // its last point is a gap: not joined to the column after
  bool hasValue() const { return max >= 0; }
};
std::vector<SeriesColumn> seriesColumns(std::span<const SeriesSample> samples, qint64 fromMs, qint64 toMs, int columns);

// The value axis for `samples` (see value_span.h): `shown` kept while it
// fits them, else fitted to them; all raw values where none has a value.
ValueSpan seriesValueSpan(std::span<const SeriesSample> samples, const std::optional<Quantity>& quantity,
                          const std::optional<ValueSpan>& shown = std::nullopt);

// `axis`: the value axis' span; none: fitted to the samples.
void drawSeriesChart(QPainter& painter, const QRectF& area, std::span<const SeriesSample> samples, qint64 fromMs,
                     qint64 toMs, const std::optional<Quantity>& quantity,
                     const std::optional<ValueSpan>& axis = std::nullopt);

}  // namespace velmar::view
