#pragma once
// Draws a range of a recording with a QPainter, on screen or on a printer
// page alike: value axis 0..127 with round ticks, a time axis with dates
// where the times can be told (sample numbers and the logger's stamps where
// not), and the samples as bars when zoomed in or as a min/max envelope when
// more samples than pixel columns are visible. Everything is vector drawing
// in the painter's own units, so a 600 dpi printer gets 600 dpi lines.

#include <QPainter>
#include <QRectF>

#include <optional>
#include <utility>

#include "view/chart_axes.h"
#include "view/recording.h"

namespace velmar::view {

struct ChartRange {
  double from = 0, to = 0;  // samples; `to` is one past the last
  double span() const { return to - from; }
};

// The sample under x, in a plot drawn into `plot` for `range`.
double sampleAtX(const QRectF& plot, const ChartRange& range, double x);

// `band`: samples [first, second) marked with a light fill (the main chart's page).
void drawRecordingChart(QPainter& painter, const QRectF& area, const Recording& recording, const ChartRange& range,
                        std::optional<std::pair<qint64, qint64>> band = std::nullopt);

}  // namespace velmar::view
