#pragma once
// Where the chart starts after each paging button. Offsets count bytes of
// the working file, markers included.

#include <cstdint>
#include <limits>

namespace velmar::paging {

constexpr std::int32_t Step = 150;
// "Ans Ende": far past any real file, so the chart shows the file's tail.
constexpr std::int32_t EndPosition = 0x0FFFFFFF;

constexpr std::int32_t toStart() { return 0; }
constexpr std::int32_t back(std::int32_t offset) { return offset > Step ? offset - Step : 0; }
// Saturates rather than overflow into a negative offset.
constexpr std::int32_t forward(std::int32_t offset) {
  return offset > std::numeric_limits<std::int32_t>::max() - Step ? std::numeric_limits<std::int32_t>::max()
                                                                  : offset + Step;
}
constexpr std::int32_t toEnd() { return EndPosition; }

}  // namespace velmar::paging
