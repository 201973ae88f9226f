/*
 * Tests of tetrahedral_to_tin, which turns a tetrahedral solid into a triangle mesh. Each
 * tetrahedron with volume gives four outward faces, and flat or collapsed ones give none. Vertices
 * at one position join only when all their point values are equal, and they are renumbered in
 * order of first use. Point columns follow the joined vertices, and cell columns repeat each
 * tetrahedron's value for its four faces. The tests also check that the header's name and
 * properties carry over, that the result is the same for any thread count, and the exact messages
 * for bad indices and short columns.
 */
#include "orvex_geometry/tetrahedral_to_tin.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "orvex_geometry/property_container_types.hpp"
#include "platform_testing/colliding_names.hpp"
#include "report_message.hpp"

namespace orvex_geometry {
namespace {

// The origin (5, 5, 5) and flag 1 are not defaults, so a test can see that the mesh header drops
// them and keeps only the name.
TetrahedralGeometry solid(std::vector<Point> vertices, std::vector<Tetrahedron> tetrahedra) {
  TetrahedralGeometry g;
  g.header.name = "solid";
  g.header.origin = Point{5, 5, 5};
  g.header.flag = 1;
  for (const Point& p : vertices) g.vertices.push(p);
  for (const Tetrahedron& t : tetrahedra) g.elements.push(t);
  return g;
}

// Copies the elements out so that EXPECT_EQ can compare whole lists and print them.
std::vector<Triangle> triangles_of(const TinGeometry& mesh) {
  return {mesh.elements.begin(), mesh.elements.end()};
}
std::vector<Point> vertices_of(const TinGeometry& mesh) {
  return {mesh.vertices.begin(), mesh.vertices.end()};
}

// The cross, difference and dot helpers are used only to check that face normals point outward.
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 minus(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The corners of the unit tetrahedron; its centroid (0.25, 0.25, 0.25) is the reference point for
// the orientation check.
const std::vector<Point> kUnit = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(TrianglePlaneTest, PlaneOrNone) {
  // A counterclockwise triangle in z = 0 gives normal (0, 0, 1) with offset 0; collinear corners
  // and a repeated corner both give no plane.
  EXPECT_EQ(triangle_plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), (Plane{{0, 0, 1}, 0}));
  EXPECT_EQ(triangle_plane({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), std::nullopt);
  EXPECT_EQ(triangle_plane({1, 2, 3}, {1, 2, 3}, {0, 1, 0}), std::nullopt);
}

TEST(TetrahedralToTinTest, UnitTetrahedronGivesFourOutwardFaces) {
  TetrahedralGeometry input = solid(kUnit, {Tetrahedron{{0, 1, 2, 3}}});
  input.header.properties.push_back({PropertyKey::Color{}, Color{1, 0, 1, 0}});
  const TinGeometry mesh = tetrahedral_to_tin(std::move(input));
  // Output vertex k is the k-th input vertex met while walking the faces: the first face is input
  // 2, 1, 0, the face opposite vertex 3, turned so its normal points to −z.
  EXPECT_EQ(vertices_of(mesh), (std::vector<Point>{{0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}}));
  EXPECT_EQ(triangles_of(mesh), (std::vector<Triangle>{Triangle{{0, 1, 2}}, Triangle{{1, 0, 3}},
                                                        Triangle{{2, 1, 3}}, Triangle{{0, 2, 3}}}));
  const Point centre{0.25, 0.25, 0.25};
  for (const Triangle& t : triangles_of(mesh)) {
    const Point& a = mesh.vertices[t.vertices[0]];
    const Vec3 normal =
        cross(minus(mesh.vertices[t.vertices[1]], a), minus(mesh.vertices[t.vertices[2]], a));
    // A positive dot of the face normal with (corner − centroid) means the face points away from
    // the inside.
    EXPECT_GT(dot(normal, minus(a, centre)), 0.0);
  }
  EXPECT_EQ(mesh.header.name, "solid");
  // The vertex positions are the input ones unchanged, but the header origin is zero and the flag
  // is 0, whatever the input held.
  EXPECT_EQ(mesh.header.origin, (Point{0, 0, 0}));
  EXPECT_EQ(mesh.header.flag, 0);
  ASSERT_EQ(mesh.header.properties.size(), 1U);
  EXPECT_TRUE(mesh.header.properties[0].key.is<PropertyKey::Color>());
}

TEST(TetrahedralToTinTest, FlatAndCollapsedTetrahedraVanish) {
  // The fourth point lies in the plane z = 0, so the tetrahedron has no volume and nothing is
  // emitted.
  const std::vector<Point> flat = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 0}};
  EXPECT_TRUE(tetrahedral_to_tin(solid(flat, {Tetrahedron{{0, 1, 2, 3}}})).elements.empty());
  // Vertex 4 joins vertex 0, so the second tetrahedron has three corners.
  std::vector<Point> joined = kUnit;
  joined.push_back({0, 0, 0});
  // Vertices 0 and 4 coincide, so the first tetrahedron is collapsed and dropped; only the second
  // gives faces, four triangles over four distinct positions.
  const TinGeometry mesh =
      tetrahedral_to_tin(solid(joined, {Tetrahedron{{0, 4, 2, 3}}, Tetrahedron{{4, 1, 2, 3}}}));
  EXPECT_EQ(mesh.elements.size(), 4U);
  EXPECT_EQ(mesh.vertices.size(), 4U);
}

TEST(TetrahedralToTinTest, SharedFaceIsEmittedTwice) {
  std::vector<Point> points = kUnit;
  points.push_back({1, 1, 1});
  // The two tetrahedra share the face 1, 2, 3; each emits it, so there are 8 triangles, and vertex
  // 4 adds a fifth vertex.
  const TinGeometry mesh = tetrahedral_to_tin(
      solid(points, {Tetrahedron{{0, 1, 2, 3}}, Tetrahedron{{2, 1, 4, 3}}}));
  EXPECT_EQ(mesh.elements.size(), 8U);
  EXPECT_EQ(mesh.vertices.size(), 5U);
}

TEST(TetrahedralToTinTest, PositionsJoinAcrossSignedZeroButNotNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Vertex 4 at (−0, 0, 0) joins vertex 0; vertex 5 has a NaN and joins nothing.
  std::vector<Point> points = kUnit;
  points.push_back({-0.0, 0, 0});
  points.push_back({nan, 0, 0});
  points.push_back({nan, 0, 0});
  // −0.0 == 0.0 holds, so vertex 4 joins; NaN never equals anything, so vertices 5 and 6 stay
  // apart even though they hold the same value. That gives 3 + 1 + 2 = 6 vertices.
  const TinGeometry mesh = tetrahedral_to_tin(solid(
      points, {Tetrahedron{{4, 1, 2, 3}}, Tetrahedron{{5, 1, 2, 3}}, Tetrahedron{{6, 1, 2, 3}}}));
  // The first gives faces over vertex 0; the NaN ones are not flat by the
  // test (NaN compares false) and keep their own vertices.
  EXPECT_EQ(mesh.elements.size(), 12U);
  EXPECT_EQ(mesh.vertices.size(), 6U);
  // The joined vertex takes the position of the lowest index, vertex 0, even though no tetrahedron
  // refers to vertex 0.
  EXPECT_EQ(std::signbit(mesh.vertices[2].x), false);  // vertex 0, not vertex 4
}

TEST(TetrahedralToTinTest, PointValuesDecideJoiningAndFollowVertices) {
  std::vector<Point> points = kUnit;
  // Depth values are 10, 11, 12, 13 for the unit corners, 99 for vertex 4 (so it differs from
  // vertex 0's 10), and 11 for vertex 5 (so it equals vertex 1's value).
  points.push_back({0, 0, 0});  // same position as 0, different value
  points.push_back({1, 0, 0});  // same position and value as 1
  Property depth = new_float64_property("depth");
  for (double v : {10.0, 11.0, 12.0, 13.0, 99.0, 11.0}) push_float64_value(depth, v);
  Property rock = new_int64_property("rock");
  // A Cells column holds one value per tetrahedron: 7 for the first, 8 for the second.
  rock.alignment = PropertyAlignment::Cells;
  for (std::int64_t v : {7, 8}) push_int64_value(rock, v);
  TetrahedralGeometry input =
      solid(points, {Tetrahedron{{0, 1, 2, 3}}, Tetrahedron{{4, 5, 2, 3}}});
  input.header.columns = {depth, rock};

  const TinGeometry mesh = tetrahedral_to_tin(std::move(input));
  EXPECT_EQ(mesh.vertices.size(), 5U);  // vertex 4 kept, vertex 5 joined into 1
  ASSERT_EQ(mesh.header.columns.size(), 2U);
  EXPECT_EQ(mesh.header.columns[0].name, "depth");
  EXPECT_EQ(mesh.header.columns[1].alignment, PropertyAlignment::Cells);
  const auto* mesh_depth = mesh.header.columns[0].as<Float64Column>();
  EXPECT_EQ(std::vector<std::optional<double>>(mesh_depth->begin(), mesh_depth->end()),
            (std::vector<std::optional<double>>{12, 11, 10, 13, 99}));
  const auto* mesh_rock = mesh.header.columns[1].as<Int64Column>();
  // Each tetrahedron's cell value is repeated for its four triangles.
  EXPECT_EQ(std::vector<std::optional<std::int64_t>>(mesh_rock->begin(), mesh_rock->end()),
            (std::vector<std::optional<std::int64_t>>{7, 7, 7, 7, 8, 8, 8, 8}));
}

TEST(TetrahedralToTinTest, CoincidentVerticesJoinOnlyTheEarlierOneWithEqualValues) {
  // Vertex 0 and vertices 4.. share the position (0, 0, 0); each of those
  // later vertices gets a tetrahedron of its own with vertices 1, 2, 3.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The later values cover signed zeros, two NaNs, two empty values, one value equal to vertex 0's
  // (10.0) and one that matches nothing (20.0).
  const std::vector<std::optional<double>> later = {0.0,  -0.0, nan,  nan, std::nullopt,
                                                    std::nullopt, 10.0, 20.0, 0.0};
  std::vector<Point> points = kUnit;
  Property depth = new_float64_property("depth");
  for (double v : {10.0, 11.0, 12.0, 13.0}) push_float64_value(depth, v);
  std::vector<Tetrahedron> tetrahedra;
  for (const auto& value : later) {
    // The index is taken before the push, so it is the index of the vertex added on the next line.
    tetrahedra.push_back(Tetrahedron{{points.size(), 1, 2, 3}});
    points.push_back({0, 0, 0});
    push_float64_value(depth, value);
  }
  TetrahedralGeometry input = solid(points, tetrahedra);
  input.header.columns = {depth};

  const TinGeometry mesh = tetrahedral_to_tin(std::move(input));
  // Kept: 1, 2, 3, the first 0.0 (−0.0 and the last 0.0 join it), both NaNs,
  // the first empty value (the second joins it), vertex 0 (10.0 joins it), 20.0.
  EXPECT_EQ(mesh.vertices.size(), 9U);
  // All nine tetrahedra have the same four positions, so none is collapsed and each gives four
  // faces.
  EXPECT_EQ(mesh.elements.size(), 4U * later.size());
  const auto* mesh_depth = mesh.header.columns[0].as<Float64Column>();
  std::vector<std::optional<double>> values(mesh_depth->begin(), mesh_depth->end());
  // Counting 0.0 would also match −0.0, so a count of 1 shows that −0.0 joined rather than being
  // kept.
  EXPECT_EQ(std::count(values.begin(), values.end(), std::optional<double>(0.0)), 1);
  EXPECT_EQ(std::count(values.begin(), values.end(), std::nullopt), 1);
  EXPECT_EQ(std::count_if(values.begin(), values.end(),
                          [](const auto& v) { return v && std::isnan(*v); }),
            2);
  EXPECT_EQ(std::count(values.begin(), values.end(), std::optional<double>(10.0)), 1);
}

TEST(TetrahedralToTinTest, CoincidentVerticesWithCollidingTextsKeepTheirOwnValues) {
  // Vertices 4.. share the position (0, 0, 0), each with a text whose library
  // string hash is that of all the others, every text twice; each later
  // vertex gets a tetrahedron of its own with vertices 1, 2, 3.
  const std::vector<std::string> names = platform_testing::colliding_names(64);
  std::vector<Point> points = kUnit;
  Property rock = new_string_property("rock");
  for (const char* text : {"a", "b", "c", "d"}) make_unique_as<StringColumn>(rock)->push(std::string(text));
  std::vector<Tetrahedron> tetrahedra;
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& name : names) {
      tetrahedra.push_back(Tetrahedron{{points.size(), 1, 2, 3}});
      points.push_back({0, 0, 0});
      make_unique_as<StringColumn>(rock)->push(name);
    }
  }
  TetrahedralGeometry input = solid(points, tetrahedra);
  input.header.columns = {rock};

  const TinGeometry mesh = tetrahedral_to_tin(std::move(input));
  // Vertices in order of first use: 2, 1, the first text's, 3, then one per
  // text; the second pass joins the first.
  const auto* mesh_rock = mesh.header.columns[0].as<StringColumn>();
  // Vertex 0 keeps "a" and matches no text, but no tetrahedron uses it, so "a" does not appear.
  std::vector<std::optional<std::string>> expected = {"c", "b", names[0], "d"};
  expected.insert(expected.end(), names.begin() + 1, names.end());
  EXPECT_EQ(std::vector<std::optional<std::string>>(mesh_rock->begin(), mesh_rock->end()), expected);
  const std::vector<Triangle> triangles = triangles_of(mesh);
  ASSERT_EQ(triangles.size(), 8 * names.size());
  // The second half of the triangles equals the first, so each second-pass vertex mapped onto its
  // first-pass twin despite the equal hashes.
  EXPECT_TRUE(std::equal(triangles.begin(), triangles.begin() + 4 * names.size(),
                         triangles.begin() + 4 * names.size()));
}

