// The binary points and node-flags files of stratigraphic grids, read from
// sources that hand over a few bytes at a time.

#include <gtest/gtest.h>

#include <string>

#include "binary_fixtures.hpp"
#include "gocad_object_support.hpp"
#include "orvex_geometry/grid_builders.hpp"
#include "orvex_parsers/gocad/sgrid_files.hpp"

namespace {

namespace og = orvex_geometry;
using namespace orvex_parsers;
using gocad_test::report_of;
using grid_test::TrickleSource;

og::SGridGeometry& grid_of(og::GeometryCollection& collection, bool flags) {
  return og::build_sgrid(collection, {{0, 0, 0}, {2, 2, 2}}, std::nullopt, flags, {}, false);
}

std::string points(int count, bool doubles) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += doubles ? grid_test::f64s({1.0 * i, 2.0, 1.0}) : grid_test::f32s({1.0f * i, 2, 1});
  }
  return out;
}

TEST(SGridPoints, RecordsSizesAndCounts) {
  struct Case {
    std::string bytes;
    bool doubles;
    std::string message;
  };
  const Case cases[] = {
      {points(8, false), false, "<no report>"},
      {points(8, true), true, "<no report>"},
      {points(8, false).substr(0, 95), false, "Corrupt point file."},
      {points(8, false), true, "Point file size mismatch for the given sgrid: Expected 8 points, "
                              "but got 4 points"},
      {points(9, false), false, "Point file size mismatch for the given sgrid: Expected 8 points, "
                               "but got 9 points"},
      {points(1024, false) + "x", false, "Corrupt point file."},
  };
  for (const Case& c : cases) {
    og::GeometryCollection collection;
    og::SGridGeometry& grid = grid_of(collection, false);
    TrickleSource source(c.bytes, 5);
    EXPECT_EQ(report_of([&] { read_sgrid_points(grid, source, c.doubles, -1.0, 8, c.bytes.size()); }),
              c.message)
        << c.bytes.size();
    if (c.message == "<no report>") {
      ASSERT_EQ(grid.points.size(), 8u);
      EXPECT_EQ(grid.points[7], (og::Point{7, 2, -1}));
    }
  }
  // More points than nodes are counted, not kept.
  og::GeometryCollection collection;
  og::SGridGeometry& grid = grid_of(collection, false);
  TrickleSource many(points(100, false), 4096);
  report_of([&] { read_sgrid_points(grid, many, false, 1.0, 8, 1200); });
  EXPECT_EQ(grid.points.size(), 8u);
}

TEST(SGridNodeFlags, StoredAsGivenAndOneWordPerNode) {
  const std::string eight_words = std::string("\x00\x80\x00\x00", 4) + std::string(28, '\x01');
  og::GeometryCollection collection;
  og::SGridGeometry& grid = grid_of(collection, true);
  TrickleSource source(eight_words, 3);
  read_node_flags(grid, source, 8);
  ASSERT_EQ(grid.node_flags->size(), 32u);
  const auto bytes = grid.node_flags->view();
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("\x00\x80\x00\x00", 4));

  for (const std::string& broken : {std::string(6, '\0'), std::string(28, '\0'), std::string()}) {
    og::GeometryCollection other;
    og::SGridGeometry& g = grid_of(other, true);
    TrickleSource s(broken, 3);
    EXPECT_EQ(report_of([&] { read_node_flags(g, s, 8); }), "Corrupt node flags file.")
        << broken.size();
  }
}

}  // namespace
