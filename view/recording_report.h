#pragma once
// The printed report of a recording: a header (file, read-out date, time
// span, interval, minimum, maximum and mean), then the chart of the range,
// one calendar day of recording per page (00:00 to 24:00 by the samples'
// dates) where the times are known, 20000 samples per page where not. A
// range longer than 31 pages puts several whole days on each page, or
// shares out its samples over 31. Every page names the logger and the file
// and gives the SHA-256 of the file's bytes, so that a single page can be
// matched to the file it shows; each is numbered and dated. Drawn as vectors
// at the device's own resolution.

#include <QDate>
#include <QPagedPaintDevice>
#include <QString>

#include <optional>
#include <vector>

#include "view/recording.h"
#include "view/recording_chart.h"

namespace velmar::view {

// A page of the report: the samples it shows and, where the times are
// known, the days they were logged on.
struct ReportPage {
  ChartRange range;
  std::optional<QDate> firstDay, lastDay;
};

// The pages the range takes, in order; at least one. A day without samples
// (the gap between the read-outs of a long view) gets no page.
std::vector<ReportPage> reportPages(const Recording& recording, const ChartRange& range);
// The number of pages the range takes.
int reportPageCount(const Recording& recording, const ChartRange& range);

// The SHA-256 of the file a recording was read from, in hex; empty for a
// long view, which joins several.
QString recordingSha256(const Recording& recording);

// False when the device cannot be painted on.
bool printRecordingReport(QPagedPaintDevice& device, const Recording& recording, const ChartRange& range,
                          const QString& printedOn);

}  // namespace velmar::view
