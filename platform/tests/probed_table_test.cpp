// ProbedTable: keys that collide under the first hash turn the table to the
// keyed hash and are all found again; ordinary keys keep the first hash
// through growth (both with slots that store their hash and without); under
// the first hash no key lies more than kLongProbe slots past its home,
// whatever the order of inserts (a growing insert that walks a run, keys
// that a growth's placing puts further); a table without a first hash is
// keyed from the start; slots that keep bits of their hash and read their
// keys from a list outside stay found across growth and the turn; a turn
// takes no more blocks of slots than a growth would.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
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

// Keys whose first hash the test chooses: the high 32 bits, the low ones
// telling apart keys of one home.
template <class Base>
struct ChosenHomes : Base {
  static std::uint64_t first_hash(std::uint64_t key) { return key >> 32; }
};

template <class Table>
class ChosenHomesTable : public ::testing::Test {};
using ChosenHomesTables = ::testing::Types<platform::ProbedTable<ChosenHomes<Pairs>>,
                                           platform::ProbedTable<ChosenHomes<HashedPairs>>>;
TYPED_TEST_SUITE(ChosenHomesTable, ChosenHomesTables);

// `count` first hashes from `first` on, one after the other.
std::vector<std::uint64_t> homes(std::uint64_t first, std::uint64_t count) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t h = first; h < first + count; ++h) out.push_back(h);
  return out;
}
std::vector<std::uint64_t> operator+(std::vector<std::uint64_t> a,
                                     const std::vector<std::uint64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TYPED_TEST(ChosenHomesTable, NoKeyLiesFurtherThanTheLongProbeUnderTheFirstHash) {
  // kLongProbe is 8. The first hashes of the keys in the order they are
  // entered, into a table made for `room` keys (0: the smallest, 16 slots);
  // the table grows at the insert that fills more than half of it.
  struct Case {
    const char* what;
    std::size_t room;
    std::vector<std::uint64_t> first_hashes;
    bool keyed;  // at the end
  };
  const Case cases[] = {
      // 32 keys at their homes (64 slots), the 33rd walks all of them and
      // doubles the table, where the homes stay the same.
      {"a run at its homes, then the growing insert at its start", 0, homes(0, 32) + homes(0, 1),
       true},
      {"the same, the growing insert in the run's middle", 0, homes(0, 32) + homes(20, 1), true},
      {"a run across the table's end, the growing insert at its start", 32,
       homes(48, 16) + homes(0, 16) + homes(48, 1), true},
      {"a run of 8 keys, the growing insert at its start (8 slots past home)", 0,
       homes(40, 24) + homes(0, 8) + homes(0, 1), false},
      {"9 keys of one home, the ninth growing the table", 0, std::vector<std::uint64_t>(9, 5),
       false},
      {"the same and a tenth", 0, std::vector<std::uint64_t>(10, 5), true},
      {"a run at its homes, then an insert at its start that does not grow", 64,
       homes(0, 20) + homes(0, 1), true},
      // 32 slots: five keys of home 31 fill slots 31 and 0 to 3, five of
      // homes 32 to 36 (0 to 4 among 32 slots) slots 4 to 8, each within 4
      // slots of home. The 17th key doubles the table, whose placing goes by
      // slot: four keys of home 31 and the five of homes 32 to 36 come
      // before the one in slot 31, which then lies 9 slots past its home.
      {"keys that a growth's placing puts further", 16,
       homes(16, 6) + std::vector<std::uint64_t>(5, 31) + homes(32, 5) + homes(22, 1), true},
      {"ordinary keys through growths", 0, homes(1, 300), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TypeParam table(c.room, {});
    std::vector<std::uint64_t> keys;
    for (const std::uint64_t first_hash : c.first_hashes) {
      const std::uint64_t key = first_hash << 32 | (keys.size() + 1);
      const auto probe = table.find(key);
      ASSERT_FALSE(probe.found);
      table.insert_at(probe, {key, keys.size()});
      keys.push_back(key);
      // After every insert: the table is keyed, or every key it holds is
      // found within kLongProbe slots; every key keeps its value.
      const bool keyed = table.keyed();
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto found = table.find(keys[i]);
        ASSERT_TRUE(found.found) << "key " << i << " after " << keys.size();
        EXPECT_EQ(table.at(found).value, i);
        if (!keyed) {
          EXPECT_LE(found.probes, 8u) << "key " << i << " after " << keys.size();
        }
      }
    }
    EXPECT_EQ(table.keyed(), c.keyed);
    EXPECT_EQ(table.size(), keys.size());
    EXPECT_LE(2 * table.size(), table.capacity());
  }
}

// Slots from the heap, counting the blocks taken, as an allocator of slots
// that are never given back before the table's owner goes would.
struct CountedSlots {
  using Block = std::unique_ptr<Pair[]>;
  std::size_t* blocks;
  Block allocate(std::size_t capacity) {
    ++*blocks;
    return std::make_unique<Pair[]>(capacity);
  }
  static Pair* slots(const Block& block) noexcept { return block.get(); }
};

TEST(ProbedTable, ATurnTakesAtMostTheBlockOfAGrowth) {
  // The first hashes of the keys in the order entered into a table of 32
  // slots (see NoKeyLiesFurtherThanTheLongProbeUnderTheFirstHash), and the
  // blocks taken after the first.
  struct Case {
    const char* what;
    std::vector<std::uint64_t> first_hashes;
    std::size_t more_blocks;
    bool keyed;
  };
  const Case cases[] = {
      {"a growth whose placing stops short",
       homes(16, 6) + std::vector<std::uint64_t>(5, 31) + homes(32, 5) + homes(22, 1), 1, true},
      {"a growing insert that walked a run", homes(0, 16) + homes(0, 1), 1, true},
      {"an insert that walked a run, without growth", homes(0, 10) + homes(0, 1), 1, true},
      {"ordinary keys through one growth", homes(0, 17), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t blocks = 0;
    platform::ProbedTable<ChosenHomes<Pairs>, CountedSlots> table(16, CountedSlots{&blocks});
    ASSERT_EQ(table.capacity(), 32u);
    ASSERT_EQ(blocks, 1u);
    std::vector<std::uint64_t> keys;
    for (const std::uint64_t first_hash : c.first_hashes) {
      const std::uint64_t key = first_hash << 32 | (keys.size() + 1);
      table.insert_at(table.find(key), {key, keys.size()});
      keys.push_back(key);
    }
    EXPECT_EQ(blocks, 1 + c.more_blocks);
    EXPECT_EQ(table.keyed(), c.keyed);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto found = table.find(keys[i]);
      ASSERT_TRUE(found.found) << i;
      EXPECT_EQ(table.at(found).value, i);
    }
  }
}

// Slots from the heap until `left` blocks were given, then std::bad_alloc.
struct FailingSlots {
  using Block = std::unique_ptr<Pair[]>;
  int* left;
  Block allocate(std::size_t capacity) {
    if ((*left)-- <= 0) throw std::bad_alloc();
    return std::make_unique<Pair[]>(capacity);
  }
  static Pair* slots(const Block& block) noexcept { return block.get(); }
};

TEST(ProbedTable, AFailedAllocationLeavesEveryKeyFound) {
  // Into 32 slots, when no block can be taken: an insert that walks a run
  // (a turn) without and with growth, and an ordinary growth.
  const std::vector<std::uint64_t> sequences[] = {homes(0, 10) + homes(0, 1),
                                                  homes(0, 16) + homes(0, 1), homes(0, 17)};
  for (const auto& first_hashes : sequences) {
    int left = 1;
    platform::ProbedTable<ChosenHomes<Pairs>, FailingSlots> table(16, FailingSlots{&left});
    std::vector<std::uint64_t> keys;
    bool threw = false;
    for (const std::uint64_t first_hash : first_hashes) {
      const std::uint64_t key = first_hash << 32 | (keys.size() + 1);
      try {
        table.insert_at(table.find(key), {key, keys.size()});
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      keys.push_back(key);
    }
    EXPECT_TRUE(threw);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto found = table.find(keys[i]);
      ASSERT_TRUE(found.found) << i;
      EXPECT_EQ(table.at(found).value, i);
    }
  }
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
