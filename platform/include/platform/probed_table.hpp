#pragma once
// An open-addressing hash table for keys that input files choose: linear
// probing, at most half full, a power-of-two number of slots.
//
// A table may start with a first hash of its caller's, one that is fast or
// keeps the keys of neighbouring items in neighbouring slots, and need not
// resist chosen keys. Under the first hash the table keeps one promise,
// whatever the order of inserts: no key it holds lies more than
// Traits::kLongProbe slots past its home slot, so that a search for a key
// it holds passes at most that many slots. Whatever would break it (an
// insert that had to pass more slots, growing or not, or a growth whose
// placing puts a key further), which keys chosen to collide under that hash
// would cause, turns the table before the key is left there: every key is
// placed again under the keyed hash of this run (platform/keyed_hash.hpp),
// and the table keeps that hash from then on. A table without a first hash
// uses the keyed hash from the start. The table applies the keyed hash
// itself, so no table of this kind can be made that is hashed without the
// run's key.
//
// What a table holds is described by its Traits:
//   using Slot;                  a trivially copyable slot (key and value)
//   static bool empty(const Slot&);
//   static bool matches(const Slot&, const Key&, std::uint64_t hash,
//                       const Context&...);
//                                whether the slot holds the key; `hash` is
//                                the key's hash under the table's present hash
//   static auto keyed_words(const Key&);
//                                what the keyed hash takes of a key: a 64-bit
//                                value or a std::array of them, equal exactly
//                                when the keys are, or the key's text as a
//                                std::string_view
//   static auto key_of(const Slot&, const Context&...);
//                                the key a slot holds, as a Key that
//                                keyed_words (and first_hash) take
// and, for a table with a first hash,
//   static constexpr std::size_t kLongProbe;
//   static std::uint64_t first_hash(const Key&);
// and, optionally,
//   static Slot rehashed(const Slot&, std::uint64_t hash);
//                                the slot as placed again under `hash` (a
//                                slot that keeps bits of its key's hash)
//   static std::uint64_t stored_hash(const Slot&);
//                                the hash (its low 32 bits at least) that
//                                rehashed() stored in the slot where it was
//                                placed (the table then has rehashed() store
//                                it at every insert too): a growth places
//                                slots without hashing their keys again
//   static constexpr std::size_t kMinCapacity;   slots at first (default 16)
//
// A Key is any type that the Traits' functions take: a lookup may hand over
// a key whose parts are read only when needed. `Context` is what the slots'
// keys need besides the slots (the list a slot's index refers to), passed to
// find and insert_at; most tables have none.
//
// Slots come from an Allocator: `Block allocate(std::size_t capacity)` gives
// `capacity` empty slots, owned by the Block (a std::unique_ptr, or a plain
// pointer into memory that outlives the table), and
// `static Slot* slots(const Block&)` finds them. A growth takes one block,
// whether it turns the table or not (a placing under the first hash that
// stops short is cleared and placed again in the same block), and a turn
// without a growth one block of the same size: a table takes a block at
// most each time it grows or turns. HeapSlots below takes them from the
// heap. Slot's default constructor must make an empty slot.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/keyed_hash.hpp"

namespace platform {

template <class Slot>
struct HeapSlots {
  using Block = std::unique_ptr<Slot[]>;
  Block allocate(std::size_t capacity) { return std::make_unique<Slot[]>(capacity); }
  static Slot* slots(const Block& block) noexcept { return block.get(); }
};

template <class Traits, class Allocator = HeapSlots<typename Traits::Slot>>
class ProbedTable {
 public:
  using Slot = typename Traits::Slot;

  // Where a search for a key ended: at the slot that holds it (`found`), or
  // at the empty slot where insert_at puts it. `hash` is the key's hash
  // under the table's hash of the time, `probes` the number of slots passed
  // before `index`.
  struct Probe {
    std::size_t index;
    bool found;
    std::uint64_t hash = 0;
    std::size_t probes = 0;
  };

