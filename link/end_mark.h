#pragma once
// Where the logger's answer to "F" ends. The logger sends its whole memory,
// erased part (0xFF) included; the read-out ends at its end mark, found by an
// 8-bit run counter: it starts at 1, counts up on every 0xFF and is set to
// 128 by any other byte, and the byte that makes it 0 is the end mark. So the
// answer ends at the 128th 0xFF in a row after data (127 of them are kept),
// or at the 255th when it starts erased. What comes before the end mark is
// what the working file keeps.

#include <cstdint>
#include <optional>
#include <span>

namespace velmar {

class EndMark {
 public:
  // Takes the next bytes of the answer, in order, however they are split;
  // returns where among them the end mark stands, once it has come.
  std::optional<std::size_t> find(std::span<const std::uint8_t> bytes);

 private:
  std::uint8_t counter_ = 1;
};

// How much of a whole answer is kept: the bytes before its end mark, or all
// of them when it has none.
std::size_t capturedLength(std::span<const std::uint8_t> answer);

}  // namespace velmar
