#include "orvex_algorithms/mesh_builder.hpp"

#include <bit>
#include <cmath>
#include <string>

#include "orvex_geometry/geometry_error.hpp"
#include "platform/hash.hpp"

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
  const unsigned axis = face / 2U;
  const std::uint32_t own = std::uint32_t{1} << (12U + axis);
  if ((words[0] & own) != 0) return 1;
  const std::uint32_t marks = (std::uint32_t{1} << (15U + axis)) | (std::uint32_t{1} << 28U);
  for (std::uint32_t word : words) {
    if ((word & marks) == 0) return 0;
  }
  return 1;
}

namespace {

void emit_face(MeshBuilder& builder, const og::SGridGeometry& grid, std::uint8_t face,
               const std::array<std::uint64_t, 8>& nodes) {
  const auto& q = kFaceCorners[face];
  std::array<og::Point, 4> p;
  for (int n = 0; n < 4; ++n) p[n] = split_node_corner(grid, nodes[q[n]], q[n]);
  if (same_position(p[0], p[2])) return;
  const bool drop_first = same_position(p[1], p[0]) || same_position(p[1], p[2]);
  const bool drop_second = same_position(p[3], p[0]) || same_position(p[3], p[2]);
  if (drop_first && drop_second) return;
  const std::uint64_t v0 = insert_unique_vertex(builder, p[0], face).first;
  std::uint64_t v1 = 0;
  if (!drop_first) v1 = insert_unique_vertex(builder, p[1], face).first;
  const std::uint64_t v2 = insert_unique_vertex(builder, p[2], face).first;
  std::uint64_t v3 = 0;
  if (!drop_second) v3 = insert_unique_vertex(builder, p[3], face).first;
  if (!drop_first) push_builder_triangle(builder, og::Triangle{{v0, v2, v1}});
  if (!drop_second) push_builder_triangle(builder, og::Triangle{{v0, v3, v2}});
}

}  // namespace

MeshBuilder convert_to_mesh_with_matcher(const og::SGridGeometry& grid, MeshBuilder builder,
                                         const FaceMatcher& matcher) {
  const SGridExtent extent = check_sgrid(grid);
  const og::GridBound& b = grid.bounds;
  // Cells run from lower while below upper - 1 on every axis.
  const bool has_cells = b.upper.x > b.lower.x && b.upper.y > b.lower.y &&
                         b.upper.z > b.lower.z && extent.ni >= 2 && extent.nj >= 2 &&
                         extent.nk >= 2;
  if (!has_cells) return builder;

  std::vector<std::uint32_t> words;
  if (grid.node_flags) {
    words = be_words_to_u32(grid.node_flags->view().first(extent.nodes * 4));
  }
  const auto word_of = [&](std::uint64_t node) -> std::uint32_t {
    return words.empty() ? 0U : words[node];
  };

  const std::uint64_t ni = extent.ni;
  const std::uint64_t nij = extent.ni * extent.nj;
  for (std::uint64_t dk = 0; dk + 1 < extent.nk; ++dk) {
    for (std::uint64_t dj = 0; dj + 1 < extent.nj; ++dj) {
      for (std::uint64_t di = 0; di + 1 < extent.ni; ++di) {
        const std::uint64_t base = di + ni * dj + nij * dk;
        if ((word_of(base) & kExcludedCellBit) != 0) continue;
        std::array<std::uint64_t, 8> nodes;
        for (std::uint8_t c = 0; c < 8; ++c) {
          nodes[c] = base + (c & 1U) + ni * ((c >> 1) & 1U) + nij * ((c >> 2) & 1U);
        }
        for (std::uint8_t face = 0; face < 6; ++face) {
          const auto& q = kFaceCorners[face];
          const std::array<std::uint32_t, 4> face_words = {
              word_of(nodes[q[0]]), word_of(nodes[q[1]]), word_of(nodes[q[2]]),
              word_of(nodes[q[3]])};
          const std::size_t times = matcher(face, face_words);
          for (std::size_t t = 0; t < times; ++t) emit_face(builder, grid, face, nodes);
        }
      }
    }
  }
  return builder;
}

}  // namespace orvex_algorithms::segmentation
