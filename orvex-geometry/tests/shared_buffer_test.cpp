#include "orvex_geometry/shared_buffer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace orvex_geometry {
namespace {

std::vector<int> contents(const SharedBuffer<int>& buffer) {
  return {buffer.begin(), buffer.end()};
}

TEST(SharedBuffer, PushReturnsIndexOfNewElement) {
  SharedBuffer<int> buffer;
  EXPECT_TRUE(buffer.is_unique());
  EXPECT_EQ(buffer.push(10), 0u);
  EXPECT_EQ(buffer.push(11), 1u);
  EXPECT_EQ(buffer.push(12), 2u);
  EXPECT_EQ(contents(buffer), (std::vector<int>{10, 11, 12}));
}

TEST(SharedBuffer, PushOnCopyLeavesOtherHolderUnchanged) {
  SharedBuffer<int> first;
  first.push(1);
  first.push(2);
  SharedBuffer<int> second = first;
  EXPECT_FALSE(first.is_unique());
  EXPECT_FALSE(second.is_unique());
  EXPECT_TRUE(second.shares_block_with(first));

  // Both would append at index 2; the copy gets a block of its own.
  EXPECT_EQ(second.push(3), 2u);
  EXPECT_TRUE(second.is_unique());
  EXPECT_FALSE(second.shares_block_with(first));
  EXPECT_EQ(contents(first), (std::vector<int>{1, 2}));
  EXPECT_EQ(contents(second), (std::vector<int>{1, 2, 3}));

  // The first holder is alone again: its push keeps its block.
  const auto* block_before = first.block().get();
  EXPECT_EQ(first.push(4), 2u);
  EXPECT_EQ(first.block().get(), block_before);
  EXPECT_EQ(contents(first), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(contents(second), (std::vector<int>{1, 2, 3}));
}

TEST(SharedBuffer, SoleHolderAfterCopyReleasedDoesNotCopy) {
  SharedBuffer<int> buffer;
  buffer.push(7);
  { SharedBuffer<int> copy = buffer; }
  EXPECT_TRUE(buffer.is_unique());
  const auto* block_before = buffer.block().get();
  EXPECT_EQ(buffer.push(8), 1u);
  EXPECT_EQ(buffer.block().get(), block_before);
  EXPECT_TRUE(buffer.is_unique());
  EXPECT_EQ(buffer.holder_count(), 1);
}

// A holder that once held its block alone must not keep assuming so: a
// reference handed out by block() or a copy taken later makes the next
// change copy the block.
TEST(SharedBuffer, ReferenceTakenAfterSoleChangeIsNotChanged) {
  SharedBuffer<int> buffer;
  buffer.push(1);
  ASSERT_TRUE(buffer.is_unique());
  const std::shared_ptr<const std::vector<int>> held = buffer.block();
  EXPECT_FALSE(buffer.is_unique());
  EXPECT_EQ(buffer.push(2), 1u);
  EXPECT_EQ(*held, (std::vector<int>{1}));
  EXPECT_EQ(contents(buffer), (std::vector<int>{1, 2}));

  const SharedBuffer<int> copy = buffer;
  buffer.mutable_data().push_back(3);
  EXPECT_EQ(contents(copy), (std::vector<int>{1, 2}));
  EXPECT_EQ(contents(buffer), (std::vector<int>{1, 2, 3}));
}

// Copying takes the source by const reference and writes nothing in it, so
// threads may copy one holder at the same time; each copy changes only its
// own block.
TEST(SharedBuffer, ThreadsCopyingOneHolderChangeOnlyTheirCopies) {
  SharedBuffer<int> source;
  for (int i = 0; i < 100; ++i) source.push(i);
  const SharedBuffer<int>& shared = source;
  std::vector<std::vector<int>> seen(4);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&shared, &seen, t] {
        for (int round = 0; round < 200; ++round) {
          SharedBuffer<int> copy = shared;
          copy.push(1000 + t);
          if (round == 0) seen[t] = contents(copy);
        }
      });
    }
  }
  EXPECT_EQ(source.size(), 100u);
  EXPECT_TRUE(source.is_unique());
  for (int t = 0; t < 4; ++t) {
    ASSERT_EQ(seen[t].size(), 101u);
    EXPECT_EQ(seen[t].back(), 1000 + t);
  }
}

TEST(SharedBuffer, AssignmentSharesAndMovedFromHolderStaysUsable) {
  SharedBuffer<int> source;
  source.push(1);
  SharedBuffer<int> target;
  target = source;
  EXPECT_FALSE(source.is_unique());
  EXPECT_TRUE(target.shares_block_with(source));

  SharedBuffer<int> moved = std::move(source);
  EXPECT_EQ(contents(moved), (std::vector<int>{1}));
  EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): documented state
  EXPECT_EQ(source.push(5), 0u);
  EXPECT_EQ(contents(source), (std::vector<int>{5}));
  EXPECT_EQ(contents(target), (std::vector<int>{1}));
}

}  // namespace
}  // namespace orvex_geometry
