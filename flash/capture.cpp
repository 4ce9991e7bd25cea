#include "flash/capture.h"

namespace velmar {

std::size_t capturedLength(std::span<const std::uint8_t> block) {
  std::uint8_t runCounter = 1;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (block[i] == 0xFF)
      ++runCounter;
    else
      runCounter = 128;
    if (runCounter == 0) return i;
  }
  return block.size();
}

}  // namespace velmar
