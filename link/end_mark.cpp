/*
 * Finds the end mark with a counter kept in the object, so a run of 0xFF split across calls keeps
 * counting; data bytes reset the counter and are skipped in bulk.
 */
#include "link/end_mark.h"

#include <cstring>

namespace velmar {

namespace {
constexpr std::uint8_t Erased = 0xFF;
constexpr std::uint8_t AfterData = 128;
}  // namespace

std::optional<std::size_t> EndMark::find(std::span<const std::uint8_t> bytes) {
  std::size_t position = 0;
  while (position < bytes.size()) {
    if (bytes[position] != Erased) {
      // Data is skipped at memchr speed; only runs of 0xFF are counted.
      counter_ = AfterData;
      const void* erased = std::memchr(bytes.data() + position, Erased, bytes.size() - position);
      // No 0xFF left; the counter stays at 128 for the next call.
      if (!erased) return std::nullopt;
      position = std::size_t(static_cast<const std::uint8_t*>(erased) - bytes.data());
      continue;
    }
    if (++counter_ == 0) return position;  // wraps: 128 + 128, or 1 + 255
    ++position;
  }
  return std::nullopt;
}

std::size_t capturedLength(std::span<const std::uint8_t> answer) {
  return EndMark().find(answer).value_or(answer.size());
}

}  // namespace velmar
