/*
 * Checks page steps over byte offsets: 150 bytes forward or back, back never below 0, toStart at
 * 0, toEnd beyond 2^40, and forward clamping at the int64 maximum instead of wrapping.
 */
#include <gtest/gtest.h>

#include <limits>

#include "flash/paging.h"

using namespace velmar;

TEST(Paging, StepsByOneHundredFiftyBytesWithinBounds) {
  EXPECT_EQ(paging::forward(0), 150);
  EXPECT_EQ(paging::back(300), 150);
  EXPECT_EQ(paging::back(150), 0);
  EXPECT_EQ(paging::back(100), 0);
  EXPECT_EQ(paging::toStart(), 0);
  EXPECT_GT(paging::toEnd(), std::int64_t(1) << 40);  // past any file that loads
}

TEST(Paging, ForwardSaturatesInsteadOfOverflowing) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(paging::forward(max - 150), max);
  EXPECT_EQ(paging::forward(max - 1), max);
  EXPECT_EQ(paging::forward(max), max);
}
