#include "orvex_algorithms/mesh_builder.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "orvex_geometry/geometry_error.hpp"
#include "platform/fatal.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/large_pages.hpp"
#include "platform/probed_table.hpp"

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

bool has_nan(const og::Point& p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }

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

std::array<std::uint64_t, 4> VertexKeyWords::operator()(const VertexKey& key) const noexcept {
  return {key.face, canonical_bits(key.x), canonical_bits(key.y), canonical_bits(key.z)};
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
    // The table's order changes from run to run: of the nodes that name a
    // missing record, the lowest is reported, with its first such record.
    const std::uint64_t records = grid.split_nodes.size();
    std::optional<std::pair<std::uint64_t, std::uint64_t>> missing;  // node, record
    for (const auto& [node, positions] : *grid.split_node_index) {
      if (missing && missing->first < node) continue;
      for (std::uint64_t record : positions) {
        if (record >= records) {
          missing.emplace(node, record);
          break;
        }
      }
    }
    if (missing) {
      invalid_sgrid("split node record " + std::to_string(missing->second) + " of node " +
                    std::to_string(missing->first) + " does not exist (" +
                    std::to_string(records) + " records)");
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

// The rows of cells [begin, end): row r holds the cells of dj = r % (nj - 1)
// and dk = r / (nj - 1), i running within it.
struct CellRows {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// Walks the cells of `rows` (k outermost, i innermost), skips rows of cells
// that `row_may_emit(dj, dk)` rules out, excluded cells and cells that
// `cell_may_emit` rules out, and calls emit(face, nodes) as often as the
// matcher says for every face. Flag words are read in place from the grid's
// bytes; a grid without node flags reads 0 for every node.
template <class RowFilter, class CellFilter, class Matcher, class Emit>
void walk_faces(const og::SGridGeometry& grid, const SGridExtent& extent, CellRows rows,
                RowFilter&& row_may_emit, CellFilter&& cell_may_emit, Matcher&& matcher,
                Emit&& emit) {
  const std::uint8_t* flag_bytes =
      grid.node_flags && extent.nodes != 0 ? grid.node_flags->view().data() : nullptr;
  const auto word_of = [flag_bytes](std::uint64_t node) -> std::uint32_t {
    return flag_bytes == nullptr ? 0U : be_word_at(flag_bytes, node);
  };
  const std::uint64_t ni = extent.ni;
  const std::uint64_t nij = extent.ni * extent.nj;
  const std::uint64_t row_cells = extent.nj - 1;
  for (std::uint64_t row = rows.begin; row < rows.end; ++row) {
    const std::uint64_t dj = row % row_cells;
    const std::uint64_t dk = row / row_cells;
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

// Every row of cells of a grid that has cells (has_cells).
CellRows all_cell_rows(const SGridExtent& extent) {
  return {0, (extent.nj - 1) * (extent.nk - 1)};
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

// One bit per word of a node-flags list (the last partial word, if any,
// left out): set where the word has a selecting bit.
og::NodeFlagSummary::Bits selecting_words(std::span<const std::uint8_t> flags) {
  const std::uint64_t words = flags.size() / 4;
  og::NodeFlagSummary::Bits bits(static_cast<std::size_t>((words + 63) / 64), 0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bits.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t b = range.begin(); b < range.end(); ++b) {
                        std::uint64_t set = 0;
                        const std::uint64_t first = std::uint64_t{b} * 64;
                        const std::uint64_t end = std::min<std::uint64_t>(first + 64, words);
                        for (std::uint64_t n = first; n < end; ++n) {
                          if ((be_word_at(flags.data(), n) & kFaceSelectionBits) != 0) {
                            set |= std::uint64_t{1} << (n - first);
                          }
                        }
                        bits[b] = set;
                      }
                    });
  return bits;
}

// Whether a bit from `begin` up to `end` (exclusive) is set.
bool any_bit_in(const og::NodeFlagSummary::Bits& bits, std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return false;
  const std::uint64_t first = begin / 64;
  const std::uint64_t last = (end - 1) / 64;
  const auto part = [](std::uint64_t from, std::uint64_t to) {  // bits from..to-1 of a word
    const std::uint64_t high = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
    return high & ~((std::uint64_t{1} << from) - 1);
  };
  if (first == last) return (bits[first] & part(begin % 64, (end - 1) % 64 + 1)) != 0;
  if ((bits[first] & part(begin % 64, 64)) != 0) return true;
  for (std::uint64_t w = first + 1; w < last; ++w) {
    if (bits[w] != 0) return true;
  }
  return (bits[last] & part(0, (end - 1) % 64 + 1)) != 0;
}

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

// Memory that the caller of a conversion lends to its scratch arenas once it
// no longer needs it (the grid's point list, which the process has touched
// already: fresh memory costs a page fault and the clearing of the page at
// first touch). Handed out from the front to any thread; a request that no
// longer fits is refused.
class LentPages {
 public:
  static constexpr std::size_t kAlign = 64;

  // Lends [data, data + bytes), for as long as the arenas that take from it.
  void lend(void* data, std::size_t bytes) noexcept {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kAlign - 1) & ~std::uintptr_t{kAlign - 1};
    if (data == nullptr || bytes < first - begin + kAlign) return;
    end_ = begin + bytes;
    next_.store(first, std::memory_order_relaxed);
  }
  // `bytes` (a multiple of kAlign) of the lent memory, or nullptr.
  void* take(std::size_t bytes) noexcept {
    std::uintptr_t at = next_.load(std::memory_order_relaxed);
    do {
      if (end_ - at < bytes) return nullptr;
    } while (!next_.compare_exchange_weak(at, at + bytes, std::memory_order_relaxed));
    return reinterpret_cast<void*>(at);
  }

 private:
  std::atomic<std::uintptr_t> next_{0};
  std::uintptr_t end_ = 0;
};

// Scratch memory of one thread for one conversion: first what the caller has
// lent (`lent`, when given), then blocks of whole large pages from the
// system, handed out in order and given back together when the arena goes.
// The runs' many lists of a few hundred kilobytes would each take small
// pages.
class ScratchArena {
 public:
  explicit ScratchArena(LentPages* lent = nullptr) : lent_(lent) {}
  ScratchArena(const ScratchArena&) = delete;
  ScratchArena& operator=(const ScratchArena&) = delete;
  ~ScratchArena() {
    for (const auto& [data, bytes] : blocks_) platform::unmap_pages(data, bytes);
  }

  // `bytes` of memory; zeroed when `zeroed` is set (the system's blocks come
  // zeroed, lent memory is cleared).
  void* allocate(std::size_t bytes, bool zeroed = false) {
    constexpr std::size_t kAlign = LentPages::kAlign;
    bytes = (bytes + kAlign - 1) / kAlign * kAlign;
    if (lent_ != nullptr) {
      if (void* out = lent_->take(bytes)) {
        if (zeroed) std::memset(out, 0, bytes);
        return out;
      }
    }
    if (bytes > static_cast<std::size_t>(end_ - next_)) {
      const std::size_t block = std::max(kBlock, bytes);
      void* data = platform::map_pages(block);
      if (data == nullptr) throw std::bad_alloc();
      blocks_.emplace_back(data, block);
      next_ = static_cast<char*>(data);
      end_ = next_ + block;
    }
    void* out = next_;
    next_ += bytes;
    return out;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 25;
  LentPages* lent_ = nullptr;
  std::vector<std::pair<void*, std::size_t>> blocks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// Lists in a ScratchArena. A list grows only on the thread whose arena it
// uses; what it gives back stays in the arena until the arena goes.
template <class T>
struct ScratchAllocator {
  using value_type = T;
  ScratchArena* arena;
  explicit ScratchAllocator(ScratchArena& a) noexcept : arena(&a) {}
  template <class U>
  ScratchAllocator(const ScratchAllocator<U>& other) noexcept : arena(other.arena) {}
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(arena->allocate(n * sizeof(T)));
  }
  void deallocate(T*, std::size_t) noexcept {}
  template <class U>
  bool operator==(const ScratchAllocator<U>& other) const noexcept {
    return arena == other.arena;
  }
};

template <class T>
using ScratchList = std::vector<T, ScratchAllocator<T>>;

// The table's unkeyed hash of a vertex key.
std::uint64_t fast_vertex_hash(const og::Point& p, std::uint8_t face) {
  const std::uint64_t x = canonical_bits(p.x);
  const std::uint64_t y = canonical_bits(p.y);
  const std::uint64_t z = canonical_bits(p.z);
  std::uint64_t h = (x * 0x9E3779B97F4A7C15ULL) ^ std::rotl(y * 0xC2B2AE3D27D4EB4FULL, 21) ^
                    std::rotl(z * 0x165667B19E3779F9ULL, 42) ^ face;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 29;
  return h;
}

// The slots of the tables that one thread makes one after the other: a
// table takes them when they are enough, and leaves its own when it goes.
struct SpareSlots {
  std::uint64_t* data = nullptr;
  std::size_t capacity = 0;
};

// The vertex table of the conversion (platform/probed_table.hpp): one 64-bit
// slot per vertex holding 16 bits of its hash, its face number and its index
// + 1 (0 is an empty slot); positions are compared against the vertex list.
// Keys compare as insert_unique_vertex's do (0.0 equals -0.0; a position with
// NaN is never entered). The table starts with fast_vertex_hash and turns to
// the run's keyed hash when a probe runs long, which positions chosen to
// collide would cause.
//
// A store of vertices gives a vertex's position by its index (operator[]),
// appends one (push_back) and counts them (size), as a list of points does.
struct VertexSlots {
  using Slot = std::uint64_t;
  static constexpr int kFaceShift = 40;
  static constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kFaceShift) - 1;
  static constexpr std::uint64_t kTagMask = ~((std::uint64_t{1} << 48) - 1);
  static constexpr std::size_t kLongProbe = 64;
  static constexpr std::size_t kMinCapacity = 1024;

  // A key looked up: its face number, its fast_vertex_hash, and its
  // position as `position()` gives it, read only when a slot's tag matches
  // the key's or the table's hash is keyed.
  template <class PositionOf>
  struct Lookup {
    std::uint8_t face;
    std::uint64_t fast_hash;
    PositionOf& position;
  };
  // The key of a vertex in the store.
  struct Stored {
    const og::Point& position;
    std::uint8_t face;
  };

  static bool empty(Slot slot) noexcept { return slot == 0; }
  // The slot of vertex `index` on face `face`, under the key's hash `hash`.
  static Slot make(std::uint64_t hash, std::uint8_t face, std::uint64_t index) noexcept {
    return (hash & kTagMask) | (std::uint64_t{face} << kFaceShift) | (index + 1);
  }
  static std::uint64_t index_of(Slot slot) noexcept { return (slot & kIndexMask) - 1; }
  template <class PositionOf, class Store>
  static bool matches(Slot slot, const Lookup<PositionOf>& key, std::uint64_t hash,
                      const Store& vertices) {
    const std::uint64_t tag_face = (hash & kTagMask) | (std::uint64_t{key.face} << kFaceShift);
    return (slot & ~kIndexMask) == tag_face &&
           same_position(vertices[index_of(slot)], key.position());
  }
  template <class Store>
  static Stored key_of(Slot slot, const Store& vertices) {
    return {vertices[index_of(slot)], static_cast<std::uint8_t>((slot >> kFaceShift) & 0xffU)};
  }
  static Slot rehashed(Slot slot, std::uint64_t hash) noexcept {
    return (hash & kTagMask) | (slot & ~kTagMask);
  }

  template <class PositionOf>
  static std::uint64_t first_hash(const Lookup<PositionOf>& key) noexcept {
    return key.fast_hash;
  }
  static std::uint64_t first_hash(const Stored& key) {
    return fast_vertex_hash(key.position, key.face);
  }
  template <class PositionOf>
  static std::array<std::uint64_t, 4> keyed_words(const Lookup<PositionOf>& key) {
    return words(key.position(), key.face);
  }
  static std::array<std::uint64_t, 4> keyed_words(const Stored& key) {
    return words(key.position, key.face);
  }
  static std::array<std::uint64_t, 4> words(const og::Point& p, std::uint8_t face) {
    return {canonical_bits(p.x), canonical_bits(p.y), canonical_bits(p.z), face};
  }
};

// Slots from a thread's arena (never given back before the arena goes),
// the thread's spare slots first when they are enough.
struct ArenaSlots {
  using Block = std::uint64_t*;
  ScratchArena* arena;
  SpareSlots* spare;
  std::size_t block_capacity = 0;  // slots at the last block given

  Block allocate(std::size_t capacity) {
    if (spare->data != nullptr && spare->capacity >= capacity) {
      block_capacity = spare->capacity;
      std::uint64_t* slots = std::exchange(spare->data, nullptr);
      std::fill_n(slots, capacity, std::uint64_t{0});
      return slots;
    }
    block_capacity = capacity;
    return static_cast<std::uint64_t*>(
        arena->allocate(capacity * sizeof(std::uint64_t), /*zeroed=*/true));
  }
  static std::uint64_t* slots(Block block) noexcept { return block; }
};

class VertexTable {
 public:
  VertexTable(std::uint64_t expected, ScratchArena& arena, SpareSlots& spare)
      : table_(expected, ArenaSlots{&arena, &spare}) {}
  VertexTable(const VertexTable&) = delete;
  VertexTable& operator=(const VertexTable&) = delete;
  ~VertexTable() {
    ArenaSlots& slots = table_.allocator();
    if (slots.spare->data == nullptr || slots.block_capacity >= slots.spare->capacity) {
      *slots.spare = SpareSlots{table_.slots(), slots.block_capacity};
    }
  }

  // Starts fetching the slot where a search for the key would begin.
  void prefetch(const og::Point& position, std::uint8_t face) const {
    const auto position_of = [&position]() -> const og::Point& { return position; };
    table_.prefetch(VertexSlots::Lookup<decltype(position_of)>{
        face, fast_vertex_hash(position, face), position_of});
  }
  // The same, given the key's fast_vertex_hash.
  void prefetch_hashed(std::uint64_t fast_hash) const { table_.prefetch_first_hash(fast_hash); }

  template <class Store>
  std::uint64_t find_or_add(const og::Point& position, std::uint8_t face, Store& vertices) {
    if (std::isnan(position.x) || std::isnan(position.y) || std::isnan(position.z)) {
      return append(position, vertices);
    }
    return find_or_add_key(face, fast_vertex_hash(position, face), vertices,
                           [&position]() -> const og::Point& { return position; });
  }
  // The same for a position without NaN that `position_of()` gives, given
  // the key's fast_vertex_hash.
  template <class Store, class PositionOf>
  std::uint64_t find_or_add_key(std::uint8_t face, std::uint64_t fast_hash, Store& vertices,
                                PositionOf&& position_of) {
    const VertexSlots::Lookup<std::remove_reference_t<PositionOf>> key{face, fast_hash,
                                                                       position_of};
    const auto probe = table_.find(key, vertices);
    if (probe.found) return VertexSlots::index_of(table_.at(probe));
    const std::uint64_t index = append(position_of(), vertices);
    if (index + 1 > VertexSlots::kIndexMask) {
      invalid_sgrid("the mesh would hold more vertices than can be indexed");
    }
    table_.insert_at(probe, VertexSlots::make(probe.hash, face, index), vertices);
    return index;
  }

 private:
  template <class Store>
  static std::uint64_t append(const og::Point& position, Store& vertices) {
    vertices.push_back(position);
    return vertices.size() - 1;
  }

  platform::ProbedTable<VertexSlots, ArenaSlots> table_;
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
      grid, extent, all_cell_rows(extent), [](std::uint64_t, std::uint64_t) { return true; },
      [](const std::array<std::uint32_t, 8>&) { return true; }, matcher,
      [&](std::uint8_t face, const std::array<std::uint64_t, 8>& nodes) {
        std::array<og::Point, 4> p;
        std::array<std::uint64_t, 4> n;
        face_corners(corner, face, nodes, p, n);
        emit_quad(p, n, face, vertex, triangle);
      });
  return builder;
}

namespace {

// A direct-mapped cache over the last nodes met by a thread: a node that is
// not split always stands at its own point, so the vertex of a face number
// and such a node, once found, is found again without a table search.
// Positions with NaN are never cached (each of them is a vertex of its own).
//
// Each face number has a plane of its own, a node's entry at the node's
// number within it: the nodes that a row of cells meets one after the other
// lie side by side (four entries to a cache line), so the memory is read in
// order. An entry holds the run whose vertex numbers its index belongs to,
// as the thread's count of runs; entries of zero (the system's fresh pages)
// are empty.
class NodeVertexCache {
 public:
  NodeVertexCache(const SGridExtent& extent, ScratchArena& arena) {
    // Room for a layer of nodes and a row more: a cell meets again the
    // nodes of the cell one layer below it, and no node between them takes
    // the same entry.
    plane_ = 1024;
    while (plane_ < extent.ni * extent.nj + extent.ni + 2 && plane_ < kMaxPlane) plane_ *= 2;
    entries_ = static_cast<Entry*>(arena.allocate(kPlanes * plane_ * sizeof(Entry), /*zeroed=*/true));
  }

  // Begins a run: what the cache holds from earlier runs no longer counts.
  void start_run() {
    if (++generation_ > kGenerationMask) {
      std::fill_n(entries_, kPlanes * plane_, Entry{});
      generation_ = 1;
    }
  }
  // The cached index of the vertex of `node` on face `face` in this run.
  std::optional<std::uint64_t> find(std::uint64_t node, std::uint8_t face) const {
    const Entry& entry = entry_of(node, face);
    if (entry.node == node + 1 && (entry.tagged_index >> kIndexBits) == generation_) {
      return entry.tagged_index & kIndexMask;
    }
    return std::nullopt;
  }
  // `index` stays below 2^40 (VertexTable).
  void put(std::uint64_t node, std::uint8_t face, std::uint64_t index) {
    entry_of(node, face) = {node + 1, (generation_ << kIndexBits) | index};
  }
  // Starts fetching the entry of `node` on face `face`.
  void prefetch(std::uint64_t node, std::uint8_t face) const {
    __builtin_prefetch(&entry_of(node, face));
  }

 private:
  static constexpr std::size_t kPlanes = 6;
  static constexpr std::size_t kMaxPlane = std::size_t{1} << 16;
  static constexpr int kIndexBits = 40;
  static constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;
  static constexpr std::uint64_t kGenerationMask = (std::uint64_t{1} << (64 - kIndexBits)) - 1;
  struct Entry {
    std::uint64_t node = 0;          // the node's number + 1, 0 when empty
    std::uint64_t tagged_index = 0;  // the run's generation << 40 | vertex index
  };
  Entry& entry_of(std::uint64_t node, std::uint8_t face) const {
    return entries_[face * plane_ + (node & (plane_ - 1))];
  }
  Entry* entries_ = nullptr;
  std::size_t plane_ = 0;
  std::uint64_t generation_ = 0;
};

// Each thread's scratch memory, vertex cache and spare table slots for one
// conversion.
struct ThreadScratch {
  ThreadScratch(const SGridExtent& extent, LentPages& lent) : arena(&lent), cache(extent, arena) {}
  ScratchArena arena;
  NodeVertexCache cache;
  SpareSlots slots;
};
using Scratch = tbb::enumerable_thread_specific<ThreadScratch>;

// Room beyond 64 Mi elements is taken as a list grows: faces that all
// collapse would otherwise reserve far more than the grid's files hold.
constexpr std::uint64_t kRoomCap = std::uint64_t{1} << 26;

// The vertices a run of `faces` faces is expected to give.
std::uint64_t vertex_room(std::uint64_t faces) {
  return std::min(faces + faces / 8 + 64, kRoomCap);
}

// What converting the selected faces of a stratigraphic grid shares between
// its runs: the extent, the corner positions and the row filters.
struct FaceSelection {
  const og::SGridGeometry& grid;
  SGridExtent extent;
  CornerPositions corner;
  // Per row of nodes (one j and k): whether a word has a selecting bit.
  std::vector<std::uint8_t> row_selects;

  bool row_may_emit(std::uint64_t dj, std::uint64_t dk) const {
    const std::uint64_t r = dj + extent.nj * dk;
    return (row_selects[r] | row_selects[r + 1] | row_selects[r + extent.nj] |
            row_selects[r + extent.nj + 1]) != 0;
  }
  static bool cell_may_emit(const std::array<std::uint32_t, 8>& words) {
    std::uint32_t any = 0;
    for (const std::uint32_t w : words) any |= w;
    return (any & kFaceSelectionBits) != 0;
  }

  // Walks the selected faces of `rows`: emit(face, nodes).
  template <class Emit>
  void walk(CellRows rows, Emit&& emit) const {
    walk_faces(
        grid, extent, rows,
        [this](std::uint64_t dj, std::uint64_t dk) { return row_may_emit(dj, dk); },
        cell_may_emit, node_flag_times, std::forward<Emit>(emit));
  }
};

// What node_flag_times and the exclusion read of a node's flag word, in one
// byte: bit a for the own bit of axis a (12 + a), bit 3 + a for a mark of
// axis a (15 + a, or 28 for every axis), bit 6 for an excluded cell.
std::uint8_t selection_byte(std::uint32_t word) {
  const std::uint32_t own = (word >> 12) & 7U;
  const std::uint32_t marks = ((word >> 15) & 7U) | (((word >> 28) & 1U) * 7U);
  const std::uint32_t excluded = (word & kExcludedCellBit) != 0 ? 1U : 0U;
  return static_cast<std::uint8_t>(own | (marks << 3) | (excluded << 6));
}

// How many faces of a cell node_flag_times selects, given the selection
// bytes of its corners (s0 to s7, corner c at di + 2*dj + 4*dk): face f of
// axis a when its first corner has the own bit of axis a, or when its four
// corners all have the mark of axis a (kFaceCorners).
unsigned selected_faces(unsigned s0, unsigned s1, unsigned s2, unsigned s3, unsigned s4,
                        unsigned s5, unsigned s6, unsigned s7) {
  const unsigned low_i = s0 & s2 & s4 & s6;
  const unsigned high_i = s1 & s3 & s5 & s7;
  const unsigned low_j = s0 & s1 & s4 & s5;
  const unsigned high_j = s2 & s3 & s6 & s7;
  const unsigned low_k = s0 & s1 & s2 & s3;
  const unsigned high_k = s4 & s5 & s6 & s7;
  return ((s0 | (low_i >> 3)) & 1U) + ((s1 | (high_i >> 3)) & 1U) +
         (((s0 | (low_j >> 3)) >> 1) & 1U) + (((s2 | (high_j >> 3)) >> 1) & 1U) +
         (((s0 | (low_k >> 3)) >> 2) & 1U) + (((s4 | (high_k >> 3)) >> 2) & 1U);
}

// The faces that FaceSelection::walk gives for some rows of cells, counted
// from their flag words alone: the four rows of nodes a row of cells touches
// are read into selection bytes, and each cell counts its faces from those
// of its corners.
std::uint64_t count_faces(const FaceSelection& selection, CellRows rows) {
  const SGridExtent& extent = selection.extent;
  const std::uint8_t* flag_bytes = selection.grid.node_flags->view().data();
  const std::uint64_t ni = extent.ni;
  const std::uint64_t nij = extent.ni * extent.nj;
  const std::uint64_t row_cells = extent.nj - 1;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(4 * ni));
  std::uint64_t faces = 0;
  for (std::uint64_t row = rows.begin; row < rows.end; ++row) {
    const std::uint64_t dj = row % row_cells;
    const std::uint64_t dk = row / row_cells;
    if (!selection.row_may_emit(dj, dk)) continue;
    // Corner c of a cell lies on row of nodes c / 2 (one j and k) of these,
    // on the cell's low side for even c.
    const std::uint64_t base = ni * dj + nij * dk;
    const std::array<std::uint64_t, 4> node_rows = {base, base + ni, base + nij, base + nij + ni};
    for (std::size_t r = 0; r < 4; ++r) {
      std::uint8_t* out = bytes.data() + r * ni;
      for (std::uint64_t i = 0; i < ni; ++i) {
        out[i] = selection_byte(be_word_at(flag_bytes, node_rows[r] + i));
      }
    }
    const std::uint8_t* r0 = bytes.data();
    const std::uint8_t* r1 = r0 + ni;
    const std::uint8_t* r2 = r1 + ni;
    const std::uint8_t* r3 = r2 + ni;
    std::uint64_t row_faces = 0;
    for (std::uint64_t di = 0; di + 1 < ni; ++di) {
      const unsigned s0 = r0[di];
      const unsigned counted = selected_faces(s0, r0[di + 1], r1[di], r1[di + 1], r2[di],
                                              r2[di + 1], r3[di], r3[di + 1]);
      row_faces += (s0 & 0x40U) != 0 ? 0U : counted;
    }
    faces += row_faces;
  }
  return faces;
}

// The vertices of a run converted on its own, numbered from 0 in the order of
// their first use within the run, each with its face number.
struct RunVertices {
  explicit RunVertices(ScratchArena& arena)
      : positions(ScratchAllocator<og::Point>(arena)), faces(ScratchAllocator<std::uint8_t>(arena)) {}
  ScratchList<og::Point> positions;
  ScratchList<std::uint8_t> faces;
};

// Converts the selected faces of `rows` (`faces` of them) as a run of its own:
// vertices appended to `vertices` (and their face numbers to `faces_out`
// when given), triangles written from `triangles` on (room for two a face).
// Gives the number of triangles written.
template <class Points, class Faces>
std::uint64_t convert_rows(const FaceSelection& selection, CellRows rows, std::uint64_t faces,
                           ThreadScratch& scratch, Points& vertices, Faces* faces_out,
                           og::Triangle* triangles) {
  const std::uint64_t room = vertex_room(faces);
  vertices.reserve(vertices.size() + room);
  platform::advise_large_pages(vertices.data(), vertices.capacity() * sizeof(og::Point));
  if (faces_out) faces_out->reserve(faces_out->size() + room);
  VertexTable table(room, scratch.arena, scratch.slots);
  NodeVertexCache& cache = scratch.cache;
  cache.start_run();
  const CornerPositions& corner = selection.corner;

  const auto vertex = [&](const og::Point& p, std::uint8_t face, std::uint64_t node) {
    const std::uint64_t before = vertices.size();
    std::uint64_t index = 0;
    if (corner.is_split(node)) {
      index = table.find_or_add(p, face, vertices);
    } else {
      if (const std::optional<std::uint64_t> cached = cache.find(node, face)) return *cached;
      index = table.find_or_add(p, face, vertices);
      if (!has_nan(p)) cache.put(node, face, index);
    }
    if (faces_out && vertices.size() != before) faces_out->push_back(face);
    return index;
  };
  og::Triangle* next = triangles;
  const auto triangle = [&next](const og::Triangle& t) { *next++ = t; };

  // Faces wait in a short queue: the table slots of their corners are
  // fetched when they enter and searched some faces later, in the same order.
  // The queue is a ring, so that no face is moved while it waits.
  struct PendingFace {
    std::array<og::Point, 4> p;
    std::array<std::uint64_t, 4> n;
    std::uint8_t face;
  };
  constexpr std::size_t kAhead = 16;
  constexpr std::size_t kRing = 2 * kAhead;  // the queue's room, a ring
  std::array<PendingFace, kRing> pending;
  std::size_t oldest = 0;
  std::size_t waiting = 0;
  const auto emit_oldest = [&](std::size_t count) {
    for (std::size_t f = 0; f < count; ++f) {
      const PendingFace& face = pending[(oldest + f) % kRing];
      emit_quad(face.p, face.n, face.face, vertex, triangle);
    }
    oldest = (oldest + count) % kRing;
    waiting -= count;
  };
  // The triangles go into room taken for the faces counted beforehand.
  std::uint64_t walked = 0;
  const auto counted_wrong = [] { platform::unreachable("the faces converted are not those counted"); };
  selection.walk(rows, [&](std::uint8_t face, const std::array<std::uint64_t, 8>& nodes) {
    if (++walked > faces) counted_wrong();
    PendingFace& f = pending[(oldest + waiting++) % kRing];
    f.face = face;
    face_corners(corner, face, nodes, f.p, f.n);
    for (int c = 0; c < 4; ++c) {
      if (corner.is_split(f.n[c]) || !cache.find(f.n[c], face)) {
        table.prefetch(f.p[c], face);
      }
    }
    if (waiting == kRing) emit_oldest(kAhead);
  });
  emit_oldest(waiting);
  if (walked != faces) counted_wrong();
  return static_cast<std::uint64_t>(next - triangles);
}

// Consecutive rows of cells converted together, and where their triangles go:
// from `first_triangle` on, `triangles` of them (known once converted).
struct Run {
  CellRows rows;
  std::uint64_t faces = 0;
  std::uint64_t first_triangle = 0;
  std::uint64_t triangles = 0;
};

// Cuts the rows of cells into runs of about `run_faces` selected faces,
// counting faces in blocks of rows at the same time. All the faces go to one
// run when they are no more than `run_faces`; else the runs are as many as a
// multiple of the threads of the pool, so that they end together, and each
// starts after its share of the faces (in whole blocks, a sixteenth of a
// run's rows: runs of a block or more may hold more or fewer). Each run's
// triangles are placed after room for two triangles for every face of the
// runs before it.
std::vector<Run> cut_runs(const FaceSelection& selection, std::uint64_t run_faces) {
  const CellRows all = all_cell_rows(selection.extent);
  const std::uint64_t row_cells = selection.extent.ni - 1;
  const std::uint64_t block_rows = std::max<std::uint64_t>(1, run_faces / row_cells / 16);
  const std::uint64_t blocks = (all.end - all.begin + block_rows - 1) / block_rows;
  std::vector<Run> block_counts(static_cast<std::size_t>(blocks));
  tbb::parallel_for(std::uint64_t{0}, blocks, [&](std::uint64_t b) {
    const CellRows rows{b * block_rows, std::min(all.end, (b + 1) * block_rows)};
    block_counts[b] = Run{rows, count_faces(selection, rows)};
  });
  std::uint64_t total = 0;
  for (const Run& block : block_counts) total += block.faces;
  std::uint64_t wanted = total / run_faces + (total % run_faces != 0 ? 1 : 0);
  if (wanted > 1) {
    const auto threads = static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency());
    wanted = (wanted + threads - 1) / threads * threads;
  }
  // The faces before run n: n / wanted of all of them.
  const auto share = [total, wanted](std::uint64_t n) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(total) * n / wanted);
  };
  std::vector<Run> runs;
  std::uint64_t faces = 0;
  for (const Run& block : block_counts) {
    if (runs.empty() || (block.faces != 0 && faces >= share(runs.size()))) {
      runs.push_back(Run{block.rows, 0, 2 * faces, 0});
    }
    Run& run = runs.back();
    run.rows.end = block.rows.end;
    run.faces += block.faces;
    faces += block.faces;
  }
  return runs;
}

