#include "orvex_geometry/tetrahedral_to_tin.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "mesh_checks.hpp"
#include "orvex_geometry/property_ops.hpp"
#include "platform/keyed_hash.hpp"

namespace orvex_geometry {

namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// A cross-product component that counts as zero: within ε of zero, or a
// positive number within 4 units in the last place of zero. NaN never does.
bool counts_as_zero(double value) {
  if (std::fabs(value) <= kPlaneEpsilon) return true;
  return value > 0.0 && std::bit_cast<std::uint64_t>(value) <= 4;
}

// −0.0 becomes 0.0 so that equal positions hash alike.
double without_negative_zero(double value) { return value + 0.0; }

bool has_nan(const Point& p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }

// Positions and property values come from the file, so every hash below is
// keyed with the run's key: no file can choose them to collide.

// Hash of a position without NaN; 0.0 and −0.0 hash alike.
std::uint64_t position_hash(const platform::HashKey& key, const Point& p) {
  return platform::keyed_hash_words(
      key, std::array<std::uint64_t, 3>{std::bit_cast<std::uint64_t>(without_negative_zero(p.x)),
                                        std::bit_cast<std::uint64_t>(without_negative_zero(p.y)),
                                        std::bit_cast<std::uint64_t>(without_negative_zero(p.z))});
}

// Open-addressing table from a position to the first vertex found there.
// Slots hold a vertex index; the key is that vertex's position, compared as
// numbers (0.0 equals −0.0). Positions with a NaN coordinate are never
// entered: NaN equals nothing, so such a vertex shares no position.
class PositionTable {
 public:
  PositionTable(std::span<const Point> vertices, const platform::HashKey& key)
      : vertices_(vertices), key_(key) {
    std::size_t capacity = 16;
    while (capacity < vertices.size() * 2) capacity *= 2;
    slots_.assign(capacity, kNone);
    mask_ = capacity - 1;
  }

  // The slot where the search for the position of vertex `index` starts,
  // fetched into the cache meanwhile: the search comes some vertices later,
  // and neither waits for the hash nor for the memory.
  std::size_t start_slot(std::uint64_t index) const {
    const std::size_t slot = position_hash(key_, vertices_[index]) & mask_;
    __builtin_prefetch(&slots_[slot]);
    return slot;
  }

  // The vertex already entered at the position of vertex `index`, or kNone
  // after entering `index` itself; the search starts at `slot`
  // (start_slot(index)).
  std::uint64_t find_or_insert(std::uint64_t index, std::size_t slot) {
    const Point& p = vertices_[index];
    for (;; slot = (slot + 1) & mask_) {
      const std::uint64_t held = slots_[slot];
      if (held == kNone) {
        slots_[slot] = index;
        return kNone;
      }
      const Point& q = vertices_[held];
      if (q.x == p.x && q.y == p.y && q.z == p.z) return held;
    }
  }