  // An empty table; slots are taken at the first insert.
  explicit ProbedTable(Allocator allocator = Allocator()) : allocator_(std::move(allocator)) {}
  // An empty table with room for `keys` keys.
  ProbedTable(std::size_t keys, Allocator allocator) : allocator_(std::move(allocator)) {
    install(capacity_for(keys));
  }

  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  // Whether the table has turned to the keyed hash (always, without a first
  // hash).
  bool keyed() const noexcept { return keyed_; }
  Allocator& allocator() noexcept { return allocator_; }
  // The slots in use, capacity() of them.
  Slot* slots() noexcept { return slots_; }

  // The search for `key`.
  template <class Key, class... Context>
  Probe find(const Key& key, const Context&... context) const {
    const std::uint64_t h = hash(key);
    if (capacity_ == 0) [[unlikely]] return {0, false, h, 0};
    const std::size_t mask = capacity_ - 1;
    std::size_t i = static_cast<std::size_t>(h) & mask;
    for (std::size_t probes = 0;; i = (i + 1) & mask, ++probes) {
      const Slot& slot = slots_[i];
      if (Traits::empty(slot)) return {i, false, h, probes};
      if (Traits::matches(slot, key, h, context...)) return {i, true, h, probes};
    }
  }

  // The slot where a search ended (found, or where nothing was inserted
  // since).
  Slot& at(const Probe& probe) noexcept { return slots_[probe.index]; }
  const Slot& at(const Probe& probe) const noexcept { return slots_[probe.index]; }

  // Enters `slot`, which holds the key of `probe`, a search that did not
  // find it, with nothing inserted since.
  template <class... Context>
  void insert_at(const Probe& probe, const Slot& slot, const Context&... context) {
    std::size_t i = probe.index;
    if (capacity_ == 0) [[unlikely]] {
      install(capacity_for(0));
      i = static_cast<std::size_t>(probe.hash) & (capacity_ - 1);
    }
    if constexpr (kStoresHash) {
      slots_[i] = Traits::rehashed(slot, probe.hash);
    } else {
      slots_[i] = slot;
    }
    ++size_;
    const bool grows = size_ * 2 > capacity_;
    if constexpr (kFirstHash) {
      // The key lies probe.probes slots past its home, whether the table
      // grows now or not.
      if (probe.probes > Traits::kLongProbe && !keyed_) [[unlikely]] {
        place_all(grows ? capacity_ * 2 : capacity_, /*same_hash=*/false, /*turn=*/true,
                  context...);
        return;
      }
    }
    if (grows) place_all(capacity_ * 2, /*same_hash=*/true, /*turn=*/false, context...);
  }

  // Starts fetching the slot where a search for `key` begins.
  template <class Key>
  void prefetch(const Key& key) const {
    if (capacity_ != 0) {
      __builtin_prefetch(&slots_[static_cast<std::size_t>(hash(key)) & (capacity_ - 1)]);
    }
  }
  // The same, given the key's first hash: nothing once the table is keyed.
  void prefetch_first_hash(std::uint64_t first_hash) const {
    if (!keyed_ && capacity_ != 0) {
      __builtin_prefetch(&slots_[static_cast<std::size_t>(first_hash) & (capacity_ - 1)]);
    }
  }

  // Empties the table and gives back its slots; the first hash is used
  // again.
  void clear() noexcept {
    block_ = Block();
    slots_ = nullptr;
    capacity_ = 0;
    size_ = 0;
    keyed_ = !kFirstHash;
  }

 private:
  using Block = typename Allocator::Block;
  static constexpr bool kFirstHash = requires { Traits::kLongProbe; };
  static constexpr bool kStoresHash = requires(const Slot& slot) { Traits::stored_hash(slot); };

  static constexpr std::size_t min_capacity() noexcept {
    if constexpr (requires { Traits::kMinCapacity; }) {
      return Traits::kMinCapacity;
    } else {
      return 16;
    }
  }
  // The slots that hold `keys` keys at most half full.
  static std::size_t capacity_for(std::size_t keys) noexcept {
    std::size_t capacity = min_capacity();
    while (capacity / 2 < keys) capacity *= 2;
    return capacity;
  }

