#pragma once
// The index maps of a model under construction: an open-addressing hash
// table (linear probing, at most half full) from a vertex reference triple to
// the 32-bit index it was given. Keys always hold a valid position, so a
// negative first number marks an empty slot.
//
// The table starts with a hash that keeps the keys of neighbouring positions
// in neighbouring slots: faces refer to nearby vertices, so lookups stay in
// cache. When a probe runs long (many triples of one position, or positions
// far apart colliding), every key is placed again with a mixing hash.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "obj_loader/pod_buffer.hpp"

namespace obj_loader {

struct VertexKey {
  std::int64_t p = 0;
  std::int64_t t = 0;
  std::int64_t n = 0;
  bool operator==(const VertexKey&) const = default;
};

class VertexIndexMap {
 public:
  std::size_t size() const noexcept { return size_; }

  // The slot of `key`: holding it when `found`, else the empty slot where
  // insert_at would put it.
  struct Slot {
    std::size_t index;
    bool found;
  };
  Slot find(const VertexKey& key) {
    if (capacity_ == 0) grow();
    std::size_t i = hash(key) & (capacity_ - 1);
    for (std::size_t probes = 0;; ++probes) {
      const Entry& e = entries_[i];
      if (e.key.p < 0) {
        last_probes_ = probes;
        return {i, false};
      }
      if (e.key == key) return {i, true};
      i = (i + 1) & (capacity_ - 1);
    }
  }
  std::uint32_t value_at(const Slot& slot) const noexcept { return entries_[slot.index].value; }

  // Enters `key` with `value` at a slot that find() returned for it (and
  // nothing was inserted since).
  void insert_at(const Slot& slot, const VertexKey& key, std::uint32_t value) {
    entries_[slot.index] = Entry{key, value};
    ++size_;
    if (size_ * 2 > capacity_) {
      grow();
    } else if (last_probes_ > kLongProbe && !mixing_) {
      mixing_ = true;
      rehash(capacity_);
    }
  }

  // Calls f(key, value) for every entry, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < capacity_; ++i) {
      if (entries_[i].key.p >= 0) f(entries_[i].key, entries_[i].value);
    }
  }

  void clear() noexcept {
    entries_.reset();
    capacity_ = 0;
    size_ = 0;
    mixing_ = false;
  }

 private:
  struct Entry {
    VertexKey key{-1, 0, 0};
    std::uint32_t value = 0;
  };

  static constexpr std::size_t kLongProbe = 32;

  static std::uint64_t mix(const VertexKey& k) noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(k.p) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.t) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<std::uint64_t>(k.n) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
  }
  std::size_t hash(const VertexKey& k) const noexcept {
    if (mixing_) return static_cast<std::size_t>(mix(k));
    // Two slots per position, the texture and normal numbers picking one.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(k.p) << 1) ^ (mix(k) >> 63));
  }

  void grow() { rehash(capacity_ == 0 ? 64 : capacity_ * 2); }

  void rehash(std::size_t capacity) {
    std::unique_ptr<Entry[]> entries(new Entry[capacity]);
    for (std::size_t i = 0; i < capacity_; ++i) {
      const Entry& e = entries_[i];
      if (e.key.p < 0) continue;
      std::size_t j = hash(e.key) & (capacity - 1);
      while (entries[j].key.p >= 0) j = (j + 1) & (capacity - 1);
      entries[j] = e;
    }
    entries_ = std::move(entries);
    capacity_ = capacity;
  }

  std::unique_ptr<Entry[]> entries_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::size_t last_probes_ = 0;
  bool mixing_ = false;
};

// The shared-index map of the model under construction, for models that
// follow one another. The first triple of a position that a model enters
// lies in that position's entry of a table indexed by position number; a
// further triple of the same position (another texture coordinate or
// normal), or one whose numbers do not fit the entry, goes to a hash map.
// Entries carry the number of the model that wrote them, so moving on to the
// next model costs nothing, and the table, one entry per position read (never
// larger than the file gives), is touched once for the whole file.
class SharedVertexMap {
 public:
  std::size_t size() const noexcept { return size_; }

  struct Slot {
    std::size_t index;  // position number, or the hash map's slot
    bool direct;
    bool found;
  };

  // The slot of `key` among triples whose position is below `positions`
  // (a key with another position is never found; insert_at is not called
  // for it).
  Slot find(const VertexKey& key, std::size_t positions) {
    if (key.p < 0 || static_cast<std::uint64_t>(key.p) >= positions) return {0, false, false};
    const auto p = static_cast<std::size_t>(key.p);
    if (table_.size() < positions) table_.resize(positions, Entry{});
    const Entry& e = table_[p];
    std::uint32_t t = 0;
    std::uint32_t n = 0;
    const bool fits = encode(key.t, t) && encode(key.n, n);
    if (e.model == model_) {
      if (fits && e.t == t && e.n == n) return {p, true, true};
    } else if (fits) {
      // The position has no triple yet: this key would have gone here.
      return {p, true, false};
    }
    if (others_.size() == 0) return {0, false, false};
    const VertexIndexMap::Slot slot = others_.find(key);
    return {slot.index, false, slot.found};
  }

  std::uint32_t value_at(const Slot& slot) const noexcept {
    return slot.direct ? table_[slot.index].index
                       : others_.value_at(VertexIndexMap::Slot{slot.index, true});
  }

  // Enters `key` with `value` at a slot that find() returned for it (and
  // nothing was inserted since).
  void insert_at(const Slot& slot, const VertexKey& key, std::uint32_t value) {
    ++size_;
    if (slot.direct) {
      Entry& e = table_[slot.index];
      e.model = model_;
      e.index = value;
      encode(key.t, e.t);
      encode(key.n, e.n);
      return;
    }
    // The hash map's slot is looked up again: find() may not have asked it.
    others_.insert_at(others_.find(key), key, value);
  }

  // Calls f(key, value) for every entry, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t p = 0; p < table_.size(); ++p) {
      const Entry& e = table_[p];
      if (e.model == model_) {
        f(VertexKey{static_cast<std::int64_t>(p), decode(e.t), decode(e.n)}, e.index);
      }
    }
    others_.for_each(f);
  }

  // Gives back the memory of the table and the hash map.
  void release() noexcept {
    table_.release();
    others_.clear();
    size_ = 0;
  }

  // Empties the map for the next model.
  void clear() {
    size_ = 0;
    others_.clear();
    if (++model_ == 0) {
      // The model number wrapped: every entry is stale.
      std::fill(table_.begin(), table_.end(), Entry{});
      model_ = 1;
    }
  }

 private:
  struct Entry {
    std::uint32_t model = 0;  // 0: never written
    std::uint32_t index = 0;
    std::uint32_t t = 0;  // number + 1, 0 for none
    std::uint32_t n = 0;
  };

  static bool encode(std::int64_t number, std::uint32_t& out) noexcept {
    if (number < -1 || number >= std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
      return false;
    }
    out = static_cast<std::uint32_t>(number + 1);
    return true;
  }
  static std::int64_t decode(std::uint32_t stored) noexcept {
    return static_cast<std::int64_t>(stored) - 1;
  }

  PodBuffer<Entry> table_;
  VertexIndexMap others_;
  std::uint32_t model_ = 1;
  std::size_t size_ = 0;
};

}  // namespace obj_loader