 private:
  std::span<const Point> vertices_;
  platform::HashKey key_;
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// Words gathered to be hashed together under the run's key.
struct KeyedWords {
  const platform::HashKey& key;
  std::vector<std::uint64_t> words;
  void add(std::uint64_t word) { words.push_back(word); }
  std::uint64_t hash() const {
    return platform::keyed_hash_text(
        key, std::string_view(reinterpret_cast<const char*>(words.data()),
                              words.size() * sizeof(std::uint64_t)));
  }
};

template <class T>
void add_scalar(KeyedWords& out, const T& value) {
  if constexpr (std::is_floating_point_v<T>) {
    out.add(std::bit_cast<std::uint64_t>(without_negative_zero(static_cast<double>(value))));
  } else if constexpr (std::is_same_v<T, DateTime>) {
    out.add(static_cast<std::uint64_t>(value.days));
    out.add(std::uint64_t{value.seconds_of_day} << 32 | value.nanoseconds);
  } else {
    out.add(static_cast<std::uint64_t>(value));
  }
}

// Adds the words of one column element in agreement with its equality: equal
// values (0.0 and −0.0 included) give the same words. NaN values never reach
// it.
void add_element(KeyedWords& out, const ElementValue& element) {
  out.add(element.value.index());
  std::visit(
      [&](const auto& alternative) {
        using Alternative = std::decay_t<decltype(alternative)>;
        if constexpr (!std::is_same_v<Alternative, std::monostate>) {
          if (!alternative) {
            out.add(1);
            return;
          }
          using Value = typename Alternative::value_type;
          const Value& value = *alternative;
          if constexpr (std::is_same_v<Value, std::string>) {
            out.add(platform::keyed_hash_text(out.key, value));
          } else if constexpr (IsVector<Value>::value) {
            out.add(value.size());
            for (const auto& item : value) add_scalar(out, item);
          } else {
            add_scalar(out, value);
          }
        }
      },
      element.value);
}

// Step 1: the representative of every vertex (itself unless an earlier vertex
// at the same position has the same values in every Points column).
//
// Vertices at one position that stand for themselves are kept per position and
// value hash, so a vertex is compared only with earlier ones whose values may
// equal its own: many vertices at one position with different values cost a
// hash lookup each, not a comparison with every earlier one. Values compare
// as an equivalence apart from NaN, so at most one earlier vertex can match;
// a vertex whose values hold a NaN matches none and is never entered.
std::vector<std::uint64_t> find_representatives(std::span<const Point> vertices,
                                                const std::vector<Property>& columns) {
  const std::uint64_t count = vertices.size();
  std::vector<std::uint64_t> representative(count);
  std::vector<const Property*> point_columns;
  for (const Property& column : columns) {
    if (column.alignment == PropertyAlignment::Points) point_columns.push_back(&column);
  }

  const auto same_values = [&](std::uint64_t a, std::uint64_t b) {
    for (const Property* column : point_columns) {
      if (!(property_value_at(*column, a) == property_value_at(*column, b))) return false;
    }
    return true;
  };
  const platform::HashKey& key = platform::run_hash_key();
  KeyedWords value_words{key, {}};
  const auto values_hash = [&](std::uint64_t index) {
    value_words.words.clear();
    for (const Property* column : point_columns) {
      add_element(value_words, property_value_at(*column, index));
    }
    return value_words.hash();
  };

  struct Key {
    std::uint64_t position;  // the first vertex found at the position
    std::uint64_t values;    // hash of the values
    bool operator==(const Key&) const = default;
  };
  struct KeyWords {
    std::array<std::uint64_t, 2> operator()(const Key& key) const {
      return {key.position, key.values};
    }
  };
  // Chains of vertices that stand for themselves, one per key, in the order
  // they were found; only positions met twice are entered.
  std::unordered_map<Key, std::uint64_t, platform::KeyedWordsHash<Key, KeyWords>> chain_heads;
  std::vector<std::uint64_t> next_in_chain;
  std::vector<std::uint8_t> entered;
  if (!point_columns.empty()) {
    next_in_chain.assign(count, kNone);
    entered.assign(count, 0);
  }
  const auto enter = [&](std::uint64_t position, std::uint64_t index) {
    // Joins `index` to an earlier vertex of the same key, or starts or extends
    // the key's chain with it.
    entered[index] = 1;
    if (!same_values(index, index)) return index;
    auto [head, inserted] = chain_heads.try_emplace(Key{position, values_hash(index)}, index);
    if (inserted) return index;
    std::uint64_t last = kNone;
    for (std::uint64_t j = head->second; j != kNone; j = next_in_chain[j]) {
      if (same_values(index, j)) return j;
      last = j;
    }
    next_in_chain[last] = index;
    return index;
  };

  PositionTable table(vertices, key);
  // The start slots of the next kAhead vertices, found ahead of their search.
  constexpr std::uint64_t kAhead = 16;
  std::array<std::size_t, kAhead> start_slots{};
  for (std::uint64_t i = 0; i < std::min(count, kAhead); ++i) start_slots[i] = table.start_slot(i);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t slot = start_slots[i % kAhead];
    if (i + kAhead < count) start_slots[i % kAhead] = table.start_slot(i + kAhead);
    representative[i] = i;
    if (has_nan(vertices[i])) continue;
    const std::uint64_t first = table.find_or_insert(i, slot);
    if (first == kNone) continue;
    if (point_columns.empty()) {
      representative[i] = first;
      continue;
    }
    if (!entered[first]) enter(first, first);
    representative[i] = enter(first, i);
  }
  return representative;
}

// Step 2 for one tetrahedron: whether it has collapsed or is flat.
bool is_excluded(const Tetrahedron& tetrahedron, std::span<const Point> vertices,
                 const std::vector<std::uint64_t>& representative) {
  std::array<std::uint64_t, 4> v{};
  for (int k = 0; k < 4; ++k) v[k] = representative[tetrahedron.vertices[k]];
  std::sort(v.begin(), v.end());
  if (v[0] == v[1] || v[1] == v[2] || v[2] == v[3]) return true;
  const Point& a = vertices[v[0]];
  const Point& b = vertices[v[1]];
  const Point& c = vertices[v[2]];
  const Point& d = vertices[v[3]];
  const auto abc = triangle_plane(a, b, c);
  if (!abc) return true;
  const auto abd = triangle_plane(a, b, d);
  if (!abd) return true;
  const Vec3& m = abc->normal;
  const Vec3& k = abd->normal;
  const double s = ((m.x * d.x + m.y * d.y) + m.z * d.z) + abc->d;
  const double r = ((k.x * c.x + k.y * c.y) + k.z * c.z) + abd->d;
  return std::fabs(s) < kPlaneEpsilon || std::fabs(r) < kPlaneEpsilon;
}

// Step 2 on the worker pool. Every tetrahedron's flag is written by exactly
// one task and depends only on shared, unchanging data, so the result is the
// same however the range is split.
std::vector<std::uint8_t> find_excluded(std::span<const Tetrahedron> tetrahedra,
                                        std::span<const Point> vertices,
                                        const std::vector<std::uint64_t>& representative) {
  std::vector<std::uint8_t> excluded(tetrahedra.size(), 0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, tetrahedra.size(), 4096),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t t = range.begin(); t != range.end(); ++t) {
                        excluded[t] = is_excluded(tetrahedra[t], vertices, representative) ? 1 : 0;
                      }
                    });
  return excluded;
}

}  // namespace

