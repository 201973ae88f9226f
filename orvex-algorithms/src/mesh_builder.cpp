#include "orvex_algorithms/mesh_builder.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <string>

#include "orvex_geometry/geometry_error.hpp"
#include "platform/hash.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/large_pages.hpp"

namespace orvex_algorithms::segmentation {

namespace og = orvex_geometry;

namespace {

std::uint64_t canonical_bits(double value) {
  if (value == 0.0) return 0;
  if (std::isnan(value)) return 0x7ff8000000000000ULL;
  return std::bit_cast<std::uint64_t>(value);
}

bool has_nan(const VertexKey& key) {
  return std::isnan(key.x) || std::isnan(key.y) || std::isnan(key.z);
}

bool same_position(const og::Point& a, const og::Point& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

[[noreturn]] void invalid_sgrid(std::string msg,
                                std::source_location loc = std::source_location::current()) {
  og::raise(og::GeometryError::InvalidSGrid{std::move(msg)}, loc);
}

// |lower - upper|; the magnitude of the difference of two int64 values
// always fits in 64 unsigned bits.
std::uint64_t axis_extent(std::int64_t lower, std::int64_t upper) {
  return lower <= upper ? static_cast<std::uint64_t>(upper) - static_cast<std::uint64_t>(lower)
                        : static_cast<std::uint64_t>(lower) - static_cast<std::uint64_t>(upper);
}

// The node-flag rule (node_flag_matcher), inlined into convert_with_node_flags.
std::size_t node_flag_times(std::uint8_t face, const std::array<std::uint32_t, 4>& words) {
  const unsigned axis = face / 2U;
  const std::uint32_t own = std::uint32_t{1} << (12U + axis);
  if ((words[0] & own) != 0) return 1;
  const std::uint32_t marks = (std::uint32_t{1} << (15U + axis)) | (std::uint32_t{1} << 28U);
  for (std::uint32_t word : words) {
    if ((word & marks) == 0) return 0;
  }
  return 1;
}

}  // namespace

std::uint64_t fnv1a_hash(const VertexKey& key) {
  std::uint64_t hash = platform::fnv1a(key.face);
  hash = platform::fnv1a_add(hash, canonical_bits(key.x));
  hash = platform::fnv1a_add(hash, canonical_bits(key.y));
  return platform::fnv1a_add(hash, canonical_bits(key.z));
}

std::uint64_t push_vertex(MeshBuilder& builder, og::Point position) {
  return builder.mesh.vertices.push(position);
}

void push_builder_triangle(MeshBuilder& builder, og::Triangle triangle) {
  builder.mesh.elements.push(triangle);
}

std::pair<std::uint64_t, bool> insert_unique_vertex(MeshBuilder& builder, og::Point position,
                                                    std::uint8_t face) {
  const VertexKey key{face, position.x, position.y, position.z};
  // A NaN key equals nothing: entering it would only lengthen one hash chain.
  if (has_nan(key)) return {push_vertex(builder, position), false};
  if (builder.dedupe) {
    auto found = builder.vertex_map.find(key);
    if (found != builder.vertex_map.end()) return {found->second, false};
    const std::uint64_t index = push_vertex(builder, position);
    builder.vertex_map.emplace(key, index);
    return {index, true};
  }
  const std::uint64_t index = push_vertex(builder, position);
  const bool inserted = builder.vertex_map.insert_or_assign(key, index).second;
  return {index, inserted};
}

std::vector<std::uint32_t> be_words_to_u32(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint32_t> words(bytes.size() / 4);
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::uint8_t* b = bytes.data() + 4 * w;
    words[w] = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
               (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
  }
  return words;
}

og::Point split_node_corner(const og::SGridGeometry& grid, std::uint64_t node,
                            std::uint8_t corner) {
  if (grid.split_node_index && !grid.split_node_index->empty()) {
    auto found = grid.split_node_index->find(node);
    if (found != grid.split_node_index->end()) {
      for (std::uint64_t record : found->second) {
        const og::SplitNode& split = grid.split_nodes[record];
        if (split.cell_flags[corner] != 0) return split.position;
      }
    }
  }
  return grid.points[node];
}

SGridExtent check_sgrid(const og::SGridGeometry& grid) {
  SGridExtent extent;
  extent.ni = axis_extent(grid.bounds.lower.x, grid.bounds.upper.x);
  extent.nj = axis_extent(grid.bounds.lower.y, grid.bounds.upper.y);
  extent.nk = axis_extent(grid.bounds.lower.z, grid.bounds.upper.z);
  std::uint64_t nodes = 0;
  if (__builtin_mul_overflow(extent.ni, extent.nj, &nodes) ||
      __builtin_mul_overflow(nodes, extent.nk, &nodes)) {
    invalid_sgrid("the index bounds give more nodes than can be counted");
  }
  extent.nodes = nodes;
  if (grid.points.size() < nodes) {
    invalid_sgrid(std::to_string(grid.points.size()) + " points for " + std::to_string(nodes) +
                  " nodes");
  }
  if (grid.node_flags && grid.node_flags->size() / 4 < nodes) {
    invalid_sgrid(std::to_string(grid.node_flags->size() / 4) + " node flag words for " +
                  std::to_string(nodes) + " nodes");
  }
  if (grid.split_node_index) {
    const std::uint64_t records = grid.split_nodes.size();
    for (const auto& [node, positions] : *grid.split_node_index) {
      for (std::uint64_t record : positions) {
        if (record >= records) {
          invalid_sgrid("split node record " + std::to_string(record) + " of node " +
                        std::to_string(node) + " does not exist (" + std::to_string(records) +
                        " records)");
        }
      }
    }
  }
  return extent;
}

std::size_t node_flag_matcher(std::uint8_t face, const std::array<std::uint32_t, 4>& words) {
  return node_flag_times(face, words);
}

namespace {

std::uint32_t be_word_at(const std::uint8_t* bytes, std::uint64_t node) {
  const std::uint8_t* b = bytes + 4 * node;
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

// Walks the cells (k outermost, i innermost), skips rows of cells that
// `row_may_emit(dj, dk)` rules out, excluded cells and cells that
// `cell_may_emit` rules out, and calls emit(face, nodes) as often as the
// matcher says for every face. Flag words are read in place from the grid's
// bytes; a grid without node flags reads 0 for every node.
template <class RowFilter, class CellFilter, class Matcher, class Emit>
void walk_faces(const og::SGridGeometry& grid, const SGridExtent& extent, RowFilter&& row_may_emit,
                CellFilter&& cell_may_emit, Matcher&& matcher, Emit&& emit) {
  const std::uint8_t* flag_bytes =
      grid.node_flags && extent.nodes != 0 ? grid.node_flags->view().data() : nullptr;
  const auto word_of = [flag_bytes](std::uint64_t node) -> std::uint32_t {
    return flag_bytes == nullptr ? 0U : be_word_at(flag_bytes, node);
  };
  const std::uint64_t ni = extent.ni;
  const std::uint64_t nij = extent.ni * extent.nj;
  for (std::uint64_t dk = 0; dk + 1 < extent.nk; ++dk) {
    for (std::uint64_t dj = 0; dj + 1 < extent.nj; ++dj) {
      if (!row_may_emit(dj, dk)) continue;
      for (std::uint64_t di = 0; di + 1 < extent.ni; ++di) {
        const std::uint64_t base = di + ni * dj + nij * dk;
        std::array<std::uint64_t, 8> nodes;
        std::array<std::uint32_t, 8> words;
        for (std::uint8_t c = 0; c < 8; ++c) {
          nodes[c] = base + (c & 1U) + ni * ((c >> 1) & 1U) + nij * ((c >> 2) & 1U);
          words[c] = word_of(nodes[c]);
        }
        if ((words[0] & kExcludedCellBit) != 0) continue;
        if (!cell_may_emit(words)) continue;
        for (std::uint8_t face = 0; face < 6; ++face) {
          const auto& q = kFaceCorners[face];
          const std::array<std::uint32_t, 4> face_words = {words[q[0]], words[q[1]], words[q[2]],
                                                           words[q[3]]};
          const std::size_t times = matcher(face, face_words);
          for (std::size_t t = 0; t < times; ++t) emit(face, nodes);
        }
      }
    }
  }
}

// Emits one face, its corners at `p` (kFaceCorners order, the nodes `n`), as
// up to two triangles along the Q0-Q2 diagonal, collapsed triangles dropped.
// `vertex(position, face, node)` gives the index of a corner's vertex,
// `triangle(t)` takes a triangle.
template <class Vertex, class TriangleSink>
void emit_quad(const std::array<og::Point, 4>& p, const std::array<std::uint64_t, 4>& n,
               std::uint8_t face, Vertex&& vertex, TriangleSink&& triangle) {
  if (same_position(p[0], p[2])) return;
  const bool drop_first = same_position(p[1], p[0]) || same_position(p[1], p[2]);
  const bool drop_second = same_position(p[3], p[0]) || same_position(p[3], p[2]);
  if (drop_first && drop_second) return;
  const std::uint64_t v0 = vertex(p[0], face, n[0]);
  std::uint64_t v1 = 0;
  if (!drop_first) v1 = vertex(p[1], face, n[1]);
  const std::uint64_t v2 = vertex(p[2], face, n[2]);
  std::uint64_t v3 = 0;
  if (!drop_second) v3 = vertex(p[3], face, n[3]);
  if (!drop_first) triangle(og::Triangle{{v0, v2, v1}});
  if (!drop_second) triangle(og::Triangle{{v0, v3, v2}});
}

// The corners of face `face` of the cell with nodes `nodes`: their nodes and
// their positions from `corner(node, c)`.
template <class Corner>
void face_corners(Corner&& corner, std::uint8_t face, const std::array<std::uint64_t, 8>& nodes,
                  std::array<og::Point, 4>& p, std::array<std::uint64_t, 4>& n) {
  const auto& q = kFaceCorners[face];
  for (int c = 0; c < 4; ++c) {
    n[c] = nodes[q[c]];
    p[c] = corner(n[c], q[c]);
  }
}

bool has_cells(const og::SGridGeometry& grid, const SGridExtent& extent) {
  // Cells run from lower while below upper - 1 on every axis.
  const og::GridBound& b = grid.bounds;
  return b.upper.x > b.lower.x && b.upper.y > b.lower.y && b.upper.z > b.lower.z &&
         extent.ni >= 2 && extent.nj >= 2 && extent.nk >= 2;
}

// The bits node_flag_matcher looks at: a cell none of whose corners has one
// of them has no selected face.
constexpr std::uint32_t kFaceSelectionBits = 0x3f000U | (std::uint32_t{1} << 28U);

// Corner positions for the conversion: the nodes that have split-node records
// are marked in a bit set, so the record table is searched only for them.
class CornerPositions {
 public:
  CornerPositions(const og::SGridGeometry& grid, std::uint64_t nodes)
      : grid_(grid), points_(grid.points.view()) {
    if (grid.split_node_index && !grid.split_node_index->empty()) {
      split_.assign(static_cast<std::size_t>(nodes / 64 + 1), 0);
      for (const auto& entry : *grid.split_node_index) {
        if (entry.first < nodes) split_[entry.first / 64] |= std::uint64_t{1} << (entry.first % 64);
      }
    }
  }
  bool is_split(std::uint64_t node) const {
    return !split_.empty() && ((split_[node / 64] >> (node % 64)) & 1U) != 0;
  }
  og::Point operator()(std::uint64_t node, std::uint8_t corner) const {
    if (is_split(node)) return split_node_corner(grid_, node, corner);
    return points_[node];
  }

 private:
  const og::SGridGeometry& grid_;
  std::span<const og::Point> points_;
  std::vector<std::uint64_t> split_;
};

// The vertex table of the conversion: open addressing with linear probing,
// at most half full, one 64-bit slot per vertex holding 16 bits of its hash,
// its face number and its index + 1 (0 is an empty slot); positions are
// compared against the vertex list. Keys compare as insert_unique_vertex's
// do (0.0 equals -0.0; a position with NaN is never entered). The table
// starts with a fast unkeyed hash; when a probe runs long, which positions
// chosen to collide would cause, every entry is placed again under a hash
// keyed for this run.
class VertexTable {
 public:
  explicit VertexTable(std::uint64_t expected) {
    std::size_t capacity = 1024;
    while (capacity / 2 < expected) capacity *= 2;
    allocate(capacity);
  }

  // Starts fetching the slot where a search for the key would begin.
  void prefetch(const og::Point& position, std::uint8_t face) const {
    const std::size_t i = static_cast<std::size_t>(hash(position, face)) & (capacity_ - 1);
    __builtin_prefetch(&slots_[i]);
  }

  std::uint64_t find_or_add(const og::Point& position, std::uint8_t face,
                            std::vector<og::Point>& vertices) {
    if (std::isnan(position.x) || std::isnan(position.y) || std::isnan(position.z)) {
      return append(position, vertices);
    }
    const std::uint64_t h = hash(position, face);
    const std::uint64_t tag_face = (h & kTagMask) | (std::uint64_t{face} << kFaceShift);
    const std::size_t mask = capacity_ - 1;
    std::size_t i = static_cast<std::size_t>(h) & mask;
    std::size_t probes = 0;
    for (;; i = (i + 1) & mask, ++probes) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) break;
      if ((slot & ~kIndexMask) == tag_face) {
        const std::uint64_t index = (slot & kIndexMask) - 1;
        if (same_position(vertices[index], position)) return index;
      }
    }
    const std::uint64_t index = append(position, vertices);
    if (index + 1 > kIndexMask) invalid_sgrid("the mesh would hold more vertices than can be indexed");
    slots_[i] = tag_face | (index + 1);
    ++size_;
    if (size_ * 2 > capacity_) {
      rehash(capacity_ * 2, vertices);
    } else if (probes > kLongProbe && !keyed_) {
      keyed_ = true;
      rehash(capacity_, vertices);
    }
    return index;
  }

