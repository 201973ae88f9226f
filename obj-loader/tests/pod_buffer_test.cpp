// PodBuffer: values kept while the buffer grows from the heap into pages of
// its own and on within them.

#include <gtest/gtest.h>

#include <cstdint>

#include "obj_loader/pod_buffer.hpp"

namespace {

using obj_loader::PodBuffer;

TEST(PodBuffer, GrowingPastTheHeapKeepsEveryValue) {
  PodBuffer<std::uint32_t> values;
  constexpr std::uint32_t kCount = 3'000'000;  // 12 MB, grown one value at a time
  for (std::uint32_t i = 0; i < kCount; ++i) values.push_back(i * 7);
  ASSERT_EQ(values.size(), kCount);
  for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(values[i], i * 7) << i;

  PodBuffer<std::uint32_t> copy = values;
  copy.append(values.begin(), values.end());  // its own values, growing
  ASSERT_EQ(copy.size(), 2 * kCount);
  for (std::uint32_t i = 0; i < 2 * kCount; ++i) ASSERT_EQ(copy[i], (i % kCount) * 7) << i;

  copy.resize(kCount + 5, 9);
  EXPECT_EQ(copy[kCount - 1], (kCount - 1) * 7);
  copy.resize(4 * kCount, 9);
  EXPECT_EQ(copy[kCount + 4], 4u * 7);  // kept by the shrink
  EXPECT_EQ(copy[kCount + 5], 9u);
  EXPECT_EQ(copy[4 * kCount - 1], 9u);
  copy.release();
  EXPECT_TRUE(copy.empty());

  PodBuffer<double> grid;
  const double triple[3] = {1.5, -2.5, 3.25};
  for (int i = 0; i < 400'000; ++i) grid.append_n<3>(triple);
  ASSERT_EQ(grid.size(), 1'200'000u);
  EXPECT_EQ(grid[1'199'998], -2.5);
  EXPECT_EQ(values, PodBuffer<std::uint32_t>(values));
}

}  // namespace
