/*
 * Checks bounding_box, which stores a point list's box as a min corner plus three axis edges. Also
 * checks grid_min_corner, which turns such a box, or an origin with three edge vectors, into the
 * min and max corners of the box they span.
 */
#include "orvex_geometry/extents.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvex_geometry {
namespace {

TEST(ExtentsTest, BoundingBoxes) {
  // An empty list gives the default box.
  EXPECT_EQ(bounding_box({}), BoundingBox{});

  const std::vector<Point> single = {{1.5, -2, 3}};
  const BoundingBox one = bounding_box(single);
  EXPECT_EQ(one, (BoundingBox{{1.5, -2, 3}, {}, {}, {}}));
  EXPECT_EQ(grid_min_corner(one), (Extent{{1.5, -2, 3}, {1.5, -2, 3}}));

  const std::vector<Point> two = {{1, 5, -2}, {3, 4, 0}};
  const BoundingBox box = bounding_box(two);
  // From (1,5,-2) and (3,4,0): min corner (1,4,-2) and edges 2, 1 and 2 along x, y and z.
  EXPECT_EQ(box, (BoundingBox{{1, 4, -2}, {2, 0, 0}, {0, 1, 0}, {0, 0, 2}}));
  EXPECT_EQ(grid_min_corner(box), (Extent{{1, 4, -2}, {3, 5, 0}}));
}

TEST(ExtentsTest, GridCornersWithNegativeAndSkewedEdges) {
  // w points down, so z runs from 1 - 4 = -3 up to 1.
  EXPECT_EQ(grid_min_corner(Point{0, 0, 1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, -4}),
            (Extent{{0, 0, -3}, {1, 1, 1}}));
  // Skewed axes: the extreme corners are sums of several edges.
  EXPECT_EQ(grid_min_corner(Point{0, 0, 0}, Vec3{1, 1, 0}, Vec3{-1, 1, 0}, Vec3{0, 0, 1}),
            (Extent{{-1, 0, 0}, {1, 2, 1}}));
}

}  // namespace
}  // namespace orvex_geometry
