#pragma once
// The index that finds, among numbered entries made from a block's text,
// the entry of a key, and the pass that makes a block's entries unique by
// key: each key keeps the place of its first entry and takes the value of
// its last.
//
// The keys are the file's: the index is a platform::ProbedTable, hashed with
// the run's key.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "orvex_parsers/gocad/grammar.hpp"
#include "platform/probed_table.hpp"

namespace orvex_parsers::detail {

// The slots of the index, four bytes each: the entry's number from 1 (0
// marks an empty slot) in the low 26 bits, the top 6 bits of its key's hash
// above them, which most searches compare instead of the key's text.
// `Keys` gives the key of an entry by its number: keys(i).
template <class Keys>
struct EntryKeySlots {
  static constexpr int kEntryBits = 26;
  static constexpr std::uint32_t kEntryMask = (std::uint32_t{1} << kEntryBits) - 1;
  struct Slot {
    std::uint32_t bits = 0;
  };
  static std::uint32_t tag(std::uint64_t hash) noexcept {
    return static_cast<std::uint32_t>(hash >> (64 - (32 - kEntryBits))) << kEntryBits;
  }
  static Slot of_entry(std::size_t i) noexcept { return {static_cast<std::uint32_t>(i + 1)}; }
  static std::size_t entry(const Slot& slot) noexcept { return (slot.bits & kEntryMask) - 1; }
  static bool empty(const Slot& slot) noexcept { return slot.bits == 0; }
  static bool matches(const Slot& slot, std::string_view key, std::uint64_t hash,
                      const Keys& keys) {
    return (slot.bits & ~kEntryMask) == tag(hash) && keys(entry(slot)) == key;
  }
  static std::string_view keyed_words(std::string_view key) noexcept { return key; }
  static std::string_view key_of(const Slot& slot, const Keys& keys) { return keys(entry(slot)); }
  static Slot rehashed(const Slot& slot, std::uint64_t hash) noexcept {
    return {(slot.bits & kEntryMask) | tag(hash)};
  }
};

// The entries 0, 1, ... of a list whose keys `keys` gives (keys(i), a
// std::string_view, for each entry added so far), found by key. A list of a
// few entries is searched through directly; a longer one through a table.
//
// A block stands in a window of at most 100 MiB, two bytes or more an
// entry: its entries number fewer than kMostEntries, which a slot numbers.
template <class Keys>
class EntryIndex {
 public:
  using Slots = EntryKeySlots<Keys>;
  static constexpr std::size_t kMostEntries = Slots::kEntryMask;
  // Lists of at most this many entries are searched through directly.
  static constexpr std::size_t kCompared = 16;

  // An index for at most `most` entries, the table made at once with room
  // for `room` of them (else grown with the entries added).
  EntryIndex(Keys keys, std::size_t most, std::size_t room = 0)
      : keys_(std::move(keys)), direct_(most <= kCompared) {
    if (most > kMostEntries) throw gocad_error("Ran out of memory");
    if (!direct_ && room > 0) table_ = platform::ProbedTable<Slots>(room, {});
  }

  std::size_t size() const noexcept { return size_; }

  // The number of the entry whose key is `key`, if one was added.
  std::optional<std::size_t> find(std::string_view key) {
    if (direct_) {
      for (std::size_t i = 0; i < size_; ++i) {
        if (keys_(i) == key) return i;
      }
      return std::nullopt;
    }
    probe_ = table_.find(key, keys_);
    if (probe_.found) return Slots::entry(table_.at(probe_));
    return std::nullopt;
  }

  // Enters the next entry, numbered size(), whose key the find just before
  // did not find; keys(size()) gives it.
  void add() {
    if (!direct_) {
      table_.insert_at(probe_, Slots::rehashed(Slots::of_entry(size_), probe_.hash), keys_);
    }
    ++size_;
  }

 private:
  Keys keys_;
  bool direct_;
  std::size_t size_ = 0;
  platform::ProbedTable<Slots> table_;
  typename platform::ProbedTable<Slots>::Probe probe_{0, false};
};

// Makes a list of unique entries from entries as written: each_written(f)
// calls f(key, rest...) for each in order. The first entry of a key is
// appended (append(key, rest...), after which keys(i) gives its key), a
// later one replaces the values of the entry made (replace(i, key,
// rest...)). `index` holds the entries made, for finds after.
template <class Keys, class EachWritten, class Append, class Replace>
void keep_last_values(EntryIndex<Keys>& index, EachWritten&& each_written, Append&& append,
                      Replace&& replace) {
  each_written([&](std::string_view key, auto&&... rest) {
    if (const std::optional<std::size_t> i = index.find(key)) {
      replace(*i, key, rest...);
      return;
    }
    append(key, rest...);
    index.add();
  });
}

}  // namespace orvex_parsers::detail
