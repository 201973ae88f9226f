#pragma once
// The index maps of a model under construction: a hash table
// (platform/probed_table.hpp) from a vertex reference triple to the 32-bit
// index it was given. Keys always hold a valid position, so a negative first
// number marks an empty slot.
//
// The table starts with a hash that keeps the keys of neighbouring positions
// in neighbouring slots: faces refer to nearby vertices, so lookups stay in
// cache. When a probe runs long (many triples of one position, or keys
// chosen to collide), every key is placed again under the run's keyed hash.
// Each slot keeps the low bits of its key's hash, so that a growth places
// the keys again without hashing them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

#include "obj_loader/pod_buffer.hpp"
#include "platform/probed_table.hpp"

namespace obj_loader {

struct VertexKey {
  std::int64_t p = 0;
  std::int64_t t = 0;
  std::int64_t n = 0;
  bool operator==(const VertexKey&) const = default;
};

// The slots of a VertexIndexMap (see platform/probed_table.hpp).
struct VertexIndexSlots {
  struct Slot {
    VertexKey key{-1, 0, 0};
    std::uint32_t value = 0;
    std::uint32_t hash = 0;  // the low bits of the key's hash where it was placed
  };
  static constexpr std::size_t kLongProbe = 32;
  static constexpr std::size_t kMinCapacity = 64;

  static bool empty(const Slot& slot) noexcept { return slot.key.p < 0; }
  static bool matches(const Slot& slot, const VertexKey& key, std::uint64_t) noexcept {
    return slot.key == key;
  }
  static const VertexKey& key_of(const Slot& slot) noexcept { return slot.key; }
  static std::uint64_t stored_hash(const Slot& slot) noexcept { return slot.hash; }
  static Slot rehashed(Slot slot, std::uint64_t hash) noexcept {
    slot.hash = static_cast<std::uint32_t>(hash);
    return slot;
  }
  // Two slots per position, the top bit of mix() picking one.
  static std::uint64_t first_hash(const VertexKey& k) noexcept {
    return (static_cast<std::uint64_t>(k.p) << 1) ^ (mix(k) >> 63);
  }
  // A fixed mixer of the whole triple: a file can choose triples that
  // collide under it, so it only picks between a position's two slots.
  static std::uint64_t mix(const VertexKey& k) noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(k.p) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.t) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<std::uint64_t>(k.n) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
  }
  static std::array<std::uint64_t, 3> keyed_words(const VertexKey& k) noexcept {
    return {static_cast<std::uint64_t>(k.p), static_cast<std::uint64_t>(k.t),
            static_cast<std::uint64_t>(k.n)};
  }
};

class VertexIndexMap {
 public:
  std::size_t size() const noexcept { return table_.size(); }

  // The slot of `key`: holding it when `found`, else the empty slot where
  // insert_at would put it.
  using Slot = platform::ProbedTable<VertexIndexSlots>::Probe;
  Slot find(const VertexKey& key) const { return table_.find(key); }
  std::uint32_t value_at(const Slot& slot) const noexcept { return table_.at(slot).value; }

  // Enters `key` with `value` at a slot that find() returned for it (and
  // nothing was inserted since).
  void insert_at(const Slot& slot, const VertexKey& key, std::uint32_t value) {
    table_.insert_at(slot, {key, value});
  }

  void clear() noexcept { table_.clear(); }

 private:
  platform::ProbedTable<VertexIndexSlots> table_;
};

// The reference numbers of a model's vertices, by vertex index: 12 bytes a
// vertex while every number fits 32 bits; a vertex with a number that does
// not (possible only for texture and normal numbers of a file without such
// values) keeps its numbers whole in a map aside.
class VertexKeys {
 public:
  std::size_t size() const noexcept { return packed_.size(); }

  void push_back(const VertexKey& key) {
    Packed packed;
    if (!pack(key, packed)) {
      wide_.emplace(packed_.size(), key);
      packed = Packed{kWide, kWide, kWide};
    }
    packed_.push_back(packed);
  }

  VertexKey operator[](std::size_t i) const {
    const Packed& k = packed_[i];
    if (k.p == kWide) return wide_.find(i)->second;
    return VertexKey{unpack(k.p), unpack(k.t), unpack(k.n)};
  }

