#pragma once
// How long and how often a recording was outside the limits its quantity
// sets. An excursion is a run of consecutive samples beyond a limit; a value
// exactly on the limit is inside.

#include <optional>
#include <span>

#include "core/quantity.h"
#include "flash/recording_index.h"

namespace velmar {

struct Excursion {
  qint64 first = 0, last = 0;  // sample numbers, both outside
  qint64 samples() const { return last - first + 1; }
};

struct LimitStatistics {
  qint64 samplesOutside = 0;
  qint64 excursions = 0;
  std::optional<Excursion> longest;
};

struct LimitReport {
  std::optional<LimitStatistics> lower, upper;  // nothing where no limit is set
};

LimitReport limitStatistics(const RecordingIndex& index, const Quantity& quantity);

// A run of samples judged by one quantity's limits, from its first sample
// to the next stretch's (the last to the end). Read-outs joined into one
// recording are each judged by the limits in force when they were read out.
struct LimitStretch {
  qint64 firstSample = 0;
  const Quantity* quantity = nullptr;  // nothing: no limits there
  bool continues = false;              // an excursion at the end of the stretch before goes on into it
};
// Stretches in the order of their samples. A side without a limit in any
// stretch has no statistics; a stretch without that limit is inside.
LimitReport limitStatistics(const RecordingIndex& index, std::span<const LimitStretch> stretches);

}  // namespace velmar
