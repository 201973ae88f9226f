#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orvex_algorithms/mesh_builder.hpp"

namespace {

using namespace orvex_algorithms::segmentation;
using orvex_geometry::Point;
using orvex_geometry::Triangle;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Fnv1aHash, FixedValuesAndCanonicalPatterns) {
  // Reference values of 64-bit FNV-1a over the 32 key bytes.
  EXPECT_EQ(fnv1a_hash(VertexKey{0, 0.0, 0.0, 0.0}), 0x0c8210784d8af5a5ULL);
  EXPECT_EQ(fnv1a_hash(VertexKey{3, 1.5, -2.0, 0.0}), 0x3fa2eb7a4849038fULL);
  // Both zeros hash alike, and so does every NaN.
  EXPECT_EQ(fnv1a_hash(VertexKey{0, -0.0, 0.0, -0.0}), fnv1a_hash(VertexKey{0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(fnv1a_hash(VertexKey{1, kNaN, 0, 0}), fnv1a_hash(VertexKey{1, -kNaN, 0, 0}));
  EXPECT_NE(fnv1a_hash(VertexKey{1, 0, 0, 0}), fnv1a_hash(VertexKey{2, 0, 0, 0}));
}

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
