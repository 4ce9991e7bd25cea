#include "flash/value_range.h"

#include <QFile>

#include <algorithm>
#include <vector>

namespace velmar {

std::optional<std::int32_t> scanValueRange(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  std::uint8_t smallest = 0xFF;  // above every sample
  std::vector<char> chunk(1 << 16);
  qint64 count;
  while ((count = file.read(chunk.data(), qint64(chunk.size()))) > 0) {
    for (qint64 i = 0; i < count; ++i) smallest = std::min(smallest, std::uint8_t(chunk[std::size_t(i)]));
    if (smallest == 0) break;  // nothing can be smaller
  }
  return smallest < 0x80 ? std::int32_t(smallest) : NoSampleValue;
}

}  // namespace velmar