  static std::uint64_t keyed_hash_of(const HashKey& key, std::uint64_t value) noexcept {
    return keyed_hash(key, value);
  }
  template <std::size_t N>
  static std::uint64_t keyed_hash_of(const HashKey& key,
                                     const std::array<std::uint64_t, N>& words) noexcept {
    return keyed_hash_words(key, words);
  }
  static std::uint64_t keyed_hash_of(const HashKey& key, std::string_view text) noexcept {
    return keyed_hash_text(key, text);
  }

  template <class Key>
  std::uint64_t hash(const Key& key) const {
    if constexpr (kFirstHash) {
      if (!keyed_) return Traits::first_hash(key);
    }
    return keyed_hash_of(key_, Traits::keyed_words(key));
  }

  // Takes `capacity` new slots; gives the block of the slots before.
  Block install(std::size_t capacity) {
    Block old = std::exchange(block_, allocator_.allocate(capacity));
    slots_ = Allocator::slots(block_);
    capacity_ = capacity;
    return old;
  }

  // The hash of the key in `slot` under the present hash: the one stored
  // in the slot when the slots were placed under this hash and its stored
  // low 32 bits pick among `capacity` slots.
  template <class... Context>
  std::uint64_t hash_of_slot(const Slot& slot, std::size_t capacity, bool same_hash,
                             const Context&... context) const {
    if constexpr (kStoresHash) {
      if (same_hash && capacity <= (std::size_t{1} << 32)) return Traits::stored_hash(slot);
    }
    return hash(Traits::key_of(slot, context...));
  }

  // Moves the keys into `capacity` new slots, under the present hash (the
  // one they were placed under when `same_hash`). Under the first hash, a
  // key that would lie more than kLongProbe slots past its home turns the
  // table: the keys are placed under the keyed hash instead. With `turn`,
  // the table turns once the new slots are taken: a failed allocation
  // leaves it as it was.
  template <class... Context>
  void place_all(std::size_t capacity, bool same_hash, bool turn, const Context&... context) {
    const Slot* const old = slots_;
    const std::size_t old_capacity = capacity_;
    // The old slots, read below, go when this returns.
    [[maybe_unused]] const Block old_block = install(capacity);
    if (turn) keyed_ = true;
    if (place(old, old_capacity, same_hash, context...)) return;
    keyed_ = true;
    std::fill_n(slots_, capacity_, Slot{});
    place(old, old_capacity, /*same_hash=*/false, context...);
  }

  // Places the keys of the `old_capacity` slots at `old` into the present
  // slots, empty, under the present hash. Gives false, with the slots part
  // filled, as soon as a key would lie more than kLongProbe slots past its
  // home under the first hash.
  template <class... Context>
  bool place(const Slot* old, std::size_t old_capacity, bool same_hash, const Context&... context) {
    const std::size_t mask = capacity_ - 1;
    for (std::size_t s = 0; s < old_capacity; ++s) {
      const Slot& slot = old[s];
      if (Traits::empty(slot)) continue;
      const std::uint64_t h = hash_of_slot(slot, capacity_, same_hash, context...);
      const std::size_t home = static_cast<std::size_t>(h) & mask;
      std::size_t i = home;
      while (!Traits::empty(slots_[i])) i = (i + 1) & mask;
      if constexpr (kFirstHash) {
        if (!keyed_ && ((i - home) & mask) > Traits::kLongProbe) return false;
      }
      if constexpr (requires { Traits::rehashed(slot, h); }) {
        slots_[i] = Traits::rehashed(slot, h);
      } else {
        slots_[i] = slot;
      }
    }
    return true;
  }

  Allocator allocator_;
  HashKey key_ = run_hash_key();
  Block block_{};
  Slot* slots_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  bool keyed_ = !kFirstHash;
};

}  // namespace platform
