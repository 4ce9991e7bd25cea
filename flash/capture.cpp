#include "flash/capture.h"

#include <cstring>

namespace velmar {

namespace {
constexpr std::uint8_t Erased = 0xFF;
// The run counter starts at 1 and any other byte sets it to 128, so it wraps
// to 0 on the 255th 0xFF of a run at the block's start and on the 128th of
// any later run.
constexpr std::size_t LeadingRunLimit = 255;
constexpr std::size_t RunLimit = 128;

std::size_t erasedRun(std::span<const std::uint8_t> block, std::size_t from, std::size_t limit) {
  std::size_t end = from;
  while (end < block.size() && end - from < limit && block[end] == Erased) ++end;
  return end - from;
}
}  // namespace

std::size_t capturedLength(std::span<const std::uint8_t> block) {
  std::size_t run = erasedRun(block, 0, LeadingRunLimit);
  if (run == LeadingRunLimit) return run - 1;
  std::size_t position = run;
  // Data is skipped at memchr speed; only runs of 0xFF are counted.
  while (position < block.size()) {
    const void* found = std::memchr(block.data() + position, Erased, block.size() - position);
    if (!found) return block.size();
    position = std::size_t(static_cast<const std::uint8_t*>(found) - block.data());
    run = erasedRun(block, position, RunLimit);
    if (run == RunLimit) return position + run - 1;
    position += run;
  }
  return block.size();
}

}  // namespace velmar
