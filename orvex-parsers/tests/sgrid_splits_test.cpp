// Split-node lines and face-set blocks of stratigraphic grids: their grammar
// and what they add to a grid.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gocad_object_support.hpp"
#include "orvex_geometry/grid_builders.hpp"
#include "orvex_parsers/gocad/sgrid_reader.hpp"
#include "orvex_parsers/gocad/sgrid_splits.hpp"

namespace {

namespace og = orvex_geometry;
using namespace orvex_parsers;
using gocad_test::report_of;

TEST(SGridLines, SplitNodeLinesAndFaceSetBlocks) {
  const std::string split = "SPLIT 1 2 3 10.0 20.0 -30.0 7 1 0 0 1 0 0 0 1\n";
  const Parsed<GocadLine> node = parse_sgrid_line(split, 0);
  ASSERT_TRUE(node.matched());
  const auto* data = node.value.get_if<GocadLine::SplitNodeData>();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->node, (og::GridPoint{1, 2, 3}));
  EXPECT_EQ(data->z, -30.0);
  EXPECT_EQ(data->number, 7);
  EXPECT_EQ(data->flags, (std::array<bool, 8>{true, false, false, true, false, false, false, true}));

  // Seven flags: no split-node line (the ordinary grammar passes it over).
  const std::string seven = "SPLIT 1 2 3 10.0 20.0 -30.0 7 1 0 0 1 0 0 0\n";
  EXPECT_FALSE(parse_sgrid_line(seven, 0).value.is<GocadLine::SplitNodeData>());

  const std::string sided = "SIDED_FACE_SET F1 3\n5 0+\n6 2\n7 1-\nEND\n";
  const Parsed<GocadLine> block = parse_sgrid_line(sided, 0);
  ASSERT_TRUE(block.matched());
  const auto* faces = block.value.get_if<GocadLine::SidedSplitFace>();
  ASSERT_NE(faces, nullptr);
  EXPECT_EQ(faces->name, "F1");
  EXPECT_EQ(faces->count, 3);
  EXPECT_EQ(faces->pairs, "5 0+\n6 2\n7 1-\n");
  EXPECT_TRUE(parse_sgrid_line("FACE_SET \"a b\" 1\n1 0\nX", 0).value.is<GocadLine::SplitFace>());
  // Pairs running to the end of the window need more input.
  EXPECT_EQ(parse_sgrid_line("FACE_SET F 1\n1 0\n", 0).status, Status::NeedMore);
}

og::SGridGeometry& empty_grid(og::GeometryCollection& collection) {
  return og::build_sgrid(collection, {{0, 0, 0}, {4, 5, 6}}, std::nullopt, false, {}, false);
}

TEST(SGridSplits, SplitNodesInsideTheGrid) {
  og::GeometryCollection collection;
  og::SGridGeometry& grid = empty_grid(collection);
  std::vector<GocadLine::SplitNodeData> lines(3);
  lines[0].node = {3, 4, 5};
  lines[0].z = 2;
  lines[0].flags[1] = true;
  lines[1].node = {4, 0, 0};
  lines[2].node = {0, 0, -1};
  push_split_node_lines(grid, lines, -1.0);
  ASSERT_EQ(grid.split_nodes.size(), 1u);
  EXPECT_EQ(grid.split_nodes[0].node, 119u);
  EXPECT_EQ(grid.split_nodes[0].position.z, -2.0);
  EXPECT_EQ(grid.split_nodes[0].cell_flags, (std::array<std::uint8_t, 8>{0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(SGridSplits, FaceSetPairs) {
  og::GeometryCollection collection;
  og::SGridGeometry& grid = empty_grid(collection);
  read_split_faces("F1", 3, "5 0+\n6 2\n7 1-\n", grid, true);
  read_split_faces("F1", 1, " 8 0-", grid, true);
  read_split_faces("F1", 1, "9 1", grid, false);
  read_split_faces("empty", -5, "", grid, true);
  ASSERT_EQ(grid.split_faces.size(), 3u);
  const og::SplitFaceSet& f1 = grid.split_faces[0];
  EXPECT_EQ(std::vector<std::uint64_t>(f1.cells.begin(), f1.cells.end()),
            (std::vector<std::uint64_t>{5, 6, 7, 8}));
  EXPECT_EQ(std::vector<std::uint8_t>(f1.faces.begin(), f1.faces.end()),
            (std::vector<std::uint8_t>{0, 4, 3, 1}));
  EXPECT_EQ(f1.sided, 1);
  EXPECT_EQ(grid.split_faces[1].sided, 0);
  EXPECT_EQ(grid.split_faces[2].cells.size(), 0u);

  const std::pair<const char*, std::string> bad[] = {
      {"5 0+\n6", "Invalid Split Face:name=F1, length=3, data=5 0+\n6"},
      {"5 3+", "Invalid Face number: 3+"},
      {"5 -0", "Invalid Face number: -0"},
      {"+ 0+", "Failed to parse int"},
  };
  for (const auto& [pairs, message] : bad) {
    EXPECT_EQ(report_of([&] { read_split_faces("F1", 3, pairs, grid, true); }), message) << pairs;
  }
  EXPECT_EQ(report_of([&] { read_split_faces("\xff", 1, "", grid, true); }).substr(0, 12),
            "invalid utf-");
  // A huge declared count reserves no more than the pairs can hold.
  read_split_faces("big", 1'000'000'000'000, "1 0", grid, true);
  EXPECT_EQ(grid.split_faces.back().cells.size(), 1u);
}

}  // namespace
