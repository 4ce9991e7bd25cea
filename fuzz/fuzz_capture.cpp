// The read-out's end mark against a plain statement of it: the copy
// stops at the 128th 0xFF in a row that follows other data, or at the 255th
// when the block starts with erased memory, and nowhere else.
#include <cstdint>
#include <cstdlib>

#include "link/end_mark.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t kept = velmar::capturedLength({data, size});
  if (kept > size) std::abort();
  // Found in two pieces, split where the first byte says, it is the same.
  if (size > 0) {
    const std::size_t split = data[0] % size;
    velmar::EndMark mark;
    auto found = mark.find({data, split});
    if (!found) {
      found = mark.find({data + split, size - split});
      if (found) *found += split;
    }
    if (found.value_or(size) != kept) std::abort();
  }
  std::size_t run = 0;
  bool sawData = false;
  for (std::size_t i = 0; i < size; ++i) {
    run = data[i] == 0xFF ? run + 1 : 0;
    sawData = sawData || data[i] != 0xFF;
    const bool endOfData = run == (sawData ? 128u : 255u);
    if (endOfData != (i == kept)) std::abort();
    if (endOfData) return 0;
  }
  if (kept != size) std::abort();
  return 0;
}
