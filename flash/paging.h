#pragma once
// Where the chart starts after each paging button. Offsets count bytes of
// the working file, markers included.

#include <cstdint>
#include <limits>

namespace velmar::paging {

// 64-bit: "Ans Ende" reaches the end of any file that loads. Once a page
// is drawn, the chart's offset is the one it really shows (see
// TMainForm::DrawFlashChart), so "Zurueck" after "Ans Ende" moves back from
// the tail, not from a position past the file.
constexpr std::int64_t Step = 150;
// "Ans Ende": past any real file, so the chart shows the file's tail.
constexpr std::int64_t EndPosition = std::numeric_limits<std::int64_t>::max();

constexpr std::int64_t toStart() { return 0; }
constexpr std::int64_t back(std::int64_t offset) { return offset > Step ? offset - Step : 0; }
// Saturates rather than overflow into a negative offset.
constexpr std::int64_t forward(std::int64_t offset) {
  return offset > std::numeric_limits<std::int64_t>::max() - Step ? std::numeric_limits<std::int64_t>::max()
                                                                  : offset + Step;
}
constexpr std::int64_t toEnd() { return EndPosition; }

}  // namespace velmar::paging