 private:
  static constexpr int kFaceShift = 40;
  static constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kFaceShift) - 1;
  static constexpr std::uint64_t kTagMask = ~((std::uint64_t{1} << 48) - 1);
  static constexpr std::size_t kLongProbe = 64;

  static std::uint64_t append(const og::Point& position, std::vector<og::Point>& vertices) {
    vertices.push_back(position);
    return vertices.size() - 1;
  }

  std::uint64_t hash(const og::Point& p, std::uint8_t face) const {
    const std::uint64_t x = canonical_bits(p.x);
    const std::uint64_t y = canonical_bits(p.y);
    const std::uint64_t z = canonical_bits(p.z);
    if (keyed_) {
      const platform::HashKey& key = platform::run_hash_key();
      std::uint64_t h = platform::keyed_hash(key, face);
      h = platform::keyed_hash(key, h ^ z);
      h = platform::keyed_hash(key, h ^ y);
      return platform::keyed_hash(key, h ^ x);
    }
    std::uint64_t h = (x * 0x9E3779B97F4A7C15ULL) ^ std::rotl(y * 0xC2B2AE3D27D4EB4FULL, 21) ^
                      std::rotl(z * 0x165667B19E3779F9ULL, 42) ^ face;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 29;
    return h;
  }

  void allocate(std::size_t capacity) {
    slots_ = std::make_unique_for_overwrite<std::uint64_t[]>(capacity);
    platform::advise_large_pages(slots_.get(), capacity * sizeof(std::uint64_t));
    std::fill_n(slots_.get(), capacity, std::uint64_t{0});
    capacity_ = capacity;
  }

