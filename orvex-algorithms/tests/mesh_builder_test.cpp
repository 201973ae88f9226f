#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "orvex_algorithms/mesh_builder.hpp"

namespace {

using namespace orvex_algorithms::segmentation;
using orvex_geometry::Point;
using orvex_geometry::Triangle;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(MeshBuilder, DedupeByFaceAndPosition) {
  MeshBuilder builder;
  EXPECT_EQ(insert_unique_vertex(builder, {1, 2, 3}, 0).first, 0u);
  EXPECT_EQ(insert_unique_vertex(builder, {1, 2, 3}, 0), std::make_pair(std::uint64_t{0}, false));
  EXPECT_EQ(insert_unique_vertex(builder, {1, 2, 3}, 1).first, 1u);
  // -0 reuses the vertex of 0; the stored vertex keeps its first coordinates.
  EXPECT_EQ(insert_unique_vertex(builder, {0.0, 0, 0}, 2).first, 2u);
  EXPECT_EQ(insert_unique_vertex(builder, {-0.0, 0, 0}, 2).first, 2u);
  EXPECT_FALSE(std::signbit(builder.mesh.vertices[2].x));
  // NaN matches nothing: a new vertex every time, and the map stays small.
  EXPECT_EQ(insert_unique_vertex(builder, {kNaN, 0, 0}, 2).first, 3u);
  EXPECT_EQ(insert_unique_vertex(builder, {kNaN, 0, 0}, 2).first, 4u);
  EXPECT_EQ(builder.mesh.vertices.size(), 5u);
  EXPECT_EQ(builder.vertex_map.size(), 3u);
}

TEST(MeshBuilder, WithoutDedupeEveryInsertionAppends) {
  MeshBuilder builder;
  builder.dedupe = false;
  EXPECT_EQ(insert_unique_vertex(builder, {1, 1, 1}, 0).first, 0u);
  EXPECT_EQ(insert_unique_vertex(builder, {1, 1, 1}, 0).first, 1u);
  EXPECT_EQ(builder.mesh.vertices.size(), 2u);
  ASSERT_EQ(builder.vertex_map.size(), 1u);
  EXPECT_EQ(builder.vertex_map.begin()->second, 1u);
}

// 64-bit FNV-1a, as vertex keys were once hashed: over the face number and
// the bytes of x, y and z, each as a little-endian u64, lowest byte first.
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
std::uint64_t fnv1a_add(std::uint64_t hash, std::uint64_t word) {
  for (int i = 0; i < 8; ++i) hash = (hash ^ ((word >> (8 * i)) & 0xffU)) * kFnvPrime;
  return hash;
}
std::uint64_t fnv1a_of(const VertexKey& key) {
  std::uint64_t hash = fnv1a_add(0xcbf29ce484222325ULL, key.face);
  for (double c : {key.x, key.y, key.z}) hash = fnv1a_add(hash, std::bit_cast<std::uint64_t>(c));
  return hash;
}

// Positions in [1, 2) whose keys on face 0 have FNV-1a hashes with the same
// low 16 bits, as a file could choose them. The low bits of the state depend
// only on the low bits before: for three low bytes of x that leave bits 8 to
// 15 of the state clear, the fourth byte clears bits 0 to 15, and the bytes
// after it, the same for every key, take those bits alike.
std::vector<Point> fnv1a_colliding_positions(std::size_t count) {
  const std::uint64_t face_state = fnv1a_add(0xcbf29ce484222325ULL, 0);
  std::vector<Point> positions;
  for (std::uint64_t low = 0; positions.size() < count; ++low) {
    std::uint64_t state = face_state;
    for (int i = 0; i < 3; ++i) state = (state ^ ((low >> (8 * i)) & 0xffU)) * kFnvPrime;
    if ((state & 0xff00U) != 0) continue;
    const std::uint64_t x = 0x3ff0000000000000ULL | low | ((state & 0xffU) << 24);
    positions.push_back(Point{std::bit_cast<double>(x), 2.0, 3.0});
  }
  return positions;
}

TEST(MeshBuilder, KeysThatCollidedUnderFnv1aKeepTheirOwnVertices) {
  const std::vector<Point> positions = fnv1a_colliding_positions(300);
  const auto low_fnv1a = [](const Point& p) { return fnv1a_of(VertexKey{0, p.x, p.y, p.z}) & 0xffffU; };
  MeshBuilder builder;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const Point& p = positions[i];
    ASSERT_EQ(low_fnv1a(p), low_fnv1a(positions[0]));
    EXPECT_EQ(insert_unique_vertex(builder, p, 0), std::make_pair(std::uint64_t{i}, true));
  }
  // Found again in any order, each key gives its own vertex.
  for (std::size_t i = positions.size(); i-- > 0;) {
    EXPECT_EQ(insert_unique_vertex(builder, positions[i], 0), std::make_pair(std::uint64_t{i}, false));
  }
  EXPECT_EQ(builder.mesh.vertices.size(), positions.size());
  // The map's hash spreads them.
  std::set<std::size_t> low_bits;
  for (const Point& p : positions) {
    low_bits.insert(builder.vertex_map.hash_function()(VertexKey{0, p.x, p.y, p.z}) & 0xffffU);
  }
  EXPECT_GT(low_bits.size(), 250U);
}

TEST(MeshBuilder, PushesAreCopyOnWrite) {
  MeshBuilder builder;
  EXPECT_EQ(push_vertex(builder, {0, 0, 0}), 0u);
  EXPECT_EQ(push_vertex(builder, {1, 0, 0}), 1u);
  push_builder_triangle(builder, Triangle{{0, 1, 1}});
  const auto vertices_before = builder.mesh.vertices;  // a second holder
  const auto triangles_before = builder.mesh.elements;
  EXPECT_EQ(push_vertex(builder, {2, 0, 0}), 2u);
  push_builder_triangle(builder, Triangle{{1, 2, 0}});
  EXPECT_EQ(vertices_before.size(), 2u);
  EXPECT_EQ(triangles_before.size(), 1u);
  EXPECT_EQ(builder.mesh.vertices.size(), 3u);
  EXPECT_EQ(builder.mesh.elements.size(), 2u);
}

TEST(BeWordsToU32, WholeGroupsBigEndian) {
  const std::uint8_t five[] = {0x00, 0x00, 0x10, 0x00, 0x01};
  EXPECT_EQ(be_words_to_u32(five), std::vector<std::uint32_t>{0x00001000});
  const std::uint8_t eight[] = {0x12, 0x34, 0x56, 0x78, 0xff, 0, 0, 1};
  EXPECT_EQ(be_words_to_u32(eight), (std::vector<std::uint32_t>{0x12345678, 0xff000001}));
  const std::uint8_t three[] = {1, 2, 3};
  EXPECT_TRUE(be_words_to_u32(three).empty());
}

}  // namespace
