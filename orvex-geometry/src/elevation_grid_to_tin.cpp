#include "orvex_geometry/elevation_grid_to_tin.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "orvex_geometry/geometry_error.hpp"
#include "orvex_geometry/property_ops.hpp"

namespace orvex_geometry {

namespace {

constexpr std::uint64_t kNoVertex = std::numeric_limits<std::uint64_t>::max();
constexpr double kDiagonalTolerance = 2.220446049250313e-12;

// The node count along one axis, upper − lower. A difference that does not
// fit in 64 bits saturates, keeping its sign.
std::int64_t node_count(std::int64_t lower, std::int64_t upper) {
  std::int64_t count = 0;
  if (__builtin_sub_overflow(upper, lower, &count)) {
    return upper > lower ? std::numeric_limits<std::int64_t>::max()
                         : std::numeric_limits<std::int64_t>::min();
  }
  return count;
}

// Whether a cell with four corners is split along Q01–Q10 (else Q00–Q11):
// the diagonal whose midpoint lies nearer the centroid, Q00–Q11 on a tie, for
// a degenerate cell and when a distance is not a number.
bool split_along_q01_q10(const Point& q00, const Point& q01, const Point& q10, const Point& q11) {
  const Point m1{(q00.x + q11.x) * 0.5, (q00.y + q11.y) * 0.5, (q00.z + q11.z) * 0.5};
  const Point m2{(q01.x + q10.x) * 0.5, (q01.y + q10.y) * 0.5, (q01.z + q10.z) * 0.5};
  if (m1.x == m2.x && m1.y == m2.y && m1.z == m2.z) return false;
  const Point g{(q11.x + ((q00.x + q01.x) + q10.x)) * 0.25,
                (q11.y + ((q00.y + q01.y) + q10.y)) * 0.25,
                (q11.z + ((q00.z + q01.z) + q10.z)) * 0.25};
  const double d1 =
      std::fabs(m1.z - g.z) + (std::fabs(m1.y - g.y) + std::fabs(m1.x - g.x));
  const double d2 =
      std::fabs(m2.z - g.z) + (std::fabs(m2.y - g.y) + std::fabs(m2.x - g.x));
  if (d1 < kDiagonalTolerance) return false;
  return d1 > d2;
}

}  // namespace

Geometry elevation_grid_to_tin(RegularGrid grid) {
  if (!grid.elevation) {
    raise(GeometryError::InvalidElevationGrid{
        "Cannot convert voxet to TIN: No elevation data present."});
  }
  const std::int64_t width = node_count(grid.bounds.lower.x, grid.bounds.upper.x);
  const std::int64_t length = node_count(grid.bounds.lower.y, grid.bounds.upper.y);
  if (width < 2 || length < 2) {
    raise(GeometryError::InvalidElevationGrid{
        "Cannot convert an elevation grid with zero width or length to a mesh."});
  }
  const ElevationData& elevation = *grid.elevation;
  std::uint64_t node_total = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(width),
                             static_cast<std::uint64_t>(length), &node_total) ||
      elevation.values.size() != node_total || elevation.no_data.size() != node_total) {
    raise(GeometryError::InvalidElevationGrid{"Elevation data does not correspond to grid size."});
  }
  // Both counts are at least 2 and their product is the number of values in
  // memory, so every index below fits.
  const auto w = static_cast<std::uint64_t>(width);
  const auto l = static_cast<std::uint64_t>(length);

  // Nodes, row by row: a vertex for every node with a value.
  const Point origin = grid.header.origin;
  std::vector<bool> keep(node_total, false);
  std::vector<std::uint64_t> vertex_of(node_total, kNoVertex);
  std::vector<Point> vertices;
  vertices.reserve(node_total);
  for (std::uint64_t j = 0; j < l; ++j) {
    const auto fj = static_cast<double>(j);
    for (std::uint64_t i = 0; i < w; ++i) {
      const std::uint64_t k = j * w + i;
      if (elevation.no_data[k]) continue;
      const auto fi = static_cast<double>(i);
      keep[k] = true;
      vertex_of[k] = vertices.size();
      vertices.push_back(Point{(fi * grid.u.x + origin.x) + fj * grid.v.x,
                               (fi * grid.u.y + origin.y) + fj * grid.v.y, elevation.values[k]});
    }
  }

  for (Property& column : grid.header.columns) filter(column, keep);

  // Cells, row by row.
  std::vector<Triangle> triangles;
  triangles.reserve(2 * (w - 1) * (l - 1));
  for (std::uint64_t j = 0; j + 1 < l; ++j) {
    for (std::uint64_t i = 0; i + 1 < w; ++i) {
      const std::uint64_t q00 = vertex_of[j * w + i];
      const std::uint64_t q01 = vertex_of[(j + 1) * w + i];
      const std::uint64_t q10 = vertex_of[j * w + i + 1];
      const std::uint64_t q11 = vertex_of[(j + 1) * w + i + 1];
      const int present = (q00 != kNoVertex) + (q01 != kNoVertex) + (q10 != kNoVertex) +
                          (q11 != kNoVertex);
      if (present == 4) {
        if (split_along_q01_q10(vertices[q00], vertices[q01], vertices[q10], vertices[q11])) {
          triangles.push_back(Triangle{{q00, q01, q10}});
          triangles.push_back(Triangle{{q01, q11, q10}});
        } else {
          triangles.push_back(Triangle{{q00, q01, q11}});
          triangles.push_back(Triangle{{q00, q11, q10}});
        }
      } else if (present == 3) {
        // The three corners in the order Q00, Q01, Q10, Q11.
        std::array<std::uint64_t, 3> corners{};
        std::size_t n = 0;
        for (std::uint64_t q : {q00, q01, q10, q11}) {
          if (q != kNoVertex) corners[n++] = q;
        }
        triangles.push_back(Triangle{corners});
      }
    }
  }

  TinGeometry mesh = new_primitive_geometry<Triangle>(
      grid.header.name, grid.header.origin, std::move(grid.header.columns),
      std::move(grid.header.properties), grid.header.flag);
  mesh.vertices = SharedBuffer<Point>(std::move(vertices));
  mesh.elements = SharedBuffer<Triangle>(std::move(triangles));
  return Geometry::make<GeometryKind::Tin>(std::move(mesh));
}

}  // namespace orvex_geometry
