#include "flash/value_range.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

#include "core/time_code.h"

namespace velmar {

std::int32_t scanValueRange(QIODevice& flash) {
  // Into a buffer the size of the stream (up to 1 MB): from a file opened
  // unbuffered, a whole read-out is one read() call and no copy.
  QByteArray chunk(qsizetype(std::clamp<qint64>(flash.size(), 1, 1 << 20)), Qt::Uninitialized);
  std::int32_t smallest = NoSampleValue;
  qint64 count;
  while ((count = flash.read(chunk.data(), chunk.size())) > 0) {
    smallest = std::min(smallest,
                        scanValueRange({reinterpret_cast<const std::uint8_t*>(chunk.constData()), std::size_t(count)}));
    if (smallest == 0) break;  // nothing can be smaller
  }
  return smallest;
}

std::int32_t scanValueRange(std::span<const std::uint8_t> flash) {
  if (flash.empty()) return NoSampleValue;
  const std::uint8_t smallest = *std::min_element(flash.begin(), flash.end());
  return isSample(smallest) ? std::int32_t(smallest) : NoSampleValue;
}

}  // namespace velmar
