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
  std::optional<Quantity> quantity;  // what the raw values mean and the limits drawn; nothing: raw
  bool todaysLimits = false;         // no record of the read-out keeps its own: today's are used
  std::vector<LongViewPart> parts;   // the read-outs of a long view, each with its own quantity; none for one file

  qint64 samples() const { return index->sampleCount(); }
  // The samples where a read-out of a long view begins after a gap.
  std::vector<qint64> gapsBefore() const;
};

// A long view's quantity, after its parts': the one they share, else
// today's (drawn, while each part is judged by its own). Parts without a
// record take `today`, also when it changes.
void judgeByParts(Recording& recording, const std::optional<Quantity>& today);

// "Temperatur [°C]; Obergrenze 8,0 °C", "Rohwerte, ohne Grenzen", with
// "(von heute)" where no record kept it.
QString quantityInForceText(const QuantityInForce& inForce);

// Where the parts of a long view are judged by different quantities: which
// read-outs by which, runs of alike ones together; empty where they agree.
QStringList partQuantityLines(const Recording& recording);

// The values of the samples [from, to): count, time span, minimum, maximum
// and mean, as one line of text.
QString statisticsLine(const Recording& recording, qint64 from, qint64 to);

// The quantity and its limits, then for each limit how long and how often
// the recording was beyond it (each part of a long view by its own
// limits), and its longest excursion; empty without a quantity.
QStringList limitLines(const Recording& recording);

}  // namespace velmar::view
