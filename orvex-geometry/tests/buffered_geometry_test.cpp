/*
 * These tests check that into_buffered keeps each geometry's kind tag, shares storage blocks
 * instead of copying them, and keeps a subdivided collection's header and the order of its
 * members. They also check that element streams end at once when empty. A stream yields its
 * entries in order, with a shrinking size hint, and keeps its block alive after the geometry drops
 * it.
 */
#include "orvex_geometry/buffered_geometry.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "orvex_geometry/collection.hpp"

namespace orvex_geometry {
namespace {

// This builds a part named "obj" with origin (1, 2, 3), no properties and one int64 column "c", to
// act as a collection with a known header.
GeometryCollection object() {
  PropertyList properties;
  return new_geometry_part("obj", properties, Point{1, 2, 3}, 0, {new_int64_property("c")});
}

// One point and one triangle are enough to give the input tin non-empty vertex and element blocks,
// which the output must share.
TEST(IntoBufferedTest, TinKeepsItsBlocks) {
  TinGeometry tin;
  push_point(tin, Point{0, 0, 0});
  push_triangle(tin, Triangle{{0, 0, 0}});
  Geometry input = Geometry::make<GeometryKind::Tin>(tin);
  Geometry output = into_buffered(std::move(input));
  ASSERT_EQ(output.kind(), GeometryKind::Tin);
  const TinGeometry& result = output.get<GeometryKind::Tin>();
  EXPECT_TRUE(result.vertices.shares_block_with(tin.vertices));
  EXPECT_TRUE(result.elements.shares_block_with(tin.elements));
}

// The samples follow the tag order, so each one's tag equals its index, from 0 to 10.
TEST(IntoBufferedTest, EveryKindKeepsItsTag) {
  std::vector<Geometry> samples;
  samples.push_back(Geometry::make<GeometryKind::PointSet>({}));
  samples.push_back(Geometry::make<GeometryKind::Tin>({}));
  samples.push_back(Geometry::make<GeometryKind::MultiLine>({}));
  samples.push_back(Geometry::make<GeometryKind::Tetrahedral>({}));
  samples.push_back(Geometry::make<GeometryKind::Voxet>({}));
  samples.push_back(Geometry::make<GeometryKind::SGrid>({}));
  samples.push_back(Geometry::make<GeometryKind::ElevationGrid>({}));
  samples.push_back(Geometry::make<GeometryKind::Segy>({}));
  samples.push_back(Geometry::make<GeometryKind::AltVoxet>({}));
  samples.push_back(Geometry::make<GeometryKind::Collection>({}));
  samples.push_back(Geometry::make<GeometryKind::Subdivided>({}));
  for (std::uint64_t tag = 0; tag < samples.size(); ++tag) {
    ASSERT_EQ(samples[tag].tag(), tag);
    // The tag is checked before the move, and again on the result.
    EXPECT_EQ(into_buffered(std::move(samples[tag])).tag(), tag);
  }
}

// The column's store is kept aside before the move, so the final check shows that the output holds
// that same store and not a copy.
TEST(IntoBufferedTest, SubdividedWithoutMembersKeepsHeader) {
  GeometryCollection collection = object();
  const Property* column = &collection.header.columns[0];
  const auto store = column->values;
  Geometry output =
      into_buffered(Geometry::make<GeometryKind::Subdivided>(std::move(collection)));
  ASSERT_EQ(output.kind(), GeometryKind::Subdivided);
  const GeometryCollection& result = output.get<GeometryKind::Subdivided>();
  EXPECT_TRUE(result.members.empty());
  EXPECT_EQ(result.header.name, "obj");
  EXPECT_EQ(result.header.origin, (Point{1, 2, 3}));
  ASSERT_EQ(result.header.columns.size(), 1U);
  EXPECT_EQ(result.header.columns[0].values, store);
}

// Members of two kinds are mixed, so a reordering or a change of kind would show in the list of
// kinds or of names.
TEST(IntoBufferedTest, SubdividedMembersKeepKindsAndOrder) {
  GeometryCollection collection = object();
  build_tin(collection).header.name = "first";
  build_multi_line(collection).header.name = "second";
  build_tin(collection).header.name = "third";
  Geometry output =
      into_buffered(Geometry::make<GeometryKind::Subdivided>(std::move(collection)));
  const GeometryCollection& result = output.get<GeometryKind::Subdivided>();
  std::vector<GeometryKind> kinds;
  std::vector<std::string_view> names;
  for (const Geometry& member : result.members) {
    kinds.push_back(member.kind());
    names.push_back(geometry_name(member));
  }
  EXPECT_EQ(kinds,
            (std::vector<GeometryKind>{GeometryKind::Tin, GeometryKind::MultiLine, GeometryKind::Tin}));
  EXPECT_EQ(names, (std::vector<std::string_view>{"first", "second", "third"}));
}

TEST(ElementStreamTest, EmptyElementsEndAtOnce) {
  TinGeometry tin;
  auto stream = element_stream(tin);
  EXPECT_EQ(stream.size_hint(), 0U);
  EXPECT_EQ(stream.next(), std::nullopt);
  // A stream over a default-made buffer also ends on the first call.
  ElementStream<Point> moved_from(SharedBuffer<Point>{});
  EXPECT_EQ(moved_from.next(), std::nullopt);
}

TEST(ElementStreamTest, YieldsEntriesAsMadeAndKeepsThemAlive) {
  MultiLineGeometry line;
  push_point(line, Point{1, 2, 3});
  push_point(line, Point{4, 5, 6});
  push_segment(line, Segment{0, 1});
  auto streams = mesh_ready_future(line);
  // The streams hold the blocks, so appending afterwards copies the block
  // instead of changing the one the streams read.
  EXPECT_EQ(line.vertices.holder_count(), 2);
  EXPECT_FALSE(line.vertices.is_unique());
  push_point(line, Point{7, 8, 9});
  EXPECT_EQ(line.vertices.holder_count(), 1);
  // After the reset only the streams hold the blocks, so the reads below show the streams keep
  // them alive.
  line = MultiLineGeometry{};

  // The size hint counts the entries left: 2, then 1 after one call to next, and 0 at the end.
  EXPECT_EQ(streams.vertices.size_hint(), 2U);
  EXPECT_EQ(streams.vertices.next(), (Point{1, 2, 3}));
  EXPECT_EQ(streams.vertices.size_hint(), 1U);
  EXPECT_EQ(streams.vertices.next(), (Point{4, 5, 6}));
  EXPECT_EQ(streams.vertices.next(), std::nullopt);
  EXPECT_EQ(streams.vertices.size_hint(), 0U);
  EXPECT_EQ(streams.elements.next(), (Segment{0, 1}));
  EXPECT_EQ(streams.elements.next(), std::nullopt);
}

}  // namespace
}  // namespace orvex_geometry
