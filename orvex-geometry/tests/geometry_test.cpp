/*
 * Checks the Geometry value, a tagged holder of one payload per GeometryKind, and the part
 * builders that fill a GeometryCollection. object_with_header supplies a named object whose header
 * the builders copy into each new member. The tests pin the tag order, header lookups and kind
 * conversion. They also pin copy-on-write sharing of vertex, element and column buffers, and
 * separate storage for grids and collections. Finally, a reference returned by a builder must stay
 * valid as more parts are appended.
 */
#include "orvex_geometry/geometry.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "orvex_geometry/collection.hpp"
#include "orvex_geometry/merge.hpp"
#include "orvex_geometry/property_container_types.hpp"

namespace orvex_geometry {
namespace {

using K = PropertyKey;

const Color kBlue{1.0f, 0.0f, 0.0f, 1.0f};

// Name "surface", a colour and a custom "k" property, origin (1, 2, 3), flag 1 and a depth column
// holding one value.
GeometryCollection object_with_header() {
  Property column = new_float64_property("depth");
  push_float64_value(column, 1.0);
  return new_geometry_part("surface", {{K::Color{}, kBlue}, {K::custom("k"), std::string("v")}},
                           Point{1, 2, 3}, 1, {column});
}

TEST(Geometry, TagsAreFixed) {
  // Listed in tag order, so each position must equal the geometry's tag and its kind.
  const std::vector<Geometry> all = {
      Geometry::make<GeometryKind::PointSet>({}),   Geometry::make<GeometryKind::Tin>({}),
      Geometry::make<GeometryKind::MultiLine>({}),  Geometry::make<GeometryKind::Tetrahedral>({}),
      Geometry::make<GeometryKind::Voxet>({}),      Geometry::make<GeometryKind::SGrid>({}),
      Geometry::make<GeometryKind::ElevationGrid>({}), Geometry::make<GeometryKind::Segy>({}),
      Geometry::make<GeometryKind::AltVoxet>({}),   Geometry::make<GeometryKind::Collection>({}),
      Geometry::make<GeometryKind::Subdivided>({}),
  };
  for (std::uint64_t tag = 0; tag < all.size(); ++tag) {
    EXPECT_EQ(all[tag].tag(), tag);
    EXPECT_EQ(static_cast<std::uint64_t>(all[tag].kind()), tag);
  }
  EXPECT_EQ(geometry_kind_name(GeometryKind::ElevationGrid), "ElevationGrid");
}

TEST(Geometry, NameAndPropertiesComeFromTheHeader) {
  GeometryCollection object = object_with_header();
  // Renaming the member leaves the name read from the Subdivided object unchanged, because that
  // name comes from the collection's own header.
  build_tin(object).header.name = "member";
  const Geometry subdivided = Geometry::make<GeometryKind::Subdivided>(std::move(object));
  EXPECT_EQ(geometry_name(subdivided), "surface");
  EXPECT_EQ(*get_property(subdivided, K::Color{}).color(), kBlue);

  const Geometry bare = Geometry::make<GeometryKind::Tin>({});
  // A missing key yields the one shared empty value, compared by address.
  EXPECT_EQ(&get_property(bare, K::custom("k")), &empty_property_value());
  EXPECT_EQ(geometry_name(bare), "");
}

TEST(Geometry, ConvertKeepsTagHeaderAndMembers) {
  GeometryCollection empty;
  empty.header.name = "empty";
  // An empty collection converts to its own kind with its header kept; a filled one keeps its
  // members in order.
  Geometry converted =
      convert_geometry_kind(Geometry::make<GeometryKind::Subdivided>(std::move(empty)));
  EXPECT_EQ(converted.kind(), GeometryKind::Subdivided);
  EXPECT_EQ(geometry_name(converted), "empty");
  EXPECT_TRUE(converted.get<GeometryKind::Subdivided>().members.empty());

  GeometryCollection parts = object_with_header();
  build_tin(parts);
  build_multi_line(parts);
  converted = convert_geometry_kind(Geometry::make<GeometryKind::Subdivided>(std::move(parts)));
  const auto& members = converted.get<GeometryKind::Subdivided>().members;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members.front().kind(), GeometryKind::Tin);
  EXPECT_EQ(members.back().kind(), GeometryKind::MultiLine);
}

TEST(Geometry, CopiesShareBuffersAndColumnsUntilChanged) {
  TinGeometry tin = new_primitive_geometry<Triangle>("t", {}, {new_int64_property("i")}, {}, 0);
  push_point(tin, {0, 0, 0});
  push_triangle(tin, Triangle{{0, 0, 0}});
  const Geometry original = Geometry::make<GeometryKind::Tin>(std::move(tin));
  Geometry copy = original;
  auto& copied = copy.get<GeometryKind::Tin>();
  const auto& first = original.get<GeometryKind::Tin>();
  // A plain copy shares the vertex and element blocks, and the column is held twice, so neither
  // side is unique.
  EXPECT_TRUE(copied.vertices.shares_block_with(first.vertices));
  EXPECT_TRUE(copied.elements.shares_block_with(first.elements));
  EXPECT_EQ(copied.header.columns[0].values, first.header.columns[0].values);
  EXPECT_FALSE(first.header.columns[0].is_unique());
  EXPECT_FALSE(copied.header.columns[0].is_unique());

  // Pushes on the copy return the new indices 1, 1 and 0 and detach it: the original still has one
  // vertex, one triangle and an empty column.
  EXPECT_EQ(push_point(copied, {1, 1, 1}), 1u);
  EXPECT_EQ(push_triangle(copied, Triangle{{0, 0, 1}}), 1u);
  EXPECT_EQ(push_int64_value(copied.header.columns[0], 5), 0u);
  EXPECT_EQ(first.vertices.size(), 1u);
  EXPECT_EQ(first.elements.size(), 1u);
  EXPECT_EQ(first.header.columns[0].len(), 0u);
}

// Grids and collections are held in a block of their own, so a member record
// is the size of a mesh's: a copy holds a payload of its own, and a geometry
// moved from reads as an empty payload of its kind and can be filled again.
TEST(Geometry, GridsAndCollectionsAreHeldApart) {
  // A Geometry is no bigger than a mesh plus one 64-bit word, which holds only if grids live
  // outside the record.
  EXPECT_LE(sizeof(Geometry), sizeof(TinGeometry) + sizeof(std::uint64_t));
  RegularGrid grid;
  grid.header.name = "grid";
  grid.bounds.upper = {2, 3, 1};
  Geometry original = Geometry::make<GeometryKind::Voxet>(std::move(grid));
  Geometry copy = original;
  // Writing the copy's bounds leaves the original at {2, 3, 1}.
  copy.get<GeometryKind::Voxet>().bounds.upper = {5, 5, 5};
  EXPECT_EQ(original.get<GeometryKind::Voxet>().bounds.upper, (GridPoint{2, 3, 1}));
  const Geometry moved = std::move(original);
  EXPECT_EQ(geometry_name(moved), "grid");
  // The moved-from geometry keeps its Voxet kind, reads an empty name and can be written again.
  EXPECT_EQ(original.kind(), GeometryKind::Voxet);
  EXPECT_EQ(geometry_name(std::as_const(original)), "");
  original.get<GeometryKind::Voxet>().bounds.upper = {1, 1, 1};
  EXPECT_EQ(original.get<GeometryKind::Voxet>().bounds.upper, (GridPoint{1, 1, 1}));

  Geometry parts = Geometry::make<GeometryKind::Subdivided>(object_with_header());
  build_tin(parts.get<GeometryKind::Subdivided>());
  // The copy keeps one member when a second one is later built into the source.
  const Geometry parts_copy = parts;
  build_tin(parts.get<GeometryKind::Subdivided>());
  EXPECT_EQ(parts_copy.get<GeometryKind::Subdivided>().members.size(), 1u);
  EXPECT_EQ(parts.visit([](const auto& payload) { return payload.header.name.str(); }), "surface");
}

TEST(Geometry, SetKindMovesPayloadBetweenKindsOfOneType) {
  RegularGrid grid;
  grid.header.name = "grid";
  grid.bounds.upper = {2, 3, 1};
  Geometry geometry = Geometry::make<GeometryKind::Voxet>(std::move(grid));
  // ElevationGrid is tag 6 in the order above; the grid payload moves across, and Voxet access
  // then returns null.
  geometry.set_kind(GeometryKind::ElevationGrid);
  EXPECT_EQ(geometry.tag(), 6u);
  EXPECT_EQ(geometry.get<GeometryKind::ElevationGrid>().bounds.upper, (GridPoint{2, 3, 1}));
  EXPECT_EQ(geometry_name(geometry), "grid");
  EXPECT_EQ(geometry.get_if<GeometryKind::Voxet>(), nullptr);

  Geometry collection = Geometry::make<GeometryKind::Collection>(object_with_header());
  collection.set_kind(GeometryKind::Subdivided);
  EXPECT_EQ(geometry_name(collection), "surface");
}

TEST(PartBuilders, EachPartBecomesAMemberWithTheObjectsHeader) {
  GeometryCollection object = object_with_header();
  // Three tins are built from one object: the first gets a point and the third stays empty.
  TinGeometry& first = build_tin(object);
  push_point(first, {0, 0, 0});
  build_tin(object);
  build_tin(object);
  ASSERT_EQ(object.members.size(), 3u);
  for (const Geometry& member : object.members) {
    const auto& tin = member.get<GeometryKind::Tin>();
    EXPECT_EQ(tin.header.name, "surface");
    // Each member copies the object's properties, origin, flag and column values.
    EXPECT_EQ(tin.header.properties, object.header.properties);
    EXPECT_EQ(tin.header.origin, (Point{1, 2, 3}));
    EXPECT_EQ(tin.header.flag, 1);
    ASSERT_EQ(tin.header.columns.size(), 1u);
    EXPECT_EQ(tin.header.columns[0].values, object.header.columns[0].values);
    // Lists of their own: none shares a block with another member's.
    for (const Geometry& other : object.members) {
      if (&other == &member) continue;
      const auto& other_tin = other.get<GeometryKind::Tin>();
      EXPECT_FALSE(tin.vertices.shares_block_with(other_tin.vertices));
      EXPECT_FALSE(tin.elements.shares_block_with(other_tin.elements));
    }
  }
  EXPECT_EQ(object.members.front().get<GeometryKind::Tin>().vertices.size(), 1u);
  // A member that stays empty takes no block; its first change takes one.
  TinGeometry& last = object.members.back().get<GeometryKind::Tin>();
  EXPECT_EQ(last.vertices.size(), 0u);
  // A holder count of 0 means the empty member's element list has no block yet.
  EXPECT_EQ(last.elements.holder_count(), 0);
  push_point(last, {4, 5, 6});
  push_triangle(last, {{0, 0, 0}});
  // After the pushes the member owns its vertex block alone, and the first member is untouched.
  EXPECT_TRUE(last.vertices.is_unique());
  EXPECT_EQ(last.vertices.view()[0], (Point{4, 5, 6}));
  EXPECT_EQ(last.elements.size(), 1u);
  EXPECT_EQ(object.members.front().get<GeometryKind::Tin>().vertices.size(), 1u);
  EXPECT_TRUE(object.members.front().get<GeometryKind::Tin>().elements.empty());
}

// An object holds its name once however many parts it has: the parts, a
// copy of the object and the mesh merged from its parts all share it.
TEST(PartBuilders, PartsCopiesAndTheMergedMeshShareTheObjectsName) {
  // A 100000-character name makes a duplicate easy to notice; shares_with checks that the text is
  // held once.
  const platform::SharedText name(std::string(100000, 'n'));
  GeometryCollection object = new_geometry_part(name, {}, Point{}, 0, {});
  EXPECT_TRUE(object.header.name.shares_with(name));
  for (int p = 0; p < 100; ++p) {
    TinGeometry& part = build_tin(object);
    push_point(part, Point{static_cast<double>(p), 0, 0});
  }
  for (const Geometry& member : object.members) {
    EXPECT_TRUE(member.header().name.shares_with(name));
  }
  const Geometry copy = Geometry::make<GeometryKind::Subdivided>(object);
  EXPECT_TRUE(copy.header().name.shares_with(name));

  // Both the merge that leaves the object in place and the merge that consumes it keep the shared
  // name. The consuming merge holds one vertex from each of the 100 parts.
  const Geometry shared_merge = merge_shared_parts(object);
  EXPECT_TRUE(shared_merge.header().name.shares_with(name));
  const Geometry merged = merge_parts(std::move(object));
  EXPECT_TRUE(merged.header().name.shares_with(name));
  EXPECT_EQ(merged.get<GeometryKind::Tin>().vertices.size(), 100u);

  const TinGeometry mesh = new_primitive_geometry<Triangle>(name, Point{}, {}, {}, 0);
  EXPECT_TRUE(mesh.header.name.shares_with(name));
}

TEST(PartBuilders, EmptyOwnColourTakesTheObjectsColour) {
  GeometryCollection object = object_with_header();
  const Color red{1.0f, 1.0f, 0.0f, 0.0f};
  // The part's own empty colour is filled with the object's colour and stays at the part's own
  // position, index 1 of three properties.
  auto& tin = build_tin(object, {{K::ShapeType{}, std::string("own")}, {K::Color{}, {}}});
  ASSERT_EQ(tin.header.properties.size(), 3u);
  EXPECT_EQ(tin.header.properties[1].key, K{K::Color{}});
  EXPECT_EQ(*tin.header.properties[1].value.color(), kBlue);

  // A non-empty own colour is kept. Passing an explicit empty column list gives the part no
  // columns instead of the object's.
  auto& lines = build_multi_line(object, {{K::Color{}, red}}, std::vector<Property>{});
  EXPECT_EQ(*find_property(lines.header.properties, K::Color{}).color(), red);
  EXPECT_TRUE(lines.header.columns.empty());
}

TEST(PartBuilders, ReturnedReferenceIsTheNewMemberAndSurvivesLaterAppends) {
  GeometryCollection object = object_with_header();
  build_point_set(object);
  build_multi_line(object);
  TetrahedralGeometry& solid = build_tetrahedral(object);
  EXPECT_EQ(&solid, object.members.back().get_if<GeometryKind::Tetrahedral>());

  // Many later parts: the first reference still names the same member.
  for (int i = 0; i < 100; ++i) build_tin(object);
  // Writes through the reference taken before the 100 appends must land in the third member, so
  // members may not move as the list grows.
  push_point(solid, {1, 1, 1});
  push_tetrahedron(solid, Tetrahedron{{0, 0, 0, 0}});
  const auto& third = *std::next(object.members.begin(), 2);
  EXPECT_EQ(third.get<GeometryKind::Tetrahedral>().vertices.size(), 1u);
  EXPECT_EQ(third.get<GeometryKind::Tetrahedral>().elements.size(), 1u);
  EXPECT_EQ(object.members.front().kind(), GeometryKind::PointSet);
}

TEST(PartBuilders, ObjStartHasFlagZero) {
  // The obj entry point sets flag 0, starts with no members and passes its colour on to the first
  // tin as property 0.
  GeometryCollection object = new_geometry_part_obj(
      ObjPartHeader{"Tin-Metadata", Point{}, {{K::Color{}, Color{1.0f, 0.0f, 1.0f, 0.0f}}}}, {});
  EXPECT_EQ(object.header.name, "Tin-Metadata");
  EXPECT_EQ(object.header.flag, 0);
  EXPECT_TRUE(object.members.empty());
  EXPECT_EQ(*build_tin(object).header.properties[0].value.color(), (Color{1.0f, 0.0f, 1.0f, 0.0f}));
}

}  // namespace
}  // namespace orvex_geometry
