#pragma once
// Extents of point lists: a box as a corner with three edge vectors (the
// shape in which a grid is given: origin and axis vectors), and the
// axis-aligned lower and upper corners of any such box.

#include <span>

#include "orvex_geometry/geometry_header.hpp"

namespace orvex_geometry {

// The corner, then the edge vectors along x, y and z.
struct BoundingBox {
  Point corner;
  Vec3 x;
  Vec3 y;
  Vec3 z;
  bool operator==(const BoundingBox&) const = default;
};

// The lower corner, then the upper corner.
struct Extent {
  Point lower;
  Point upper;
  bool operator==(const Extent&) const = default;
};

// The per-axis minimum corner with the edge vectors (dx, 0, 0), (0, dy, 0),
// (0, 0, dz), d being maximum minus minimum; all zeros for no points. The
// running minimum and maximum start at the first point and are replaced only
// by smaller / larger coordinates of later points.
BoundingBox bounding_box(std::span<const Point> points);

// Per axis the smallest and largest coordinate among the eight corners
// corner + i*e1 + j*e2 + k*e3 (i, j, k each 0 or 1).
Extent grid_min_corner(const BoundingBox& box);
Extent grid_min_corner(Point corner, Vec3 e1, Vec3 e2, Vec3 e3);

}  // namespace orvex_geometry
