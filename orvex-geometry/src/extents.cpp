/*
 * Computes axis-aligned extents. bounding_box gives the tight box of a point list as a corner plus
 * three axis-aligned edge vectors. grid_min_corner gives the lower and upper corners of the
 * parallelepiped spanned by a corner and three edge vectors, found by checking all eight of its
 * vertices.
 */
#include "orvex_geometry/extents.hpp"

#include <array>

namespace orvex_geometry {

namespace {

Point add(Point a, Vec3 b) { return Point{a.x + b.x, a.y + b.y, a.z + b.z}; }

}  // namespace

BoundingBox bounding_box(std::span<const Point> points) {
  // An empty list gives a default-built box.
  if (points.empty()) return BoundingBox{};
  Point min = points.front();
  Point max = points.front();
  for (const Point& p : points.subspan(1)) {
    if (p.x < min.x) min.x = p.x;
    if (p.x > max.x) max.x = p.x;
    if (p.y < min.y) min.y = p.y;
    if (p.y > max.y) max.y = p.y;
    if (p.z < min.z) min.z = p.z;
    if (p.z > max.z) max.z = p.z;
  }
  // The edges are axis-aligned. Example: points (0,0,0) and (2,-1,5) give corner (0,-1,0) and
  // edges (2,0,0), (0,1,0) and (0,0,5).
  return BoundingBox{min, Vec3{max.x - min.x, 0.0, 0.0}, Vec3{0.0, max.y - min.y, 0.0},
                     Vec3{0.0, 0.0, max.z - min.z}};
}

Extent grid_min_corner(const BoundingBox& box) {
  return grid_min_corner(box.corner, box.x, box.y, box.z);
}

Extent grid_min_corner(Point corner, Vec3 e1, Vec3 e2, Vec3 e3) {
  const std::array<Point, 8> corners = {
      corner,
      add(corner, e1),
      add(corner, e2),
      add(corner, e3),
      add(add(corner, e1), e2),
      add(add(corner, e1), e3),
      add(add(corner, e2), e3),
      add(add(add(corner, e1), e2), e3),
  };
  // The extent starts at the first vertex, so edge vectors with negative components still give
  // lower ≤ upper on every axis.
  Extent extent{corners[0], corners[0]};
  for (const Point& p : corners) {
    if (p.x < extent.lower.x) extent.lower.x = p.x;
    if (p.y < extent.lower.y) extent.lower.y = p.y;
    if (p.z < extent.lower.z) extent.lower.z = p.z;
    if (p.x > extent.upper.x) extent.upper.x = p.x;
    if (p.y > extent.upper.y) extent.upper.y = p.y;
    if (p.z > extent.upper.z) extent.upper.z = p.z;
  }
  return extent;
}

}  // namespace orvex_geometry