// A block of n³ cubes, six tetrahedra each, every cube with its own corner
// vertices (so joining matters), and every 7th tetrahedron made flat.
TetrahedralGeometry generated_block(int n) {
  std::vector<Point> points;
  std::vector<Tetrahedron> tetrahedra;
  // Six tetrahedra that all share the cube diagonal from corner 0 to corner 7. Corner c has x
  // offset c & 1, y offset c >> 1 & 1 and z offset c >> 2 & 1.
  const int kuhn[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 2, 3, 7},
                          {0, 2, 6, 7}, {0, 4, 5, 7}, {0, 4, 6, 7}};
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        // Each cube pushes its own 8 corners, so neighbouring cubes repeat positions that must
        // join in the output.
        const auto base = static_cast<std::uint64_t>(points.size());
        for (int c = 0; c < 8; ++c) {
          points.push_back(Point{static_cast<double>(i + (c & 1)), static_cast<double>(j + (c >> 1 & 1)),
                                 static_cast<double>(k + (c >> 2 & 1))});
        }
        for (const auto& t : kuhn) {
          Tetrahedron tet{{base + t[0], base + t[1], base + t[2], base + t[3]}};
          // Counting over the whole block, tetrahedra 0, 7, 14 and so on get their last corner set
          // equal to their third, which flattens them.
          if (tetrahedra.size() % 7 == 0) tet.vertices[3] = tet.vertices[2];
          tetrahedra.push_back(tet);
        }
      }
    }
  }
  return solid(std::move(points), std::move(tetrahedra));
}