// Moves the runs' triangles together, in run order, from `triangles` on
// (a run whose faces all gave two triangles leaves the next one in place),
// and gives their number.
std::uint64_t close_up_triangles(std::vector<Run>& runs, og::Triangle* triangles) {
  std::uint64_t at = 0;
  for (Run& run : runs) {
    if (run.first_triangle != at && run.triangles != 0) {
      std::memmove(triangles + at, triangles + run.first_triangle,
                   static_cast<std::size_t>(run.triangles) * sizeof(og::Triangle));
    }
    run.first_triangle = at;
    at += run.triangles;
  }
  return at;
}

// A run's vertices in the merge: dealt into shards by hash, each shard's in
// run order and side by side, so that a shard reads them in order; a vertex
// as its number in the run << 8 | its face number (a run holds far fewer
// than 2^56 vertices).
struct RunMerge {
  explicit RunMerge(ScratchArena& arena)
      : number(ScratchAllocator<std::uint64_t>(arena)),
        entries(ScratchAllocator<std::uint64_t>(arena)),
        hashes(ScratchAllocator<std::uint64_t>(arena)) {}
  ScratchList<std::uint64_t> number;   // per vertex of the run
  ScratchList<std::uint64_t> entries;  // the vertices without NaN, shard by shard
  ScratchList<std::uint64_t> hashes;   // of `entries`, then what their shard found
  std::vector<std::uint64_t> begin;    // shards + 1 bounds into entries
};

