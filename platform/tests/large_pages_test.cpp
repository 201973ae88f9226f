// Pages of their own for large buffers: contents kept while they grow.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <unistd.h>

#include <tbb/task_arena.h>

#include "platform/large_pages.hpp"

namespace {

TEST(MappedPages, GrowingKeepsTheContents) {
  // Sizes below one large page, across it, and many large pages.
  const std::size_t sizes[] = {100, 5000, std::size_t{3} << 20, (std::size_t{7} << 20) + 1,
                               std::size_t{40} << 20};
  auto* data = static_cast<std::uint8_t*>(platform::map_pages(sizes[0]));
  ASSERT_NE(data, nullptr);
  for (std::size_t i = 0; i < sizes[0]; ++i) data[i] = static_cast<std::uint8_t>(i * 31);
  for (std::size_t k = 1; k < std::size(sizes); ++k) {
    data = static_cast<std::uint8_t*>(platform::remap_pages(data, sizes[k - 1], sizes[k]));
    ASSERT_NE(data, nullptr) << sizes[k];
    for (std::size_t i = 0; i < sizes[k - 1]; ++i) {
      ASSERT_EQ(data[i], static_cast<std::uint8_t>(i * 31)) << sizes[k] << " " << i;
    }
    for (std::size_t i = sizes[k - 1]; i < sizes[k]; ++i) data[i] = static_cast<std::uint8_t>(i * 31);
  }
  platform::unmap_pages(data, sizes[std::size(sizes) - 1]);
}

TEST(LargePages, GrowingAListKeepsItsElementsAndZeroesTheNewOnes) {
  // Below one large page, and across many (the block then fills whole ones).
  for (const std::size_t count : {std::size_t{5}, std::size_t{3} << 20}) {
    std::vector<std::uint64_t> list = {7, 8, 9};
    platform::grow_in_large_pages(list, count);
    ASSERT_EQ(list.size(), count + 3);
    EXPECT_EQ(list[0] + list[1] + list[2], 24u);
    for (std::size_t i = 3; i < list.size(); ++i) ASSERT_EQ(list[i], 0u) << count << " " << i;
    // Room asked for again is there already.
    const std::uint64_t* data = list.data();
    platform::reserve_in_large_pages(list, list.capacity() - list.size());
    EXPECT_EQ(list.data(), data);
  }
}

TEST(LargePages, PagesAreBackedWhileThisThreadFillsThemInOrder) {
  // One part and many, on one thread and on four: the fills come in rising
  // order (part by part when other threads back the pages), the last one the
  // whole range, and every byte written stays.
  for (const std::size_t bytes : {std::size_t{100}, (std::size_t{19} << 20) + 12345}) {
    for (const int threads : {1, 4}) {
      std::vector<std::uint8_t> block(bytes + 4096);
      std::uint8_t* data = block.data() + 7;
      std::vector<std::size_t> fills;
      tbb::task_arena(threads).execute([&] {
        platform::populate_pages_while(data, bytes, [&](std::size_t upto) {
          const std::size_t from = fills.empty() ? 0 : fills.back();
          ASSERT_GT(upto, from);
          for (std::size_t i = from; i < upto; ++i) data[i] = static_cast<std::uint8_t>(i * 13);
          fills.push_back(upto);
        });
      });
      ASSERT_FALSE(fills.empty());
      EXPECT_EQ(fills.back(), bytes) << bytes << " " << threads;
      if (threads > 1 && bytes > (std::size_t{8} << 20)) {
        EXPECT_GT(fills.size(), 2u);
      }
      for (std::size_t i = 0; i < bytes; ++i) {
        ASSERT_EQ(data[i], static_cast<std::uint8_t>(i * 13)) << i;
      }
    }
  }
}

TEST(LargePages, ReleasedPagesReadAsZeroAndTheRestIsKept) {
  // A range that begins and ends inside pages (of the system's size): only
  // the whole pages within it are given back.
  constexpr std::size_t kBytes = std::size_t{5} << 20;
  auto* data = static_cast<std::uint8_t*>(platform::map_pages(kBytes));
  ASSERT_NE(data, nullptr);
  std::fill_n(data, kBytes, std::uint8_t{0xab});
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t from = page * 3 + 100;
  const std::size_t to = (std::size_t{3} << 20) + page * 2 + 5;
  platform::release_pages(data + from, to - from);
  const std::size_t first_zero = page * 4;
  const std::size_t last_zero = (std::size_t{3} << 20) + page * 2;
  for (std::size_t i = 0; i < kBytes; ++i) {
    const std::uint8_t want = i >= first_zero && i < last_zero ? 0 : 0xab;
    ASSERT_EQ(data[i], want) << i;
  }
  // Written again, the pages hold what is written.
  data[first_zero] = 7;
  EXPECT_EQ(data[first_zero], 7);
  platform::unmap_pages(data, kBytes);
}

}  // namespace
