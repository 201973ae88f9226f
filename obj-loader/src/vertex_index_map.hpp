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
#include <memory>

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

}  // namespace obj_loader
