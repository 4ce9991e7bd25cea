#pragma once
// A read-out as the whole-recording view, the report and the CSV export see
// it: the index of the working file, the dates of its samples, and what the
// dates were taken from.

#include <QString>

#include <memory>

#include "core/quantity.h"
#include "flash/long_view.h"
#include "flash/recording_index.h"
#include "flash/recording_times.h"

namespace velmar::view {

struct Recording {
  std::shared_ptr<const RecordingIndex> index = std::make_shared<RecordingIndex>();
  RecordingTimes times;
  QString name;                      // the file it came from, as the window caption names it
  QString logger;                    // the logger's name ([Logger] name=); empty: none told
  QString datedBy;                   // "Auslesezeit 15.12.2026 13:10:00" or the file's modification time
  bool readOutTimeKnown = false;     // from the capture or the file's name, not guessed from its modification time
  std::optional<Quantity> quantity;  // what the raw values mean; nothing: raw
  bool todaysLimits = false;         // no record of the read-out keeps its own: today's are used
  std::vector<LongViewPart> parts;   // the read-outs of a long view; none for one file

  qint64 samples() const { return index->sampleCount(); }
  // The samples where a read-out of a long view begins after a gap.
  std::vector<qint64> gapsBefore() const;
};

// The values of the samples [from, to): count, time span, minimum, maximum
// and mean, as one line of text.
QString statisticsLine(const Recording& recording, qint64 from, qint64 to);

// The quantity and its limits, then for each limit how long and how often
// the recording was beyond it, and its longest excursion; empty without a
// quantity.
QStringList limitLines(const Recording& recording);

}  // namespace velmar::view