TEST(TetrahedralToTinTest, ResultDoesNotDependOnTheNumberOfThreads) {
  TinGeometry one;
  {
    // Limits TBB to one worker only within this scope; the second run uses the default
    // parallelism.
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    one = tetrahedral_to_tin(generated_block(16));
  }
  const TinGeometry many = tetrahedral_to_tin(generated_block(16));
  // n = 16 gives 24576 tetrahedra, of which (24576 + 6) / 7 = 3511 have an index divisible by 7;
  // that leaves 4 × 21065 = 84260 triangles.
  EXPECT_EQ(one.elements.size(), 4U * (16 * 16 * 16 * 6 - (16 * 16 * 16 * 6 + 6) / 7));
  EXPECT_EQ(vertices_of(one), vertices_of(many));
  EXPECT_EQ(triangles_of(one), triangles_of(many));
  // The repeated cube corners join into a lattice of 17 points per axis, 4913 in all.
  EXPECT_EQ(one.vertices.size(), 17U * 17U * 17U);
}

TEST(TetrahedralToTinTest, BrokenInvariantsAreReported) {
  // With 4 vertices the valid indices are 0 to 3, so index 4 is out of range.
  EXPECT_EQ(message_of([] { tetrahedral_to_tin(solid(kUnit, {Tetrahedron{{0, 1, 2, 4}}})); }),
            "Element 0 of \"solid\" refers to vertex 4, but there are only 4 vertices.");
  TetrahedralGeometry short_points = solid(kUnit, {Tetrahedron{{0, 1, 2, 3}}});
  Property depth = new_float64_property("depth");
  push_float64_value(depth, 1.0);
  short_points.header.columns.push_back(depth);
  // The lambda captures by reference and moves the geometry only when message_of calls it.
  EXPECT_EQ(message_of([&] { tetrahedral_to_tin(std::move(short_points)); }),
            "Property \"depth\" of \"solid\" holds 1 values for 4 vertices.");
  TetrahedralGeometry short_cells = solid(kUnit, {Tetrahedron{{0, 1, 2, 3}}});
  Property rock = new_int64_property("rock");
  rock.alignment = PropertyAlignment::Cells;
  short_cells.header.columns.push_back(rock);
  // A Cells column is checked against the element count; here it is empty while there is one
  // tetrahedron.
  EXPECT_EQ(message_of([&] { tetrahedral_to_tin(std::move(short_cells)); }),
            "Property \"rock\" of \"solid\" holds 0 values for 1 elements.");
}

}  // namespace
}  // namespace orvex_geometry
