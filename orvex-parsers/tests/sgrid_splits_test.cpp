// Split-node lines and face-set blocks of stratigraphic grids: their grammar
// and what they add to a grid.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <tuple>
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
  SplitFaceSetIndex sets;
  read_split_faces("F1", 3, "5 0+\n6 2\n7 1-\n", grid, true, sets);
  read_split_faces("F1", 1, " 8 0-", grid, true, sets);
  read_split_faces("F1", 1, "9 1", grid, false, sets);
  read_split_faces("empty", -5, "", grid, true, sets);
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
    EXPECT_EQ(report_of([&] { read_split_faces("F1", 3, pairs, grid, true, sets); }), message)
        << pairs;
  }
  EXPECT_EQ(report_of([&] { read_split_faces("\xff", 1, "", grid, true, sets); }).substr(0, 12),
            "invalid utf-");
  // A set made by a block that fails later stays, and later blocks find it.
  EXPECT_EQ(report_of([&] { read_split_faces("late", 1, "1 0 2", grid, true, sets); }),
            "Invalid Split Face:name=late, length=1, data=1 0 2");
  read_split_faces("late", 1, "3 0", grid, true, sets);
  EXPECT_EQ(grid.split_faces.back().name, "late");
  EXPECT_EQ(grid.split_faces.back().cells.size(), 2u);
  // A huge declared count reserves no more than the pairs can hold.
  read_split_faces("big", 1'000'000'000'000, "1 0", grid, true, sets);
  EXPECT_EQ(grid.split_faces.back().cells.size(), 1u);
}

// The sets as a search of the list from its start finds them: the first set
// of the block's name and sidedness, else a new one at the end.
std::vector<og::SplitFaceSet> sets_by_search(
    std::vector<og::SplitFaceSet> sets,
    const std::vector<std::tuple<std::string, bool, std::uint64_t>>& blocks) {
  for (const auto& [name, sided, cell] : blocks) {
    const std::uint8_t s = sided ? 1 : 0;
    auto found = std::find_if(sets.begin(), sets.end(),
                              [&](const auto& set) { return set.name == name && set.sided == s; });
    if (found == sets.end()) {
      og::SplitFaceSet set;
      set.name = name;
      set.sided = s;
      sets.push_back(std::move(set));
      found = sets.end() - 1;
    }
    found->cells.push(cell);
    found->faces.push(0);
  }
  return sets;
}

// Blocks of many names, names repeated, sided and plain sets of one name,
// and sets the grid held before the first block (the same name twice among
// them: the first is the one found): each block's pair goes to the set a
// search of the list finds, and new sets follow in the order of their first
// blocks.
TEST(SGridSplits, FaceSetsFoundByNameAsASearchOfTheListFindsThem) {
  std::vector<og::SplitFaceSet> held(3);
  held[0].name = "held";
  held[0].sided = 1;
  held[1].name = "held";
  held[1].sided = 1;
  held[2].name = "plain";
  struct Case {
    const char* what;
    std::size_t names;
    std::size_t blocks;
    bool mixed;
    bool with_held;
  };
  const Case cases[] = {
      {"one name", 1, 50, false, false},
      {"many names, each once", 3000, 3000, false, false},
      {"names repeated", 40, 2000, false, false},
      {"sided and plain sets of one name", 40, 2000, true, false},
      {"sets held before", 40, 2000, true, true},
  };
  for (const Case& c : cases) {
    std::mt19937_64 random(c.blocks);
    std::vector<std::tuple<std::string, bool, std::uint64_t>> blocks;
    for (std::size_t b = 0; b < c.blocks; ++b) {
      const std::size_t n = c.names == c.blocks ? b : random() % c.names;
      const bool sided = c.mixed ? random() % 2 == 0 : true;
      std::string name = c.with_held && n < 3 ? held[n].name : "set" + std::to_string(n);
      blocks.emplace_back(std::move(name), sided, b);
    }
    og::GeometryCollection collection;
    og::SGridGeometry& grid = empty_grid(collection);
    if (c.with_held) grid.split_faces = held;
    const std::vector<og::SplitFaceSet> expected =
        sets_by_search(grid.split_faces, blocks);

    const auto expect_sets = [&](const og::SGridGeometry& got_grid, const char* how) {
      ASSERT_EQ(got_grid.split_faces.size(), expected.size()) << c.what << how;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const og::SplitFaceSet& got = got_grid.split_faces[i];
        EXPECT_EQ(got.name, expected[i].name) << c.what << how << " set " << i;
        EXPECT_EQ(got.sided, expected[i].sided) << c.what << how << " set " << i;
        EXPECT_EQ(std::vector<std::uint64_t>(got.cells.begin(), got.cells.end()),
                  std::vector<std::uint64_t>(expected[i].cells.begin(), expected[i].cells.end()))
            << c.what << how << " set " << i;
      }
    };
    SplitFaceSetIndex index;
    for (const auto& [name, sided, cell] : blocks) {
      read_split_faces(name, 1, std::to_string(cell) + " 0", grid, sided, index);
    }
    expect_sets(grid, " (by index)");

    // Sided blocks into a grid without sets, as the reader reads them: each
    // into the set of its name's declaration.
    if (c.mixed || c.with_held) continue;
    std::vector<FaceSetBlock> text_blocks;
    for (const auto& [name, sided, cell] : blocks) {
      text_blocks.push_back({name, 1, std::to_string(cell) + " 0", true});
    }
    std::vector<std::size_t> set_of_block;
    sided_face_set_declarations(text_blocks, &set_of_block);
    og::GeometryCollection planned_collection;
    og::SGridGeometry& planned = empty_grid(planned_collection);
    for (std::size_t b = 0; b < text_blocks.size(); ++b) {
      const FaceSetBlock& block = text_blocks[b];
      read_split_faces_at(block.name, block.declared_count, block.pairs, planned, true,
                          set_of_block[b]);
    }
    expect_sets(planned, " (by declaration)");
  }
}

