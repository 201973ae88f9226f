/*
 * Checks GeometryError, a tagged error with one alternative per failure kind. The tests cover the
 * message each kind formats, its discriminant, its debug form and the report raised for it. The
 * message table is written in discriminant order, which the second test spot-checks.
 */
#include "orvex_geometry/geometry_error.hpp"

#include <gtest/gtest.h>

namespace orvex_geometry {
namespace {

using E = GeometryError;

TEST(GeometryError, Messages) {
  // Payload text is embedded in each message; the two InvalidGridOrientation rows show that its
  // vectors do not change the text.
  const std::vector<std::pair<GeometryError, std::string>> cases = {
      {E::PropertyTypeMismatch{}, "Mismatch between property type and values"},
      {E::StreamExhausted{}, "Try to pull an already exhausted stream again"},
      {E::NotEnoughPointsForConcaveHull{},
       "Cannot calculate the concave hull for less than 3 vertices"},
      {E::PropertyNotFound{}, "Desired property was not found"},
      {E::NamedPropertyNotFound{"tex_u"}, "Property by the name of \"tex_u\" not found."},
      {E::BrokenConcaveHull{}, "Was not able to calculate the geometry hull of this object."},
      {E::NoPartsForCollection{"a", -3},
       "At least one tile is required to create the collection from parts for geometry "
       "\"a (-3)\"."},
      {E::EmptyCollection{}, "The collection is empty."},
      {E::InvalidRegionFlags{}, "Voxet Region Flags data is corrupt."},
      {E::InvalidGridOrientation{}, "Parallel vectors are not valid to describe a Grid."},
      {E::InvalidGridOrientation{{Vec3{1, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 0, 0}}},
       "Parallel vectors are not valid to describe a Grid."},
      {E::InvalidSGrid{"no points"}, "Invalid SGrid: no points"},
      {E::InvalidSGridPropertyOutputType{},
       "It is currently not possible to create this output for point-based properties."},
      {E::InvalidElevationGrid{""}, "Voxet is not a valid elevation grid ()"},
      {E::InvalidElevationGrid{"w axis"}, "Voxet is not a valid elevation grid (w axis)"},
      {E::InvalidHex{"zz"}, "Invalid hex code: zz"},
      {E::InvalidGeologicalProfile{7, "bad"}, "Invalid geological profile line 7: bad"},
      {E::NormalizedZeroNormal{},
       "Tried to normalize a zero normal. This might indicate that a geometry contains "
       "alternating normals"},
      {E::DegeneratedTriangle{Triangle{{0, 1, 2}},
                              {Point{0, 0, 0}, Point{1.5, -2, 0}, Point{0, 0, 0}}},
       "Encountered a degenerated triangle: Triangle { vertices: [0, 1, 2] }\n\t "
       "[Point { x: 0, y: 0, z: 0 }, Point { x: 1.5, y: -2, z: 0 }, "
       "Point { x: 0, y: 0, z: 0 }]"},
  };
  for (const auto& [error, message] : cases) {
    // On failure, the debug form names the case.
    EXPECT_EQ(geometry_error_message(error), message) << geometry_error_debug(error);
  }
}

TEST(GeometryError, DiscriminantsFollowTheFixedOrder) {
  // 0, 7, 13 and 16 are the positions of these kinds in the table above, counting the two
  // orientation rows as one.
  EXPECT_EQ(GeometryError(E::PropertyTypeMismatch{}).discriminant(), 0u);
  EXPECT_EQ(GeometryError(E::EmptyCollection{}).discriminant(), 7u);
  EXPECT_EQ(GeometryError(E::InvalidHex{}).discriminant(), 13u);
  EXPECT_EQ(GeometryError(E::DegeneratedTriangle{}).discriminant(), 16u);
}

TEST(GeometryError, DebugForm) {
  EXPECT_EQ(geometry_error_debug(E::EmptyCollection{}), "EmptyCollection");
  // String fields are quoted, and inner quotes are escaped.
  EXPECT_EQ(geometry_error_debug(E::NoPartsForCollection{"a\"b", -3}),
            "NoPartsForCollection { feature_name: \"a\\\"b\", feature_id: -3 }");
}

TEST(GeometryError, RaiseRecordsTheCallersLocation) {
  // The raise call sits two lines below, so the report's line must equal this line plus 2; moving
  // either line breaks the test.
  const unsigned line = __LINE__ + 2;
  try {
    raise(E::InvalidSGrid{"x"});
    FAIL() << "no report";
  } catch (const platform::ErrorReport& report) {
    EXPECT_EQ(report.message(), "Invalid SGrid: x");
    EXPECT_EQ(report.location().line, line);
    // The file is recorded as this relative path.
    EXPECT_EQ(report.location().file, "orvex-geometry/tests/geometry_error_test.cpp");
  }
  // geometry_error_report builds the report without throwing it.
  const auto report = geometry_error_report(E::EmptyCollection{});
  EXPECT_EQ(report.short_form(), "The collection is empty.");
}

}  // namespace
}  // namespace orvex_geometry