  // Whether vertex i (below size()) has position p.
  bool has_position(std::size_t i, std::int64_t p) const noexcept {
    const std::uint32_t packed = packed_[i].p;
    if (packed == kWide) return wide_.find(i)->second.p == p;
    return unpack(packed) == p;
  }

  // Whether vertex i (below size()) is `key`.
  bool holds(std::size_t i, const VertexKey& key) const noexcept {
    Packed packed;
    if (pack(key, packed)) return packed_[i] == packed;
    return packed_[i].p == kWide && wide_.find(i)->second == key;
  }

  void release() noexcept {
    packed_.release();
    wide_.clear();
  }

 private:
  // Each number + 1 (0 for none); kWide: the numbers are in wide_.
  struct Packed {
    std::uint32_t p, t, n;
    bool operator==(const Packed&) const = default;
  };
  static constexpr std::uint32_t kWide = std::numeric_limits<std::uint32_t>::max();

  static bool pack(std::int64_t number, std::uint32_t& out) noexcept {
    if (number < -1 || number >= std::int64_t{kWide} - 1) return false;
    out = static_cast<std::uint32_t>(number + 1);
    return true;
  }
  static bool pack(const VertexKey& key, Packed& out) noexcept {
    return pack(key.p, out.p) && pack(key.t, out.t) && pack(key.n, out.n);
  }
  static std::int64_t unpack(std::uint32_t packed) noexcept {
    return static_cast<std::int64_t>(packed) - 1;
  }

  PodBuffer<Packed> packed_;
  std::unordered_map<std::size_t, VertexKey> wide_;
};

// The shared-index map of the model under construction, for models that
// follow one another. The model's vertices keep their reference numbers (see
// VertexKeys); the first vertex of a position that a model enters is found
// through that position's entry of a table indexed by position number, which
// holds the vertex's index; a further vertex of the same position (another
// texture coordinate or normal) goes to a hash map. An entry counts only when
// it names a vertex of the model under construction with that position, so
// moving on to the next model costs nothing, and the table, 4 bytes per
// position read (never larger than the file gives), is touched once for the
// whole file.
class SharedVertexMap {
 public:
  std::size_t size() const noexcept { return keys_.size(); }

  struct Slot {
    std::size_t index;  // vertex index (direct and found), or position
                        // number (direct, not found)
    bool direct;
    bool found;
    VertexIndexMap::Slot other{0, false};  // the hash map's search (not direct)
  };

  // The slot of `key` among triples whose position is below `positions`
  // (a key with another position is never found; insert_at is not called
  // for it).
  Slot find(const VertexKey& key, std::size_t positions) {
    if (key.p < 0 || static_cast<std::uint64_t>(key.p) >= positions) return {0, false, false};
    const auto p = static_cast<std::size_t>(key.p);
    if (table_.size() < positions) table_.resize(positions, kNoVertex);
    const std::size_t first = table_[p];
    if (first >= keys_.size() || !keys_.has_position(first, key.p)) {
      // The position has no vertex yet: this key goes to the table.
      return {p, true, false};
    }
    if (keys_.holds(first, key)) return {first, true, true};
    const VertexIndexMap::Slot other = others_.find(key);
    return {0, false, other.found, other};
  }

  std::uint32_t value_at(const Slot& slot) const noexcept {
    return slot.direct ? static_cast<std::uint32_t>(slot.index) : others_.value_at(slot.other);
  }

  // Enters `key` as vertex size() at a slot that find() returned for it (and
  // nothing was inserted since).
  void insert_at(const Slot& slot, const VertexKey& key) {
    const auto index = static_cast<std::uint32_t>(keys_.size());
    keys_.push_back(key);
    if (slot.direct) {
      table_[slot.index] = index;
      return;
    }
    others_.insert_at(slot.other, key, index);
  }

  // The reference numbers of the model's vertices.
  const VertexKeys& keys() const noexcept { return keys_; }

  // Hands out the model's vertices and empties the map for the next model.
  VertexKeys take_keys() {
    others_.clear();
    return std::exchange(keys_, VertexKeys{});
  }

  // Gives back the memory of the table and the hash map.
  void release() noexcept {
    table_.release();
    others_.clear();
    keys_.release();
  }

 private:
  static constexpr std::uint32_t kNoVertex = std::numeric_limits<std::uint32_t>::max();

  PodBuffer<std::uint32_t> table_;
  VertexKeys keys_;
  VertexIndexMap others_;
};

}  // namespace obj_loader
