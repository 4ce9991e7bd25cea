#include "flash/limit_statistics.h"

#include <array>

#include "core/time_code.h"

namespace velmar {

namespace {

// One pass over the samples, with each raw value's side decided once.
LimitStatistics excursionsWhere(std::span<const std::uint8_t> bytes, const std::array<bool, 128>& outside) {
  LimitStatistics statistics;
  qint64 sample = 0;
  std::optional<Excursion> current;
  const auto close = [&] {
    if (!current) return;
    ++statistics.excursions;
    if (!statistics.longest || current->samples() > statistics.longest->samples()) statistics.longest = current;
    current.reset();
  };
  for (const std::uint8_t byte : bytes) {
    if (!isSample(byte)) continue;
    if (outside[byte]) {
      ++statistics.samplesOutside;
      if (current)
        current->last = sample;
      else
        current = Excursion{sample, sample};
    } else {
      close();
    }
    ++sample;
  }
  close();
  return statistics;
}

}  // namespace

LimitReport limitStatistics(const RecordingIndex& index, const Quantity& quantity) {
  LimitReport report;
  const auto over = [&](auto beyond) {
    std::array<bool, 128> outside{};
    for (int raw = 0; raw < 128; ++raw) outside[std::size_t(raw)] = beyond(quantity.valueOf(raw));
    return excursionsWhere(index.bytes(), outside);
  };
  if (quantity.lower) report.lower = over([&](double value) { return value < *quantity.lower; });
  if (quantity.upper) report.upper = over([&](double value) { return value > *quantity.upper; });
  return report;
}

}  // namespace velmar
