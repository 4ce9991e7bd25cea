#pragma once
// How long and how often a recording was outside the limits its quantity
// sets. An excursion is a run of consecutive samples beyond a limit; a value
// exactly on the limit is inside.

#include <optional>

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

}  // namespace velmar