// Where a vertex entered into a shard stands: its run, and its place in the
// run's entries.
struct EntryRef {
  std::uint64_t run = 0;
  std::uint64_t at = 0;
};

// The vertices of one shard entered so far, each by its entry (a store for
// VertexTable).
class ShardStore {
 public:
  ShardStore(const std::vector<std::optional<RunVertices>>& runs,
             const std::vector<std::optional<RunMerge>>& merge, ScratchArena& arena,
             std::uint64_t room)
      : runs_(&runs), merge_(&merge), refs_(ScratchAllocator<EntryRef>(arena)) {
    refs_.reserve(room);
  }
  const og::Point& operator[](std::uint64_t index) const {
    const EntryRef& ref = refs_[index];
    return (*runs_)[ref.run]->positions[(*merge_)[ref.run]->entries[ref.at] >> 8];
  }
  void push_back(const og::Point&) { refs_.push_back(adding_); }
  std::uint64_t size() const { return refs_.size(); }
  // The vertex the next push_back enters.
  void set_adding(EntryRef ref) { adding_ = ref; }
  const EntryRef& ref(std::uint64_t index) const { return refs_[index]; }

 private:
  const std::vector<std::optional<RunVertices>>* runs_;
  const std::vector<std::optional<RunMerge>>* merge_;
  ScratchList<EntryRef> refs_;
  EntryRef adding_;
};

