#pragma once
// The printed report of a recording: a header (file, read-out date, time
// span, interval, minimum, maximum and mean), then the chart of the range,
// one day of recording per page where the times are known (20000 samples
// per page where not), at most 31 pages that share out a longer range,
// each page with its number and the date it was printed. Drawn as vectors
// at the device's own resolution.

#include <QPagedPaintDevice>
#include <QString>

#include "view/recording.h"
#include "view/recording_chart.h"

namespace velmar::view {

// The number of pages the range takes.
int reportPageCount(const Recording& recording, const ChartRange& range);

// False when the device cannot be painted on.
bool printRecordingReport(QPagedPaintDevice& device, const Recording& recording, const ChartRange& range,
                          const QString& printedOn);

}  // namespace velmar::view