  void rehash(std::size_t capacity, const std::vector<og::Point>& vertices) {
    std::unique_ptr<std::uint64_t[]> old = std::move(slots_);
    const std::size_t old_capacity = capacity_;
    allocate(capacity);
    const std::size_t mask = capacity - 1;
    for (std::size_t s = 0; s < old_capacity; ++s) {
      const std::uint64_t slot = old[s];
      if (slot == 0) continue;
      const std::uint64_t index = (slot & kIndexMask) - 1;
      const auto face = static_cast<std::uint8_t>((slot >> kFaceShift) & 0xffU);
      const std::uint64_t h = hash(vertices[index], face);
      std::size_t i = static_cast<std::size_t>(h) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = (h & kTagMask) | (slot & ~kTagMask);
    }
  }

  std::unique_ptr<std::uint64_t[]> slots_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  bool keyed_ = false;
};

}  // namespace

MeshBuilder convert_to_mesh_with_matcher(const og::SGridGeometry& grid, MeshBuilder builder,
                                         const FaceMatcher& matcher) {
  const SGridExtent extent = check_sgrid(grid);
  if (!has_cells(grid, extent)) return builder;
  const auto corner = [&grid](std::uint64_t node, std::uint8_t c) {
    return split_node_corner(grid, node, c);
  };
  const auto vertex = [&builder](const og::Point& p, std::uint8_t face, std::uint64_t) {
    return insert_unique_vertex(builder, p, face).first;
  };
  const auto triangle = [&builder](const og::Triangle& t) { push_builder_triangle(builder, t); };
  walk_faces(
      grid, extent, [](std::uint64_t, std::uint64_t) { return true; },
      [](const std::array<std::uint32_t, 8>&) { return true; }, matcher,
      [&](std::uint8_t face, const std::array<std::uint64_t, 8>& nodes) {
        std::array<og::Point, 4> p;
        std::array<std::uint64_t, 4> n;
        face_corners(corner, face, nodes, p, n);
        emit_quad(p, n, face, vertex, triangle);
      });
  return builder;
}