// What a run's vertex is in the merged list before it is numbered: new, or
// kSameKey | shard << kShardShift | index: the same key as the vertex at
// `index` of the shard's store (indices stay below 2^40, VertexTable).
constexpr std::uint64_t kNewVertex = ~std::uint64_t{0};
constexpr std::uint64_t kSameKey = std::uint64_t{1} << 63;
constexpr int kShardShift = 44;
constexpr std::uint64_t kShardIndexMask = (std::uint64_t{1} << kShardShift) - 1;
// Vertex numbers stay below VertexTable's limit.
constexpr std::uint64_t kVertexLimit = (std::uint64_t{1} << 40) - 1;

// The shard of a key by its fast_vertex_hash.
std::size_t shard_of(std::uint64_t fast_hash, int shard_bits) {
  // Hash bits that a shard's table uses neither for slots (the low bits of
  // at most 2^27 slots) nor for tags (the top 16 bits), so that the keys of
  // a shard still spread over both.
  constexpr int kShardBitsAt = 38;
  return static_cast<std::size_t>((fast_hash >> kShardBitsAt) &
                                  ((std::uint64_t{1} << shard_bits) - 1));
}

// Numbers the runs' vertices as one walk over all their rows would have: a
// key's vertex is the first use of the key in the earliest run that has it,
// the vertices numbered by run and then by their number in the run. The keys
// are dealt into shards by hash; each shard finds, in run order, the first
// use of each of its keys; then every run numbers its new vertices after
// those of the runs before it, writes them into `vertices`, and renumbers
// its triangles (written from `triangles` on, in run order).
//
// `spare` is a list of points that is no longer needed, or empty: when
// `vertices` is empty and `spare` is at least as long as the runs' vertices
// together, `vertices` becomes `spare` cut to the vertices (its memory in use
// already, no element cleared first) and the rest of it is lent to the
// scratch arenas, and given back to the system at the end; else all of it is
// lent.
void merge_runs(std::vector<std::optional<RunVertices>>& run_vertices, const std::vector<Run>& runs,
                Scratch& scratch, LentPages& lent, std::vector<og::Point>& spare,
                std::vector<og::Point>& vertices, og::Triangle* triangles) {
  const std::size_t run_count = runs.size();
  std::uint64_t run_total = 0;
  for (const std::optional<RunVertices>& run : run_vertices) run_total += run->positions.size();
  const bool vertices_in_spare = vertices.empty() && spare.size() >= run_total;
  const std::size_t lent_from = vertices_in_spare ? static_cast<std::size_t>(run_total) : 0;
  lent.lend(spare.data() + lent_from, (spare.size() - lent_from) * sizeof(og::Point));

  // Sixteen shards a thread: a shard's table stays small enough for the
  // processor's own cache.
  int shard_bits = 0;
  while ((std::size_t{1} << shard_bits) <
             16 * static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()) &&
         shard_bits < 10) {
    ++shard_bits;
  }
  const std::size_t shards = std::size_t{1} << shard_bits;

  // Each run's vertices dealt into shards, in run order within a shard,
  // with the fast_vertex_hash of their keys; `number` holds the hashes
  // meanwhile.
  std::vector<std::optional<RunMerge>> merge(run_count);
  tbb::parallel_for(std::size_t{0}, run_count, std::size_t{1}, [&](std::size_t r) {
    const RunVertices& run = *run_vertices[r];
    RunMerge& m = merge[r].emplace(scratch.local().arena);
    const std::size_t count = run.positions.size();
    m.number.resize(count);
    m.begin.assign(shards + 1, 0);
    for (std::size_t v = 0; v < count; ++v) {
      // A position with NaN equals no key: always a vertex of its own.
      if (has_nan(run.positions[v])) {
        m.number[v] = kNewVertex;
        continue;
      }
      const std::uint64_t h = fast_vertex_hash(run.positions[v], run.faces[v]);
      m.number[v] = h;
      ++m.begin[shard_of(h, shard_bits) + 1];
    }
    for (std::size_t s = 0; s < shards; ++s) m.begin[s + 1] += m.begin[s];
    std::vector<std::uint64_t> next(m.begin.begin(), m.begin.end() - 1);
    m.entries.resize(m.begin[shards]);
    m.hashes.resize(m.begin[shards]);
    for (std::size_t v = 0; v < count; ++v) {
      if (has_nan(run.positions[v])) continue;
      const std::uint64_t at = next[shard_of(m.number[v], shard_bits)]++;
      m.entries[at] = (static_cast<std::uint64_t>(v) << 8) | run.faces[v];
      m.hashes[at] = m.number[v];
    }
  });

  // Per shard, in run order: the first use of a key is new, a later one
  // names the first in the shard's store.
  std::vector<std::optional<ShardStore>> stores(shards);
  tbb::parallel_for(std::size_t{0}, shards, std::size_t{1}, [&](std::size_t s) {
    std::uint64_t expected = 0;
    for (const std::optional<RunMerge>& m : merge) expected += m->begin[s + 1] - m->begin[s];
    ThreadScratch& local = scratch.local();
    ShardStore& store = stores[s].emplace(run_vertices, merge, local.arena, expected);
    VertexTable table(std::min(expected, kRoomCap), local.arena, local.slots);
    constexpr std::uint64_t kAhead = 16;
    for (std::size_t r = 0; r < run_count; ++r) {
      const ScratchList<og::Point>& positions = run_vertices[r]->positions;
      RunMerge& m = *merge[r];
      const std::uint64_t last = m.begin[s + 1];
      for (std::uint64_t i = m.begin[s]; i < last; ++i) {
        // The entries are read in order; the table slots they hash to are
        // fetched some entries ahead. A position is read only to compare it.
        if (i + kAhead < last) table.prefetch_hashed(m.hashes[i + kAhead]);
        const std::uint64_t entry = m.entries[i];
        store.set_adding(EntryRef{r, i});
        const std::uint64_t before = store.size();
        const std::uint64_t index = table.find_or_add_key(
            static_cast<std::uint8_t>(entry & 0xffU), m.hashes[i], store,
            [&positions, entry]() -> const og::Point& { return positions[entry >> 8]; });
        m.hashes[i] = index == before
                          ? kNewVertex
                          : kSameKey | (static_cast<std::uint64_t>(s) << kShardShift) | index;
      }
    }
  });

  // What the shards found goes to the runs' vertices, and the new vertices
  // are numbered run after run.
  std::vector<std::uint64_t> first_new(run_count + 1, 0);
  tbb::parallel_for(std::size_t{0}, run_count, std::size_t{1}, [&](std::size_t r) {
    RunMerge& m = *merge[r];
    // The vertices with NaN are new, and not among the entries.
    std::uint64_t new_vertices = m.number.size() - m.entries.size();
    for (std::size_t i = 0; i < m.entries.size(); ++i) {
      m.number[m.entries[i] >> 8] = m.hashes[i];
      new_vertices += m.hashes[i] == kNewVertex ? 1 : 0;
    }
    first_new[r + 1] = new_vertices;
  });
  for (std::size_t r = 0; r < run_count; ++r) first_new[r + 1] += first_new[r];
  const std::uint64_t before = vertices.size();
  if (first_new[run_count] + before >= kVertexLimit) {
    invalid_sgrid("the mesh would hold more vertices than can be indexed");
  }
  if (vertices_in_spare) {
    // Shorter: no element is written, the lent memory after them stays.
    spare.resize(first_new[run_count]);
    vertices = std::move(spare);
  } else {
    platform::grow_in_large_pages(vertices, first_new[run_count]);
  }
  tbb::parallel_for(std::size_t{0}, run_count, std::size_t{1}, [&](std::size_t r) {
    std::uint64_t next = before + first_new[r];
    ScratchList<std::uint64_t>& number = merge[r]->number;
    const ScratchList<og::Point>& positions = run_vertices[r]->positions;
    for (std::size_t v = 0; v < number.size(); ++v) {
      if (number[v] != kNewVertex) continue;
      vertices[next] = positions[v];
      number[v] = next++;
    }
  });

  // Every other vertex takes the number of its key's first use, a new vertex
  // of an earlier run (whose number no longer changes); then the triangles
  // are renumbered.
  tbb::parallel_for(std::size_t{0}, run_count, std::size_t{1}, [&](std::size_t r) {
    ScratchList<std::uint64_t>& number = merge[r]->number;
    for (std::uint64_t& n : number) {
      if ((n & kSameKey) == 0) continue;
      const std::uint64_t shard = (n & ~kSameKey) >> kShardShift;
      const EntryRef& ref = stores[shard]->ref(n & kShardIndexMask);
      const RunMerge& first = *merge[ref.run];
      n = first.number[first.entries[ref.at] >> 8];
    }
    og::Triangle* t = triangles + runs[r].first_triangle;
    for (std::uint64_t e = 0; e < runs[r].triangles; ++e, ++t) {
      for (std::uint64_t& v : t->vertices) v = number[v];
    }
  });
  if (vertices_in_spare) {
    platform::release_pages(vertices.data() + vertices.size(),
                            (vertices.capacity() - vertices.size()) * sizeof(og::Point));
  }
}

}  // namespace

