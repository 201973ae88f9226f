/*
 * Checks merge_parts and merge_shared_parts, which fold the members of a GeometryCollection into
 * one Geometry of the first member's kind. Small helpers build members whose vertex i sits at (i,
 * 0, 0) and whose columns are filled by pushing values in order, so each expectation can be traced
 * by hand. The cases cover index shifting, how headers and columns are handled, members of another
 * kind or with no vertices, and the message of each failure. The last case checks that merging a
 * const collection gives the same result as merging a moved one, and that the const collection's
 * members are left as they were.
 */
#include "orvex_geometry/merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex_geometry/property_container_types.hpp"
#include "report_message.hpp"

namespace orvex_geometry {
namespace {

// Builds a float64 column by pushing the values in order, so element i of the column is values[i].
Property float64_column(std::string_view name, std::vector<double> values) {
  Property column = new_float64_property(name);
  for (double v : values) push_float64_value(column, v);
  return column;
}

// Int64 counterpart of float64_column, used where a case needs a column whose type disagrees with
// a float64 one.
Property int64_column(std::string_view name, std::vector<std::int64_t> values) {
  Property column = new_int64_property(name);
  for (auto v : values) push_int64_value(column, v);
  return column;
}

// A member with `vertex_count` vertices at (i, 0, 0) and the given elements.
template <GeometryKind Kind, class Element>
Geometry mesh_member(std::string name, std::size_t vertex_count, std::vector<Element> elements,
                     std::vector<Property> columns = {}) {
  // Header name and columns come from the arguments, and every other header field keeps its
  // default; tests that need an origin, a flag or properties set them on the result.
  Geometry::Payload<Kind> payload;
  payload.header.name = std::move(name);
  payload.header.columns = std::move(columns);
  for (std::size_t i = 0; i < vertex_count; ++i) {
    // Because vertex i is (i, 0, 0), every member's first vertex is the origin, which lets the
    // merged vertex list be checked at a member boundary.
    payload.vertices.push(Point{static_cast<double>(i), 0, 0});
  }
  for (const Element& e : elements) payload.elements.push(e);
  return Geometry::make<Kind>(std::move(payload));
}

Geometry tin(std::string name, std::size_t vertex_count, std::vector<Triangle> triangles,
             std::vector<Property> columns = {}) {
  return mesh_member<GeometryKind::Tin>(std::move(name), vertex_count, std::move(triangles),
                                        std::move(columns));
}

// The collection header gets its own name "A" and a custom property, so a merged header named
// after a member shows that it came from that member and not from the collection.
GeometryCollection collection_of(std::vector<Geometry> members) {
  GeometryCollection collection;
  collection.header.name = "A";
  collection.header.properties.push_back({PropertyKey::custom("collection"), std::string("x")});
  for (auto& m : members) collection.members.push_back(std::move(m));
  return collection;
}

// The second member's triangle {0, 1, 3} is shifted by the first member's 3 vertices to {3, 4, 6},
// giving 3 + 4 = 7 vertices in all.
TEST(MergePartsTest, ShiftsTheSecondMembersIndicesAndKeepsTheFirstHeader) {
  Geometry first = tin("B", 3, {Triangle{{0, 1, 2}}});
  auto& header = first.get<GeometryKind::Tin>().header;
  header.origin = Point{1, 2, 3};
  header.flag = 1;
  // A Color entry holding the empty PropertyValue, expected to be dropped from the merged header
  // while the ShapeType entry survives.
  header.properties.push_back({PropertyKey::Color{}, PropertyValue{}});
  header.properties.push_back({PropertyKey::ShapeType{}, std::string("surface")});
  std::vector<Geometry> members;
  members.push_back(std::move(first));
  members.push_back(tin("C", 4, {Triangle{{0, 1, 3}}}));

  const Geometry merged = merge_parts(collection_of(std::move(members)));
  const auto& result = merged.get<GeometryKind::Tin>();
  EXPECT_EQ(result.header.name, "B");
  EXPECT_EQ(result.header.origin, (Point{1, 2, 3}));
  EXPECT_EQ(result.header.flag, 1);
  // The entry holding the empty value is gone.
  ASSERT_EQ(result.header.properties.size(), 1U);
  EXPECT_TRUE(result.header.properties[0].key.is<PropertyKey::ShapeType>());
  ASSERT_EQ(result.vertices.size(), 7U);
  EXPECT_EQ(result.vertices[3], (Point{0, 0, 0}));  // the second member's first vertex
  EXPECT_EQ(std::vector<Triangle>(result.elements.begin(), result.elements.end()),
            (std::vector<Triangle>{Triangle{{0, 1, 2}}, Triangle{{3, 4, 6}}}));
  // The merged vertex and element buffers are expected to have no other holder.
  EXPECT_TRUE(result.vertices.is_unique());
  EXPECT_TRUE(result.elements.is_unique());
}

// The offset counts only members of the first member's kind: the third member's {2, 1, 0} is
// shifted by 3, not by 3 + 5, giving {5, 4, 3} and 6 vertices rather than 11.
TEST(MergePartsTest, MembersOfAnotherKindAreLeftOut) {
  std::vector<Geometry> members;
  members.push_back(tin("t", 3, {Triangle{{0, 1, 2}}}));
  members.push_back(mesh_member<GeometryKind::MultiLine>("l", 5, std::vector{Segment{0, 4}}));
  members.push_back(tin("t", 3, {Triangle{{2, 1, 0}}}));
  const Geometry merged = merge_parts(collection_of(std::move(members)));
  const auto& result = merged.get<GeometryKind::Tin>();
  EXPECT_EQ(result.vertices.size(), 6U);
  EXPECT_EQ(std::vector<Triangle>(result.elements.begin(), result.elements.end()),
            (std::vector<Triangle>{Triangle{{0, 1, 2}}, Triangle{{5, 4, 3}}}));
}

// Segy members merge into Segy: the second member's Segment{1, 0} is shifted by the first member's
// 2 vertices to {3, 2}.
TEST(MergePartsTest, SegyStaysSegyAndPointSetsConcatenate) {
  std::vector<Geometry> lines;
  lines.push_back(mesh_member<GeometryKind::Segy>("s", 2, std::vector{Segment{0, 1}}));
  lines.push_back(mesh_member<GeometryKind::Segy>("s", 2, std::vector{Segment{1, 0}}));
  const Geometry segy = merge_parts(collection_of(std::move(lines)));
  ASSERT_EQ(segy.kind(), GeometryKind::Segy);
  EXPECT_EQ(segy.get<GeometryKind::Segy>().elements[1], (Segment{3, 2}));

  std::vector<Geometry> points;
  // Point sets have no elements to shift, so their points are expected to follow one another in
  // member order.
  for (double x : {1.0, 2.0}) {
    PointSetGeometry p;
    p.points = {Point{x, 0, 0}, Point{x, 1, 0}};
    points.push_back(Geometry::make<GeometryKind::PointSet>(std::move(p)));
  }
  const Geometry merged = merge_parts(collection_of(std::move(points)));
  EXPECT_EQ(merged.get<GeometryKind::PointSet>().points,
            (std::vector<Point>{{1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}}));
}

// With a single member, the Color entry holding the empty value is still present, unlike the
// multi-member case above where it is dropped.
TEST(MergePartsTest, OneMemberIsReturnedUnchanged) {
  Geometry only = tin("B", 3, {Triangle{{0, 1, 2}}});
  only.get<GeometryKind::Tin>().header.properties.push_back({PropertyKey::Color{}, PropertyValue{}});
  std::vector<Geometry> members;
  members.push_back(std::move(only));
  const Geometry result = merge_parts(collection_of(std::move(members)));
  EXPECT_EQ(result.get<GeometryKind::Tin>().header.properties.size(), 1U);
  EXPECT_EQ(geometry_name(result), "B");
}

TEST(MergePartsTest, EmptyCollectionFails) {
  EXPECT_EQ(message_of([] { merge_parts(GeometryCollection{}); }), "The collection is empty.");
}

// The first member lists b before a and the second lists a before b; the result is ordered by
// name, and column a holds the first member's 3, 4 followed by the second member's 5.
TEST(MergePartsTest, ColumnsAreMergedInNameOrder) {
  std::vector<Geometry> members;
  members.push_back(tin("t", 2, {}, {float64_column("b", {1, 2}), float64_column("a", {3, 4})}));
  members.push_back(tin("t", 1, {}, {float64_column("a", {5}), float64_column("b", {6})}));
  const Geometry merged = merge_parts(collection_of(std::move(members)));
  const auto& columns = merged.get<GeometryKind::Tin>().header.columns;
  ASSERT_EQ(columns.size(), 2U);
  EXPECT_EQ(columns[0].name, "a");
  const auto* a = columns[0].as<Float64Column>();
  EXPECT_EQ(std::vector<std::optional<double>>(a->begin(), a->end()),
            (std::vector<std::optional<double>>{3, 4, 5}));
}

// Each case pairs a second member's columns with the message expected when they are checked
// against the first member's a and b: one column too few, a name that differs, then a type that
// differs under a matching name.
TEST(MergePartsTest, DisagreeingColumnsFail) {
  struct Case {
    std::vector<Property> second;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({{float64_column("a", {1})},
                   "Geometry parts should have the same number of properties"});
  cases.push_back({{float64_column("a", {1}), float64_column("c", {1})},
                   "Geometry parts should have the same properties"});
  cases.push_back({{int64_column("a", {1}), float64_column("b", {1})},
                   "Mismatch between property type and values"});
  for (auto& c : cases) {
    std::vector<Geometry> members;
    members.push_back(tin("t", 1, {}, {float64_column("a", {1}), float64_column("b", {1})}));
    members.push_back(tin("t", 1, {}, std::move(c.second)));
    // The lambda moves members, which is why they are rebuilt on each pass of the loop.
    EXPECT_EQ(message_of([&] { merge_parts(collection_of(std::move(members))); }), c.message);
  }
}

TEST(MergePartsTest, EmptyMembersWithoutColumnsArePassedOver) {
  // An empty part first, between and last: no vertices, no columns.
  std::vector<Geometry> members;
  members.push_back(tin("t", 0, {}));
  members.push_back(tin("t", 1, {}, {float64_column("a", {1})}));
  members.push_back(tin("t", 0, {}));
  members.push_back(tin("t", 2, {}, {float64_column("a", {2, 3})}));
  members.push_back(tin("t", 0, {}));
  // The three empty members are skipped, so column a holds 1 + 2 = 3 elements, and their missing
  // columns raise no error.
  const Geometry merged = merge_parts(collection_of(std::move(members)));
  const auto& columns = merged.get<GeometryKind::Tin>().header.columns;
  ASSERT_EQ(columns.size(), 1U);
  EXPECT_EQ(columns[0].len(), 3U);
  // A member with vertices still needs the columns of the others.
  std::vector<Geometry> unequal;
  unequal.push_back(tin("t", 1, {}, {float64_column("a", {1})}));
  unequal.push_back(tin("t", 1, {}));
  EXPECT_EQ(message_of([&] { merge_parts(collection_of(std::move(unequal))); }),
            "Geometry parts should have the same number of properties");
}

// The second member's element 1, {0, 3, 1}, names vertex 3 while that member has only vertices 0
// to 2; the message counts the element and the vertices within that member, before any shift is
// applied.
TEST(MergePartsTest, ElementPastTheMembersVerticesFails) {
  std::vector<Geometry> members;
  members.push_back(tin("t", 3, {Triangle{{0, 1, 2}}}));
  members.push_back(tin("u", 3, {Triangle{{0, 1, 2}}, Triangle{{0, 3, 1}}}));
  EXPECT_EQ(message_of([&] { merge_parts(collection_of(std::move(members))); }),
            "Element 1 of \"u\" refers to vertex 3, but there are only 3 vertices.");
}

// Merging a collection that stays whole gives what merging it apart gives,
// failures included, and leaves every member, buffer and column as it was.
TEST(MergePartsTest, SharedCollectionMergesAlikeAndStaysUnchanged) {
  // Builds three members: a 3-vertex Tin with columns b and a of length 3, an empty Tin with no
  // columns that the merge passes over, and a 2-vertex Tin "u" whose columns the caller chooses.
  const auto make = [](std::vector<Property> last_columns) {
    std::vector<Geometry> members;
    members.push_back(tin("t", 3, {Triangle{{0, 1, 2}}},
                          {float64_column("b", {1, 2, 3}), float64_column("a", {4, 5, 6})}));
    members.push_back(tin("t", 0, {}));
    members.push_back(tin("u", 2, {Triangle{{1, 0, 1}}}, std::move(last_columns)));
    return collection_of(std::move(members));
  };
  // Columns a and b of length 2 for the last member, listed in name order, unlike the first
  // member's.
  const auto columns = [] {
    return std::vector{float64_column("a", {7, 8}), float64_column("b", {9, 0})};
  };
  // merge_shared_parts takes the collection as const, while merge_parts gets an identical
  // collection built anew, so the two results can be compared element by element.
  const GeometryCollection shared = make(columns());
  const Geometry merged = merge_shared_parts(shared);
  const Geometry apart = merge_parts(make(columns()));
  const auto& a = merged.get<GeometryKind::Tin>();
  const auto& b = apart.get<GeometryKind::Tin>();
  EXPECT_EQ(std::vector<Point>(a.vertices.begin(), a.vertices.end()),
            std::vector<Point>(b.vertices.begin(), b.vertices.end()));
  EXPECT_EQ(std::vector<Triangle>(a.elements.begin(), a.elements.end()),
            std::vector<Triangle>(b.elements.begin(), b.elements.end()));
  ASSERT_EQ(a.header.columns.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(a.header.columns[i].name, b.header.columns[i].name);
    const auto* x = a.header.columns[i].as<Float64Column>();
    const auto* y = b.header.columns[i].as<Float64Column>();
    EXPECT_EQ(std::vector<std::optional<double>>(x->begin(), x->end()),
              std::vector<std::optional<double>>(y->begin(), y->end()));
  }
  // The shared collection kept its members with their own values.
  ASSERT_EQ(shared.members.size(), 3U);
  const auto& first = shared.members.front().get<GeometryKind::Tin>();
  EXPECT_EQ(first.vertices.size(), 3U);
  ASSERT_EQ(first.header.columns.size(), 2U);
  // The first member's columns are still in their own order, b first with 3 elements, neither
  // sorted nor extended by the merge.
  EXPECT_EQ(first.header.columns[0].name, "b");
  EXPECT_EQ(first.header.columns[0].len(), 3U);
  // The last member's column still holds its own 2 values, not the 3 + 2 = 5 of the merged column.
  EXPECT_EQ(shared.members.back().get<GeometryKind::Tin>().header.columns[0].len(), 2U);

  // Giving the last member a single column must fail with the same count message that merge_parts
  // gives.
  const GeometryCollection disagreeing = make({float64_column("a", {1, 2})});
  EXPECT_EQ(message_of([&] { merge_shared_parts(disagreeing); }),
            "Geometry parts should have the same number of properties");
  EXPECT_EQ(message_of([] { merge_shared_parts(GeometryCollection{}); }),
            "The collection is empty.");
}

}  // namespace
}  // namespace orvex_geometry