// An index follows its list: sets appended by others are found, and a list
// made shorter is entered again.
TEST(SGridSplits, FaceSetIndexFollowsItsList) {
  std::vector<og::SplitFaceSet> sets(2);
  sets[0].name = "a";
  sets[1].name = "b";
  sets[1].sided = 1;
  SplitFaceSetIndex index;
  EXPECT_EQ(index.find(sets, "a", 0), std::optional<std::size_t>(0));
  EXPECT_EQ(index.find(sets, "a", 1), std::nullopt);
  EXPECT_EQ(index.find(sets, "b", 1), std::optional<std::size_t>(1));
  sets.emplace_back().name = "a";
  sets.back().sided = 1;
  EXPECT_EQ(index.find(sets, "a", 1), std::optional<std::size_t>(2));
  sets.erase(sets.begin());
  sets.resize(1);
  EXPECT_EQ(index.find(sets, "a", 0), std::nullopt);
  EXPECT_EQ(index.find(sets, "b", 1), std::optional<std::size_t>(0));
}

// One declaration per name of the sided blocks, in the order of the names'
// first blocks, with the count of the name's last block.
TEST(SGridSplits, SidedFaceSetDeclarations) {
  std::vector<FaceSetBlock> blocks = {
      {"F", 1, "", true}, {"G", 2, "", true}, {"F", 3, "", true},
      {"H", 4, "", false}, {"G", 5, "", true}, {"I", 6, "", true},
  };
  for (std::size_t n = 0; n < 3000; ++n) {
    blocks.push_back({"n" + std::to_string(n % 1000), static_cast<std::int64_t>(n), "", true});
  }
  std::vector<std::size_t> set_of_block;
  const std::vector<og::SplitFaceSetDeclaration> declared =
      sided_face_set_declarations(blocks, &set_of_block);
  ASSERT_EQ(set_of_block.size(), blocks.size());
  EXPECT_EQ(std::vector<std::size_t>(set_of_block.begin(), set_of_block.begin() + 6),
            (std::vector<std::size_t>{0, 1, 0, SIZE_MAX, 1, 2}));
  EXPECT_EQ(set_of_block[6 + 1000], 3u);
  EXPECT_EQ(set_of_block.back(), 3u + 999u);
  ASSERT_EQ(declared.size(), 1003u);
  EXPECT_EQ(declared[0].name, "F");
  EXPECT_EQ(declared[0].declared_count, 3);
  EXPECT_EQ(declared[1].name, "G");
  EXPECT_EQ(declared[1].declared_count, 5);
  EXPECT_EQ(declared[2].name, "I");
  for (std::size_t n = 0; n < 1000; ++n) {
    EXPECT_EQ(declared[3 + n].name, "n" + std::to_string(n));
    EXPECT_EQ(declared[3 + n].declared_count, static_cast<std::int64_t>(2000 + n));
    EXPECT_EQ(declared[3 + n].sided, 1);
  }
}

}  // namespace