void convert_with_node_flags(const og::SGridGeometry& grid, og::TinGeometry& mesh,
                             std::uint64_t run_faces,
                             const std::function<std::vector<og::Point>()>& grid_read) {
  const SGridExtent extent = check_sgrid(grid);
  // Without node flags every word is 0 and no face is selected.
  if (!grid.node_flags || !has_cells(grid, extent)) return;

  FaceSelection selection{grid, extent, CornerPositions(grid, extent.nodes), {}};
  // A row of nodes (one j and k) none of whose words has a selecting bit; a
  // row of cells touches four rows of nodes.
  const std::uint8_t* flag_bytes = grid.node_flags->view().data();
  selection.row_selects.assign(extent.nj * extent.nk, 0);
  // Grids that share their node flags share what the first of them found in
  // them, so the words are looked through once for all of them.
  std::shared_ptr<const og::NodeFlagSummary::Bits> selecting;
  if (grid.node_flag_summary) {
    // Made under the summary's lock: isolated, the thread waiting for its
    // parallel loop takes no other task that could ask the summary again.
    selecting = grid.node_flag_summary->bits_for(*grid.node_flags, [&grid] {
      return tbb::this_task_arena::isolate(
          [&grid] { return selecting_words(grid.node_flags->view()); });
    });
  }
  tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, selection.row_selects.size(), 64),
                    [&](const tbb::blocked_range<std::uint64_t>& rows) {
                      for (std::uint64_t row = rows.begin(); row < rows.end(); ++row) {
                        const std::uint64_t first = row * extent.ni;
                        if (selecting) {
                          selection.row_selects[row] =
                              any_bit_in(*selecting, first, first + extent.ni) ? 1 : 0;
                          continue;
                        }
                        std::uint32_t any = 0;
                        for (std::uint64_t n = first, end = n + extent.ni; n < end; ++n) {
                          any |= be_word_at(flag_bytes, n);
                        }
                        selection.row_selects[row] = (any & kFaceSelectionBits) != 0 ? 1 : 0;
                      }
                    });

  // The faces are counted first: the triangle list is then taken with room
  // for two triangles a face, each run writes its triangles into its part,
  // and the parts are moved together when faces gave fewer.
  std::vector<Run> runs = cut_runs(selection, std::max<std::uint64_t>(run_faces, 1));
  std::uint64_t face_count = 0;
  for (const Run& run : runs) face_count += run.faces;
  if (face_count == 0) return;
  std::vector<og::Point>& vertices = mesh.vertices.mutable_data();
  std::vector<og::Triangle>& triangles = mesh.elements.mutable_data();
  const std::size_t triangles_before = triangles.size();
  platform::grow_in_large_pages(triangles, 2 * face_count);
  og::Triangle* const triangles_out = triangles.data() + triangles_before;

  LentPages lent;
  Scratch scratch([&extent, &lent] { return ThreadScratch(extent, lent); });
  if (runs.size() == 1) {
    const std::uint64_t written =
        convert_rows(selection, runs[0].rows, runs[0].faces, scratch.local(), vertices,
                     static_cast<ScratchList<std::uint8_t>*>(nullptr), triangles_out);
    triangles.resize(triangles_before + written);
    if (grid_read) grid_read();
    return;
  }

  // The runs are converted at the same time, each numbering its own vertices;
  // then they are merged into the numbering of one walk over all the rows.
  std::vector<std::optional<RunVertices>> run_vertices(runs.size());
  tbb::parallel_for(std::size_t{0}, runs.size(), std::size_t{1}, [&](std::size_t r) {
    ThreadScratch& local = scratch.local();
    RunVertices& run = run_vertices[r].emplace(local.arena);
    runs[r].triangles = convert_rows(selection, runs[r].rows, runs[r].faces, local,
                                     run.positions, &run.faces, triangles_out + runs[r].first_triangle);
  });
  triangles.resize(triangles_before + close_up_triangles(runs, triangles_out));
  std::vector<og::Point> spare;
  if (grid_read) spare = grid_read();
  merge_runs(run_vertices, runs, scratch, lent, spare, vertices, triangles_out);
}

}  // namespace orvex_algorithms::segmentation
