// ProbedTable: keys that collide under the first hash turn the table to the
// keyed hash and are all found again; ordinary keys keep the first hash
// through growth (both with slots that store their hash and without); a
// table without a first hash is keyed from the start; slots that keep bits
// of their hash and read their keys from a list outside stay found across
// growth and the turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/probed_table.hpp"

namespace {

// Keys with their values in the slots; key 0 marks an empty slot.
template <class SlotType>
struct PairsIn {
  using Slot = SlotType;
  static bool empty(const Slot& slot) { return slot.key == 0; }
  static bool matches(const Slot& slot, std::uint64_t key, std::uint64_t) {
    return slot.key == key;
  }
  static std::uint64_t key_of(const Slot& slot) { return slot.key; }
  static std::uint64_t keyed_words(std::uint64_t key) { return key; }
};
struct Pair {
  std::uint64_t key = 0;
  std::uint64_t value = 0;
};
using KeyedPairs = PairsIn<Pair>;
// The same with the key itself as the first hash: keys that agree in their
// low bits collide.
template <class SlotType>
struct FirstHashPairsIn : PairsIn<SlotType> {
  static constexpr std::size_t kLongProbe = 8;
  static std::uint64_t first_hash(std::uint64_t key) { return key; }
};
using Pairs = FirstHashPairsIn<Pair>;
// The same with slots that store the low bits of their key's hash.
struct HashedPair {
  std::uint64_t key = 0;
  std::uint64_t value = 0;
  std::uint32_t hash = 0;
};
struct HashedPairs : FirstHashPairsIn<HashedPair> {
  static std::uint64_t stored_hash(const Slot& slot) { return slot.hash; }
  static Slot rehashed(Slot slot, std::uint64_t hash) {
    slot.hash = static_cast<std::uint32_t>(hash);
    return slot;
  }
};

// Enters keys[i] with value i, then finds every key with its value. Gives
// the slots passed by the longest search.
template <class Table>
std::size_t fill_and_find(Table& table, const std::vector<std::uint64_t>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto probe = table.find(keys[i]);
    EXPECT_FALSE(probe.found) << keys[i];
    table.insert_at(probe, {keys[i], i});
    EXPECT_LE(2 * table.size(), table.capacity());
  }
  EXPECT_EQ(table.size(), keys.size());
  std::size_t longest = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto probe = table.find(keys[i]);
    EXPECT_TRUE(probe.found) << keys[i];
    if (!probe.found) continue;
    EXPECT_EQ(table.at(probe).value, i);
    longest = std::max(longest, probe.probes);
  }
  return longest;
}

template <class Table>
class FirstHashTable : public ::testing::Test {};
using FirstHashTables =
    ::testing::Types<platform::ProbedTable<Pairs>, platform::ProbedTable<HashedPairs>>;
TYPED_TEST_SUITE(FirstHashTable, FirstHashTables);

TYPED_TEST(FirstHashTable, KeysCollidingUnderTheFirstHashTurnItToTheKeyedHash) {
  // Growth goes on under the keyed hash.
  std::vector<std::uint64_t> colliding;
  for (std::uint64_t i = 1; i <= 2000; ++i) colliding.push_back(i << 32);
  TypeParam table;
  EXPECT_FALSE(table.keyed());
  const std::size_t longest = fill_and_find(table, colliding);
  EXPECT_TRUE(table.keyed());
  // Under the first hash every search would pass the keys before it.
  EXPECT_LT(longest, 64u);
  EXPECT_FALSE(table.find(std::uint64_t{2001} << 32).found);
}

TYPED_TEST(FirstHashTable, OrdinaryKeysKeepTheFirstHashAsTheTableGrows) {
  std::vector<std::uint64_t> keys;
  for (std::uint64_t i = 1; i <= 5000; ++i) keys.push_back(i);
  TypeParam table;
  EXPECT_EQ(fill_and_find(table, keys), 0u);
  EXPECT_FALSE(table.keyed());
  EXPECT_EQ(table.capacity(), 16384u);
  EXPECT_FALSE(table.find(5001).found);

  // A table emptied is searched and filled again, with the first hash.
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_FALSE(table.find(1).found);
  EXPECT_EQ(fill_and_find(table, {7, 8}), 0u);
}

TEST(ProbedTable, WithoutAFirstHashTheTableIsKeyedFromTheStart) {
  platform::ProbedTable<KeyedPairs> table;
  EXPECT_TRUE(table.keyed());
  const auto probe = table.find(5);
  EXPECT_FALSE(probe.found);
  EXPECT_EQ(table.capacity(), 0u);
  // The first insert takes the slots; a found slot's value may change.
  table.insert_at(probe, {5, 50});
  auto again = table.find(5);
  ASSERT_TRUE(again.found);
  table.at(again).value = 51;
  EXPECT_EQ(table.at(table.find(5)).value, 51u);

  std::vector<std::uint64_t> colliding;
  for (std::uint64_t i = 1; i <= 1000; ++i) colliding.push_back(i << 32);
  platform::ProbedTable<KeyedPairs> keyed;
  EXPECT_LT(fill_and_find(keyed, colliding), 64u);
  table.clear();
  EXPECT_TRUE(table.keyed());
  EXPECT_FALSE(table.find(5).found);
}

// Slots holding 16 bits of their key's hash and the key's index + 1 in a
// list outside the table, as a table over a large list of keys does.
struct TaggedIndices {
  using Slot = std::uint64_t;
  static constexpr std::uint64_t kTagMask = ~((std::uint64_t{1} << 48) - 1);
  static constexpr std::size_t kLongProbe = 8;
  static bool empty(Slot slot) { return slot == 0; }
  static bool matches(Slot slot, std::uint64_t key, std::uint64_t hash,
                      const std::vector<std::uint64_t>& keys) {
    return (slot & kTagMask) == (hash & kTagMask) && keys[(slot & ~kTagMask) - 1] == key;
  }
  static std::uint64_t key_of(Slot slot, const std::vector<std::uint64_t>& keys) {
    return keys[(slot & ~kTagMask) - 1];
  }
  static Slot rehashed(Slot slot, std::uint64_t hash) {
    return (hash & kTagMask) | (slot & ~kTagMask);
  }
  static std::uint64_t first_hash(std::uint64_t key) { return key; }
  static std::uint64_t keyed_words(std::uint64_t key) { return key; }
};

TEST(ProbedTable, SlotsThatKeepHashBitsAndReadKeysOutside) {
  // Ordinary keys first (the table grows under the first hash), then keys
  // that collide, each entered twice: the second time finds the first.
  std::vector<std::uint64_t> wanted;
  for (std::uint64_t i = 1; i <= 300; ++i) wanted.push_back(i);
  for (std::uint64_t i = 1; i <= 300; ++i) wanted.push_back(i << 40);
  std::vector<std::uint64_t> keys;
  platform::ProbedTable<TaggedIndices> table(4, {});
  EXPECT_EQ(table.capacity(), 16u);
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::uint64_t key : wanted) {
      const auto probe = table.find(key, keys);
      if (pass == 0) {
        ASSERT_FALSE(probe.found) << key;
        keys.push_back(key);
        table.insert_at(probe, (probe.hash & TaggedIndices::kTagMask) | keys.size(), keys);
      } else {
        ASSERT_TRUE(probe.found) << key;
        EXPECT_EQ(keys[(table.at(probe) & ~TaggedIndices::kTagMask) - 1], key);
      }
    }
  }
  EXPECT_TRUE(table.keyed());
  EXPECT_EQ(table.size(), wanted.size());
}

}  // namespace
