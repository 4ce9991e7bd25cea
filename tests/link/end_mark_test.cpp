/*
 * Checks capturedLength, which cuts a captured block where erased memory (0xFF) begins, and
 * EndMark, which must report the same end position however an answer is split into pieces. A 0xFF
 * run of up to 127 bytes counts as data. A longer run keeps 127 bytes when it follows data, or 254
 * when the block itself starts erased.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "link/end_mark.h"

using velmar::capturedLength;
using velmar::EndMark;

namespace {
// block({{0x10, 1}, {0xFF, 200}}) gives one 0x10 byte followed by 200 bytes of 0xFF.
std::vector<std::uint8_t> block(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<std::uint8_t> bytes;
  for (const auto& [value, count] : runs) bytes.insert(bytes.end(), std::size_t(count), std::uint8_t(value));
  return bytes;
}
}  // namespace

TEST(CapturedLength, StopsWhereErasedMemoryBegins) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
    std::size_t kept;
  };
  const Case cases[] = {
      {"a short 0xFF run is data", {0x05, 0x06, 0xFF, 0xFF, 0x07}, 5},
      {"data then erased memory keeps 127 0xFF", block({{0x10, 1}, {0xFF, 200}}), 128},
      {"a block that starts erased keeps 254 0xFF", block({{0xFF, 300}}), 254},
      {"a run of 127 is still data", block({{0x00, 1}, {0xFF, 127}, {0x42, 1}}), 129},
      {"erased memory, then data, then erased memory", block({{0xFF, 10}, {0x33, 1}, {0xFF, 130}}), 10 + 1 + 127},
      {"a block that ends early is written whole", block({{0x20, 50}, {0xFF, 20}}), 70},
      {"an empty block writes nothing", {}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(capturedLength(c.block), c.kept) << c.what;
}

TEST(EndMark, IsFoundHoweverTheAnswerIsSplit) {
  // An answer arrives in pieces of any size; the end mark must be found at
  // the same byte as in the whole answer, also when its run spans pieces.
  std::vector<std::uint8_t> answer = block({{0xFF, 3}, {0x20, 40}, {0xFF, 127}, {0x21, 1}, {0xFF, 200}});
  // The 127-byte run is still data, so the mark lies 127 bytes into the final 200-byte run, at
  // byte 298.
  const std::size_t endMark = 3 + 40 + 127 + 1 + 127;
  for (std::size_t piece : {1u, 2u, 7u, 127u, 128u, 500u}) {
    EndMark mark;
    std::optional<std::size_t> found;
    std::size_t from = 0;
    // The loop ends once the mark is found; find answers with a position inside the piece, hence
    // from + *at.
    for (; from < answer.size() && !found; from += piece) {
      const std::size_t size = std::min(piece, answer.size() - from);
      if (const auto at = mark.find({answer.data() + from, size})) found = from + *at;
    }
    EXPECT_EQ(found, endMark) << "pieces of " << piece;
  }
}