void convert_with_node_flags(const og::SGridGeometry& grid, og::TinGeometry& mesh) {
  const SGridExtent extent = check_sgrid(grid);
  // Without node flags every word is 0 and no face is selected.
  if (!grid.node_flags || !has_cells(grid, extent)) return;

  // A row of nodes (one j and k) none of whose words has a selecting bit; a
  // row of cells touches four rows of nodes.
  const std::uint8_t* flag_bytes = grid.node_flags->view().data();
  std::vector<std::uint8_t> row_selects(extent.nj * extent.nk, 0);
  for (std::uint64_t row = 0; row < row_selects.size(); ++row) {
    std::uint32_t any = 0;
    for (std::uint64_t n = row * extent.ni, end = n + extent.ni; n < end; ++n) {
      any |= be_word_at(flag_bytes, n);
    }
    row_selects[row] = (any & kFaceSelectionBits) != 0 ? 1 : 0;
  }
  const auto row_may_emit = [&](std::uint64_t dj, std::uint64_t dk) {
    const std::uint64_t r = dj + extent.nj * dk;
    return (row_selects[r] | row_selects[r + 1] | row_selects[r + extent.nj] |
            row_selects[r + extent.nj + 1]) != 0;
  };
  const auto cell_may_emit = [](const std::array<std::uint32_t, 8>& words) {
    std::uint32_t any = 0;
    for (const std::uint32_t w : words) any |= w;
    return (any & kFaceSelectionBits) != 0;
  };
  // Count the selected faces first: the lists are then taken at their final
  // size (two triangles per face at most) instead of being copied as they grow.
  std::uint64_t faces = 0;
  walk_faces(grid, extent, row_may_emit, cell_may_emit, node_flag_times,
             [&faces](std::uint8_t, const std::array<std::uint64_t, 8>&) { ++faces; });
  if (faces == 0) return;

  // Room beyond 64 Mi elements is taken as the lists grow: faces that all
  // collapse would otherwise reserve far more than the grid's files hold.
  constexpr std::uint64_t kRoomCap = std::uint64_t{1} << 26;
  const std::uint64_t vertex_room = std::min(faces + faces / 8 + 64, kRoomCap);
  std::vector<og::Point>& vertices = mesh.vertices.mutable_data();
  std::vector<og::Triangle>& triangles = mesh.elements.mutable_data();
  triangles.reserve(triangles.size() + std::min(2 * faces, kRoomCap));
  platform::advise_large_pages(triangles.data(), triangles.capacity() * sizeof(og::Triangle));
  vertices.reserve(vertices.size() + vertex_room);
  platform::advise_large_pages(vertices.data(), vertices.capacity() * sizeof(og::Point));
  VertexTable table(vertex_room);
  const CornerPositions corner(grid, extent.nodes);

  // A node that is not split always stands at its own point, so the vertex
  // of a face number and such a node, once found, is found again without a
  // table search: a direct-mapped cache over the last nodes met. Positions
  // with NaN are never cached (each of them is a vertex of its own).
  struct CachedVertex {
    std::uint64_t key = ~std::uint64_t{0};  // node * 6 + face
    std::uint64_t index = 0;
  };
  std::size_t cache_size = 1024;
  while (cache_size < 2 * extent.ni * extent.nj && cache_size < (std::size_t{1} << 18)) {
    cache_size *= 2;
  }
  const auto cache = std::make_unique_for_overwrite<CachedVertex[]>(cache_size);
  platform::advise_large_pages(cache.get(), cache_size * sizeof(CachedVertex));
  std::fill_n(cache.get(), cache_size, CachedVertex{});
  const auto vertex = [&](const og::Point& p, std::uint8_t face, std::uint64_t node) {
    if (corner.is_split(node)) return table.find_or_add(p, face, vertices);
    const std::uint64_t key = node * 6 + face;
    CachedVertex& cached = cache[key & (cache_size - 1)];
    if (cached.key == key) return cached.index;
    const std::uint64_t index = table.find_or_add(p, face, vertices);
    if (!std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z)) cached = {key, index};
    return index;
  };
  const auto triangle = [&triangles](const og::Triangle& t) { triangles.push_back(t); };

  // Faces wait in a short queue: the table slots of their corners are
  // fetched when they enter and searched some faces later, in the same order.
  struct PendingFace {
    std::array<og::Point, 4> p;
    std::array<std::uint64_t, 4> n;
    std::uint8_t face;
  };
  constexpr std::size_t kAhead = 16;
  std::array<PendingFace, 2 * kAhead> pending;
  std::size_t waiting = 0;
  const auto emit_oldest = [&](std::size_t count) {
    for (std::size_t f = 0; f < count; ++f) {
      emit_quad(pending[f].p, pending[f].n, pending[f].face, vertex, triangle);
    }
    std::copy(pending.begin() + static_cast<std::ptrdiff_t>(count),
              pending.begin() + static_cast<std::ptrdiff_t>(waiting), pending.begin());
    waiting -= count;
  };
  walk_faces(grid, extent, row_may_emit, cell_may_emit, node_flag_times,
             [&](std::uint8_t face, const std::array<std::uint64_t, 8>& nodes) {
               PendingFace& f = pending[waiting++];
               f.face = face;
               face_corners(corner, face, nodes, f.p, f.n);
               for (int c = 0; c < 4; ++c) {
                 const std::uint64_t key = f.n[c] * 6 + face;
                 if (cache[key & (cache_size - 1)].key != key || corner.is_split(f.n[c])) {
                   table.prefetch(f.p[c], face);
                 }
               }
               if (waiting == pending.size()) emit_oldest(kAhead);
             });
  emit_oldest(waiting);
}

}  // namespace orvex_algorithms::segmentation
