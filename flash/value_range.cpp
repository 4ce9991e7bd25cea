#include "flash/value_range.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

namespace velmar {

std::optional<std::int32_t> scanValueRange(const QString& path) {
  QFile file(path);
  // Unbuffered, into a buffer the size of the file (up to 1 MB): a whole
  // read-out is one read() call and no copy.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return std::nullopt;
  QByteArray chunk(qsizetype(std::clamp<qint64>(file.size(), 1, 1 << 20)), Qt::Uninitialized);
  std::uint8_t smallest = 0xFF;  // above every sample
  qint64 count;
  while ((count = file.read(chunk.data(), chunk.size())) > 0) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.constData());
    smallest = std::min(smallest, *std::min_element(bytes, bytes + count));
    if (smallest == 0) break;  // nothing can be smaller
  }
  return smallest < 0x80 ? std::int32_t(smallest) : NoSampleValue;
}

}  // namespace velmar