std::optional<Plane> triangle_plane(const Point& p, const Point& q, const Point& r) {
  const Vec3 u{q.x - p.x, q.y - p.y, q.z - p.z};
  const Vec3 v{r.x - p.x, r.y - p.y, r.z - p.z};
  const Vec3 w{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  if (counts_as_zero(w.x) && counts_as_zero(w.y) && counts_as_zero(w.z)) return std::nullopt;
  const double k = 1.0 / std::sqrt((w.x * w.x + w.y * w.y) + w.z * w.z);
  Plane plane;
  plane.normal = Vec3{k * w.x, k * w.y, k * w.z};
  const Vec3& n = plane.normal;
  plane.d = -((n.y * p.y + n.x * p.x) + n.z * p.z);
  return plane;
}

TinGeometry tetrahedral_to_tin(TetrahedralGeometry solid) {
  const std::source_location location = std::source_location::current();
  const std::span<const Point> vertices = solid.vertices.view();
  const std::span<const Tetrahedron> tetrahedra = solid.elements.view();
  const std::vector<Property>& columns = solid.header.columns;
  detail::check_element_indices(solid.header.name, tetrahedra, vertices.size(), location);
  detail::check_column_lengths(solid.header, vertices.size(), tetrahedra.size(), location);

  const std::vector<std::uint64_t> representative = find_representatives(vertices, columns);
  const std::vector<std::uint8_t> excluded = find_excluded(tetrahedra, vertices, representative);

  std::vector<Property> mesh_columns;
  mesh_columns.reserve(columns.size());
  for (const Property& column : columns) {
    Property empty = new_property(column.type, column.name);
    empty.alignment = column.alignment;
    mesh_columns.push_back(std::move(empty));
  }
  TinGeometry mesh = new_primitive_geometry<Triangle>(
      solid.header.name, Point{}, std::move(mesh_columns), std::move(solid.header.properties), 0);

  std::uint64_t kept = 0;
  for (std::uint8_t flag : excluded) kept += flag == 0 ? 1 : 0;
  std::vector<Point>& mesh_vertices = mesh.vertices.mutable_data();
  std::vector<Triangle>& triangles = mesh.elements.mutable_data();
  mesh_vertices.reserve(std::min<std::uint64_t>(vertices.size(), kept * 4));
  triangles.reserve(kept * 4);

  std::vector<std::size_t> point_columns;
  std::vector<std::size_t> cell_columns;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    (columns[k].alignment == PropertyAlignment::Cells ? cell_columns : point_columns).push_back(k);
  }

  // Mesh index of each representative, made on first use.
  std::vector<std::uint64_t> mesh_index(vertices.size(), kNone);
  const auto mesh_vertex = [&](std::uint64_t corner) {
    std::uint64_t& index = mesh_index[corner];
    if (index == kNone) {
      index = mesh_vertices.size();
      mesh_vertices.push_back(vertices[corner]);
      for (std::size_t k : point_columns) {
        copy_property_values(mesh.header.columns[k], property_value_at(columns[k], corner));
      }
    }
    return index;
  };

  for (std::size_t t = 0; t < tetrahedra.size(); ++t) {
    if (excluded[t]) continue;
    const auto& stored = tetrahedra[t].vertices;
    const std::uint64_t a = representative[stored[0]];
    const std::uint64_t b = representative[stored[1]];
    const std::uint64_t c = representative[stored[2]];
    const std::uint64_t d = representative[stored[3]];
    const std::uint64_t faces[4][3] = {{c, b, a}, {b, c, d}, {a, b, d}, {c, a, d}};
    for (const auto& face : faces) {
      const std::uint64_t i0 = mesh_vertex(face[0]);
      const std::uint64_t i1 = mesh_vertex(face[1]);
      const std::uint64_t i2 = mesh_vertex(face[2]);
      triangles.push_back(Triangle{{i0, i1, i2}});
      for (std::size_t k : cell_columns) {
        copy_property_values(mesh.header.columns[k], property_value_at(columns[k], t));
      }
    }
  }
  return mesh;
}

}  // namespace orvex_geometry
