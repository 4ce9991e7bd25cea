#pragma once
// How much of a read-flash answer belongs in the working file. The logger
// sends its whole memory; the data ends where erased memory (0xFF) begins.
// An 8-bit run counter decides where that is: it starts at 1, counts up on
// every 0xFF and is set to 128 by any other byte; the copy stops at the byte
// that makes it 0. So the copy ends at the 128th 0xFF in a row after data
// (keeping 127 of them), or at the 255th when the block starts erased.

#include <cstdint>
#include <span>

namespace velmar {

std::size_t capturedLength(std::span<const std::uint8_t> block);

}  // namespace velmar
