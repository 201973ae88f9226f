/*
 * Checks elevation_grid_to_tin, which turns a regular elevation grid into a triangulated mesh. The
 * grid helper builds a W × L grid with unit axes and marks chosen nodes as having no value. Each
 * test moves such a grid into the converter and reads the Tin payload back. Vertex k sits at
 * column k mod W and row k / W, with the node's elevation as its height. Each cell splits into
 * triangles, nodes without a value are dropped along with their column entries, the header passes
 * through, and bad grids fail with fixed messages.
 */
#include "orvex_geometry/elevation_grid_to_tin.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "orvex_geometry/property_container_types.hpp"
#include "report_message.hpp"

namespace orvex_geometry {
namespace {

// A W × L grid with unit axes; nodes listed in `missing` have no value.
RegularGrid grid(std::int64_t w, std::int64_t l, std::vector<double> values,
                 std::vector<std::size_t> missing = {}) {
  // Upper bound {w, l, 1}, with the lower bound left at its default, gives one node per value.
  RegularGrid g;
  g.header.name = "surface";
  g.header.flag = 1;
  g.bounds.upper = GridPoint{w, l, 1};
  g.u = Vec3{1, 0, 0};
  g.v = Vec3{0, 1, 0};
  g.w = Vec3{0, 0, 1};
  ElevationData data;
  data.no_data.assign(values.size(), false);
  // A missing node's value is overwritten with 0.0, so only the no_data mask marks it; mask and
  // values keep the same length.
  for (std::size_t k : missing) {
    values[k] = 0.0;
    data.no_data[k] = true;
  }
  data.values = std::move(values);
  g.elevation = std::move(data);
  return g;
}

// Copies the mesh's triangle list into a vector so whole lists can be compared with EXPECT_EQ.
std::vector<Triangle> triangles_of(const Geometry& mesh) {
  const auto& elements = mesh.get<GeometryKind::Tin>().elements;
  return {elements.begin(), elements.end()};
}

TEST(ElevationGridToTinTest, TwoByTwoGridGivesTwoTriangles) {
  // Only node 3, the far corner, is raised to height 1; the column's four entries line up with the
  // four nodes.
  RegularGrid input = grid(2, 2, {0, 0, 0, 1});
  Property depth = new_float64_property("depth");
  for (double v : {1.0, 2.0, 3.0, 4.0}) push_float64_value(depth, v);
  input.header.columns.push_back(depth);
  input.header.properties.push_back({PropertyKey::ShapeType{}, std::string("grid")});

  const Geometry mesh = elevation_grid_to_tin(std::move(input));
  const auto& tin = mesh.get<GeometryKind::Tin>();
  EXPECT_EQ(std::vector<Point>(tin.vertices.begin(), tin.vertices.end()),
            (std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}));
  // The cell is split along the diagonal from node 0 to node 3, giving triangles 0-2-3 and 0-3-1.
  EXPECT_EQ(triangles_of(mesh), (std::vector<Triangle>{Triangle{{0, 2, 3}}, Triangle{{0, 3, 1}}}));
  EXPECT_EQ(tin.header.name, "surface");
  EXPECT_EQ(tin.header.flag, 1);
  EXPECT_EQ(tin.header.properties.size(), 1U);
  ASSERT_EQ(tin.header.columns.size(), 1U);
  EXPECT_EQ(tin.header.columns[0].len(), 4U);
}

TEST(ElevationGridToTinTest, NodesWithoutValueDropTheirCornerAndColumnEntry) {
  struct Case {
    std::vector<std::size_t> missing;
    std::vector<Triangle> triangles;
  };
  // With corner 3 gone, the other three corners form one triangle. With corner 0 gone, the
  // survivors are renumbered 1→0, 2→1, 3→2, so {1, 0, 2} is nodes 2, 1, 3. With both diagonal
  // corners gone, no triangle is left.
  const std::vector<Case> cases = {
      {{3}, {Triangle{{0, 2, 1}}}},
      {{0}, {Triangle{{1, 0, 2}}}},
      {{0, 3}, {}},
  };
  for (const Case& c : cases) {
    RegularGrid input = grid(2, 2, {0, 0, 0, 1}, c.missing);
    Property depth = new_float64_property("depth");
    for (double v : {1.0, 2.0, 3.0, 4.0}) push_float64_value(depth, v);
    input.header.columns.push_back(depth);
    const Geometry mesh = elevation_grid_to_tin(std::move(input));
    EXPECT_EQ(triangles_of(mesh), c.triangles);
    const auto& tin = mesh.get<GeometryKind::Tin>();
    // Vertices and column entries shrink by the same count, so column entry k still belongs to
    // vertex k.
    EXPECT_EQ(tin.vertices.size(), 4U - c.missing.size());
    EXPECT_EQ(tin.header.columns[0].len(), 4U - c.missing.size());
  }
}

TEST(ElevationGridToTinTest, VertexUsesOnlyTheHorizontalPartsOfOriginAndAxes) {
  // Node 5 is column 1, row 2 of the 2 × 3 grid and carries height 7.
  RegularGrid input = grid(2, 3, {0, 0, 0, 0, 0, 7});
  input.header.origin = Point{10, 20, 5};
  input.u = Vec3{2, 0, 9};
  input.v = Vec3{0, 3, 9};
  const Geometry mesh = elevation_grid_to_tin(std::move(input));
  // x = 10 + 1·2 and y = 20 + 2·3; z is just the elevation 7, ignoring origin z 5 and the axes' z
  // parts 9.
  EXPECT_EQ(mesh.get<GeometryKind::Tin>().vertices[5], (Point{12, 26, 7}));
  EXPECT_EQ(mesh.get<GeometryKind::Tin>().header.origin, (Point{10, 20, 5}));
}

TEST(ElevationGridToTinTest, FailuresGiveTheirMessages) {
  // Each input breaks one rule: no elevation, width 1, lower x above upper x, an axis span that
  // overflows int64, five values for six nodes, a mask one shorter than the values, or a
  // cell-aligned column of one entry.
  RegularGrid no_elevation = grid(2, 2, {0, 0, 0, 0});
  no_elevation.elevation.reset();
  RegularGrid one_wide = grid(1, 4, {0, 0, 0, 0});
  RegularGrid reversed = grid(2, 2, {0, 0, 0, 0});
  reversed.bounds.lower = GridPoint{5, 0, 0};
  RegularGrid overflowing = grid(2, 2, {0, 0, 0, 0});
  overflowing.bounds.lower = GridPoint{std::numeric_limits<std::int64_t>::min(), 0, 0};
  overflowing.bounds.upper = GridPoint{std::numeric_limits<std::int64_t>::max(), 2, 0};
  RegularGrid five_of_six = grid(2, 3, {0, 0, 0, 0, 0});
  RegularGrid short_mask = grid(2, 2, {0, 0, 0, 0});
  short_mask.elevation->no_data.pop_back();
  RegularGrid cells_column = grid(2, 2, {0, 0, 0, 0});
  Property rock = new_int64_property("rock");
  rock.alignment = PropertyAlignment::Cells;
  push_int64_value(rock, 1);
  cells_column.header.columns.push_back(rock);

  // Width-one and reversed grids share the zero-size message; overflow and both length mismatches
  // share the size message.
  const std::string zero = "Voxet is not a valid elevation grid (Cannot convert an elevation "
                           "grid with zero width or length to a mesh.)";
  const std::string size = "Voxet is not a valid elevation grid (Elevation data does not "
                           "correspond to grid size.)";
  std::vector<std::pair<RegularGrid, std::string>> cases;
  cases.emplace_back(std::move(no_elevation),
                     "Voxet is not a valid elevation grid (Cannot convert voxet to TIN: No "
                     "elevation data present.)");
  cases.emplace_back(std::move(one_wide), zero);
  cases.emplace_back(std::move(reversed), zero);
  cases.emplace_back(std::move(overflowing), size);
  cases.emplace_back(std::move(five_of_six), size);
  cases.emplace_back(std::move(short_mask), size);
  cases.emplace_back(std::move(cells_column), "Property length and filter list mismatch");
  // Each grid is moved into its call, so each case is used once.
  for (auto& [input, message] : cases) {
    EXPECT_EQ(message_of([&] { elevation_grid_to_tin(std::move(input)); }), message);
  }
}

}  // namespace
}  // namespace orvex_geometry
