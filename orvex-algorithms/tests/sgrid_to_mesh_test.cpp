#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "orvex_algorithms/sgrid_to_mesh.hpp"
#include "platform/error_report.hpp"

namespace {

using namespace orvex_algorithms::segmentation;
namespace og = orvex_geometry;
using og::Point;
using og::Triangle;

constexpr std::uint32_t kAll = 0x10000000;    // marks a node for faces of every axis
constexpr std::uint32_t kMarkK = 0x20000;     // marks a node for faces of axis k
constexpr std::uint32_t kOwnI = 0x1000;       // selects an axis-i face on its first corner
constexpr std::uint32_t kExcluded = 0x800000;

// A grid of ni x nj x nk nodes starting at index (1, 1, 1); node (i, j, k)
// sits at (i, j, k) relative to the lower corner. `flags` (one word per node,
// stored big-endian) is optional.
og::SGridGeometry make_grid(std::int64_t ni, std::int64_t nj, std::int64_t nk,
                            const std::vector<std::uint32_t>* flags) {
  og::SGridGeometry grid;
  grid.header.name = "Grid";
  grid.header.properties.push_back({og::PropertyKey::Coc{}, og::Color{1, 0, 0, 1}});
  grid.bounds = {{1, 1, 1}, {1 + ni, 1 + nj, 1 + nk}};
  for (std::int64_t k = 0; k < nk; ++k)
    for (std::int64_t j = 0; j < nj; ++j)
      for (std::int64_t i = 0; i < ni; ++i)
        grid.points.push(Point{double(i), double(j), double(k)});
  if (flags) {
    grid.node_flags.emplace();
    for (std::uint32_t word : *flags) {
      for (int shift = 24; shift >= 0; shift -= 8) {
        grid.node_flags->push(static_cast<std::uint8_t>(word >> shift));
      }
    }
  }
  return grid;
}

const og::TinGeometry& tin_of(const og::Geometry& geometry) {
  return geometry.get<og::GeometryKind::Tin>();
}

std::vector<Triangle> triangles_of(const og::TinGeometry& tin) {
  return {tin.elements.begin(), tin.elements.end()};
}
std::vector<Point> vertices_of(const og::TinGeometry& tin) {
  return {tin.vertices.begin(), tin.vertices.end()};
}

TEST(ConvertToMesh, WithoutFlagsOrCellsTheMeshIsEmpty) {
  const auto no_flags = convert_to_mesh(make_grid(2, 2, 2, nullptr));
  EXPECT_EQ(tin_of(no_flags).vertices.size(), 0u);
  EXPECT_EQ(tin_of(no_flags).elements.size(), 0u);
  const std::vector<std::uint32_t> flags(4, kAll);
  const auto flat = convert_to_mesh(make_grid(2, 2, 1, &flags));
  EXPECT_EQ(tin_of(flat).elements.size(), 0u);
}

TEST(ConvertToMesh, OneMarkedCellGivesSixFacesWithTheirOwnVertices) {
  const std::vector<std::uint32_t> flags(8, kAll);
  const og::Geometry result = convert_to_mesh(make_grid(2, 2, 2, &flags));
  const auto& tin = tin_of(result);
  EXPECT_EQ(tin.header.name, "Grid");
  EXPECT_EQ(tin.header.properties.size(), 1u);
  EXPECT_TRUE(tin.header.columns.empty());
  EXPECT_EQ(tin.vertices.size(), 24u);  // four per face, none shared between face numbers
  ASSERT_EQ(tin.elements.size(), 12u);
  // Face 0 (low i): corners 0, 2, 6, 4 in that order, split along 0-6.
  const std::vector<Point> face0(tin.vertices.begin(), tin.vertices.begin() + 4);
  EXPECT_EQ(face0, (std::vector<Point>{{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}));
  EXPECT_EQ(tin.elements[0], (Triangle{{0, 2, 1}}));
  EXPECT_EQ(tin.elements[1], (Triangle{{0, 3, 2}}));
  // Face 5 (high k): corners 4, 6, 7, 5.
  const std::vector<Point> face5(tin.vertices.begin() + 20, tin.vertices.end());
  EXPECT_EQ(face5, (std::vector<Point>{{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}}));
  EXPECT_EQ(tin.elements[11], (Triangle{{20, 23, 22}}));
}

TEST(ConvertToMesh, SelectionBitsAndExclusion) {
  // Bit 12 on the first corner of face 1 (the cell's corner 1) selects that
  // face alone.
  std::vector<std::uint32_t> flags(8, 0);
  flags[1] = kOwnI;
  auto result = convert_to_mesh(make_grid(2, 2, 2, &flags));
  EXPECT_EQ(vertices_of(tin_of(result)),
            (std::vector<Point>{{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}}));
  EXPECT_EQ(triangles_of(tin_of(result)), (std::vector<Triangle>{{{0, 2, 1}}, {{0, 3, 2}}}));

  // One corner without a marking bit leaves the face out.
  flags.assign(8, kAll);
  flags[7] = kMarkK;  // corner 7 still marks k faces
  result = convert_to_mesh(make_grid(2, 2, 2, &flags));
  EXPECT_EQ(tin_of(result).elements.size(), 8u);  // faces 0, 2, 4 and 5

  // Bit 23 on corner 0 excludes the cell whatever the other bits.
  flags.assign(8, kAll);
  flags[0] |= kExcluded;
  result = convert_to_mesh(make_grid(2, 2, 2, &flags));
  EXPECT_EQ(tin_of(result).elements.size(), 0u);
}

TEST(ConvertToMesh, NeighbouringCellsShareVerticesOnlyWithinAFaceNumber) {
  // Two cells along i, k faces marked: each cell emits faces 4 and 5; the two
  // low-k faces share their common edge, as do the two high-k faces.
  const std::vector<std::uint32_t> flags(12, kMarkK);
  const auto result = convert_to_mesh(make_grid(3, 2, 2, &flags));
  EXPECT_EQ(tin_of(result).elements.size(), 8u);
  EXPECT_EQ(tin_of(result).vertices.size(), 12u);

  // All faces marked: the face between the cells comes twice (faces 1 and 0)
  // with opposite windings and separate vertices.
  const std::vector<std::uint32_t> all(12, kAll);
  const auto twice = convert_to_mesh(make_grid(3, 2, 2, &all));
  EXPECT_EQ(tin_of(twice).elements.size(), 24u);
}

TEST(ConvertToMesh, SplitNodesAndCollapsedFaces) {
  std::vector<std::uint32_t> flags(8, 0);
  flags[0] = kOwnI;  // face 0 only: corners 0, 2, 6, 4
  og::SGridGeometry grid = make_grid(2, 2, 2, &flags);
  // Node 2 has a copy for corner 2 that sits on node 0: P1 equals P0, so
  // only the second triangle (P0, P3, P2) remains, with three vertices.
  og::SplitNode copy;
  copy.cell_flags[2] = 1;
  copy.node = 2;
  copy.position = {0, 0, 0};
  og::SplitNode other;  // a record for another corner is passed over
  other.cell_flags[5] = 1;
  other.position = {7, 7, 7};
  grid.split_nodes.push(other);
  grid.split_nodes.push(copy);
  (*grid.split_node_index)[2].push(0);
  (*grid.split_node_index)[2].push(1);
  auto result = convert_to_mesh(grid);
  EXPECT_EQ(vertices_of(tin_of(result)), (std::vector<Point>{{0, 0, 0}, {0, 1, 1}, {0, 0, 1}}));
  EXPECT_EQ(triangles_of(tin_of(result)), (std::vector<Triangle>{{{0, 2, 1}}}));

  // P0 equal to P2 collapses the whole face.
  copy.cell_flags = {};
  copy.cell_flags[6] = 1;
  grid.split_nodes = {};
  grid.split_nodes.push(copy);
  grid.split_node_index = std::make_shared<og::SplitNodeIndex>();
  (*grid.split_node_index)[6].push(0);
  result = convert_to_mesh(grid);
  EXPECT_EQ(tin_of(result).elements.size(), 0u);
}

TEST(ConvertToMesh, BrokenGridsAreReported) {
  const std::vector<std::uint32_t> flags(8, kAll);
  struct Case {
    const char* what;
    og::SGridGeometry grid;
    std::string message;
  };
  std::vector<Case> cases;

  og::SGridGeometry few_points = make_grid(2, 2, 2, &flags);
  few_points.points = og::SharedBuffer<Point>(std::vector<Point>(7));
  cases.push_back({"points", few_points, "Invalid SGrid: 7 points for 8 nodes"});

  const std::vector<std::uint32_t> short_flags(7, kAll);
  cases.push_back({"flags", make_grid(2, 2, 2, &short_flags),
                   "Invalid SGrid: 7 node flag words for 8 nodes"});

  // Of many nodes naming missing records, whatever the index's order, the
  // lowest is reported, with its first missing record.
  og::SGridGeometry bad_record = make_grid(2, 2, 2, &flags);
  for (std::uint64_t node = 40; node >= 3; --node) (*bad_record.split_node_index)[node].push(node + 2);
  (*bad_record.split_node_index)[3].push(6);
  cases.push_back({"split", bad_record,
                   "Invalid SGrid: split node record 5 of node 3 does not exist (0 records)"});

  og::SGridGeometry huge = make_grid(2, 2, 2, &flags);
  huge.bounds = {{std::numeric_limits<std::int64_t>::min(), 0, 0},
                 {std::numeric_limits<std::int64_t>::max(), 4, 4}};
  cases.push_back(
      {"bounds", huge, "Invalid SGrid: the index bounds give more nodes than can be counted"});

  for (const Case& c : cases) {
    try {
      convert_to_mesh(c.grid);
      ADD_FAILURE() << c.what << ": no report";
    } catch (const platform::ErrorReport& report) {
      EXPECT_EQ(report.message(), c.message) << c.what;
    }
  }
}

// convert_to_mesh walks the grid its own way (flag words read in place, rows
// and cells without selecting bits passed over, a vertex table of its own);
// it must give what the walk with node_flag_matcher and a deduplicating
// builder gives, vertex for vertex and triangle for triangle. Grids with
// positions from a few values (shared and collapsed corners), NaN and -0.0
// coordinates, excluded cells and split nodes; the largest outgrows the
// table's first size. The same holds for the conversion cut into runs.
TEST(ConvertToMesh, GivesWhatTheMatcherWalkGives) {
  std::mt19937_64 random(11);
  const std::uint32_t bits[] = {0x1000, 0x2000, 0x4000, 0x8000, 0x10000, 0x20000, kAll, kExcluded};
  struct Shape {
    std::int64_t ni, nj, nk;
    int values;  // distinct coordinate values (few: many coinciding corners)
  };
  for (const Shape shape : {Shape{2, 2, 2, 2}, Shape{5, 4, 3, 3}, Shape{7, 6, 5, 4},
                            Shape{9, 3, 4, 1000}, Shape{40, 40, 4, 100000}}) {
    for (int round = 0; round < 4; ++round) {
      const std::int64_t nodes = shape.ni * shape.nj * shape.nk;
      std::vector<std::uint32_t> flags(static_cast<std::size_t>(nodes));
      for (std::uint32_t& word : flags) {
        for (const std::uint32_t bit : bits) {
          if (random() % 5 == 0) word |= bit;
        }
        if (round == 3 && random() % 8 != 0) word = 0;  // sparse selection
      }
      og::SGridGeometry grid = make_grid(shape.ni, shape.nj, shape.nk, &flags);
      const auto coordinate = [&]() -> double {
        const auto r = random() % 64;
        if (r == 0) return std::numeric_limits<double>::quiet_NaN();
        if (r == 1) return -0.0;
        return static_cast<double>(random() % static_cast<std::uint64_t>(shape.values));
      };
      if (shape.values < 1000) {
        std::vector<Point> points(static_cast<std::size_t>(nodes));
        for (Point& p : points) p = {coordinate(), coordinate(), coordinate()};
        grid.points = og::SharedBuffer<Point>(std::move(points));
      }
      for (int s = 0; s < nodes / 4; ++s) {
        og::SplitNode split;
        split.node = random() % static_cast<std::uint64_t>(nodes);
        split.cell_flags[random() % 8] = 1;
        split.cell_flags[random() % 8] = 1;
        split.position = {coordinate(), coordinate(), coordinate()};
        (*grid.split_node_index)[split.node].push(grid.split_nodes.size());
        grid.split_nodes.push(split);
      }

      const og::Geometry direct = convert_to_mesh(grid);
      MeshBuilder builder;
      builder.mesh = og::new_primitive_geometry<Triangle>("Grid", {}, {}, {}, 0);
      builder = convert_to_mesh_with_matcher(grid, std::move(builder), node_flag_matcher);

      const std::vector<Point> got = vertices_of(tin_of(direct));
      const std::vector<Point> want = vertices_of(builder.mesh);
      ASSERT_EQ(got.size(), want.size()) << shape.ni << "x" << shape.nj << " round " << round;
      // Bit for bit: NaN coordinates and the sign of zero included.
      if (!got.empty()) {
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(Point)), 0);
      }
      EXPECT_EQ(triangles_of(tin_of(direct)), triangles_of(builder.mesh));
      if (shape.ni == 40 && round == 0) {
        EXPECT_GT(want.size(), 1000u);
      }

      // Cut into runs converted at the same time (one row of cells per run
      // at the smallest), on one thread and on four, the runs merged in
      // fresh memory or in a list of points handed back once the grid is
      // read (one long enough to become the vertex list, a cell giving at
      // most 24 vertices, and one too short for that): the same mesh, bit
      // for bit, as the walk over all the rows.
      const std::vector<Point> many_points(static_cast<std::size_t>(24 * nodes), Point{1, 2, 3});
      const std::vector<Point> few_points(3, Point{1, 2, 3});
      for (const int threads : {1, 4}) {
        for (const std::uint64_t run_faces : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{500}}) {
          for (const std::vector<Point>* spare : {static_cast<const std::vector<Point>*>(nullptr),
                                                  &many_points, &few_points}) {
            og::TinGeometry runs = og::new_primitive_geometry<Triangle>("Grid", {}, {}, {}, 0);
            std::function<std::vector<Point>()> hand_back;
            if (spare) hand_back = [spare] { return *spare; };
            tbb::task_arena(threads).execute(
                [&] { convert_with_node_flags(grid, runs, run_faces, hand_back); });
            const std::vector<Point> run_vertices = vertices_of(runs);
            ASSERT_EQ(run_vertices.size(), want.size())
                << shape.ni << "x" << shape.nj << " round " << round << ", runs of " << run_faces
                << " faces on " << threads << " threads, merged in "
                << (spare ? std::to_string(spare->size()) + " points handed back" : "fresh memory");
            if (!want.empty()) {
              EXPECT_EQ(std::memcmp(run_vertices.data(), want.data(), want.size() * sizeof(Point)), 0);
            }
            EXPECT_EQ(triangles_of(runs), triangles_of(builder.mesh));
          }
        }
      }
    }
  }
}

// Grids that share one node-flags list share what the first conversion found
// in it, whatever their extents: each mesh is the one its grid gives alone,
// rows of nodes ending inside a word of bits or on its edge included. A grid
// whose copy of the list was changed looks through its own words.
TEST(ConvertToMesh, GridsSharingNodeFlagsGiveTheMeshesTheyGiveAlone) {
  std::mt19937_64 random(17);
  struct Extent {
    std::int64_t ni, nj, nk;
  };
  // Each set has one node count: its grids share points and flags.
  const std::vector<std::vector<Extent>> sets = {
      {{63, 4, 3}, {3, 4, 63}, {7, 9, 12}, {2, 126, 3}},
      {{64, 3, 2}, {2, 64, 3}, {32, 4, 3}, {2, 2, 96}},
      {{65, 2, 3}, {13, 5, 6}, {5, 2, 39}, {2, 39, 5}},
  };
  for (int round = 0; round < 8; ++round) {
    const std::vector<Extent>& set = sets[static_cast<std::size_t>(round) % sets.size()];
    const Extent first = set.front();
    const std::int64_t nodes = first.ni * first.nj * first.nk;
    std::vector<std::uint32_t> flags(static_cast<std::size_t>(nodes));
    // Words of many bits here and there, or a few nodes alone marked (rows
    // whose only mark is their first or last word give faces).
    for (std::uint32_t& word : flags) {
      if (round < 3 && random() % 6 == 0) {
        for (const std::uint32_t bit : {kAll, kMarkK, kOwnI, kExcluded, 0x4000u, 0x5u}) {
          if (random() % 3 == 0) word |= bit;
        }
      }
    }
    if (round >= 3) {
      // Faces of every axis whose first corner is the node.
      for (int n = 0; n < 12; ++n) flags[random() % flags.size()] = kOwnI | 0x2000 | 0x4000;
    }
    const og::SGridGeometry made = make_grid(first.ni, first.nj, first.nk, &flags);
    const auto summary = std::make_shared<og::NodeFlagSummary>();
    const auto alone = [](og::SGridGeometry grid) {
      grid.node_flag_summary = nullptr;
      return convert_to_mesh(grid);
    };
    for (std::size_t g = 0; g < 2 * set.size(); ++g) {
      const Extent e = set[g % set.size()];
      og::SGridGeometry grid = made;
      grid.bounds = {{1, 1, 1}, {1 + e.ni, 1 + e.nj, 1 + e.nk}};
      grid.node_flag_summary = summary;
      ASSERT_TRUE(grid.node_flags->shares_block_with(*made.node_flags));
      const og::Geometry shared = convert_to_mesh(grid);
      const og::Geometry own = alone(grid);
      SCOPED_TRACE(std::to_string(e.ni) + "x" + std::to_string(e.nj) + "x" + std::to_string(e.nk));
      EXPECT_EQ(vertices_of(tin_of(shared)), vertices_of(tin_of(own)));
      EXPECT_EQ(triangles_of(tin_of(shared)), triangles_of(tin_of(own)));
      EXPECT_FALSE(triangles_of(tin_of(own)).empty());
    }
    EXPECT_TRUE(summary->bits_for(*made.node_flags, [] { return og::NodeFlagSummary::Bits{}; }));

    // A copy whose flags changed: its own words decide.
    og::SGridGeometry changed = made;
    changed.node_flag_summary = summary;
    std::vector<std::uint8_t>& bytes = changed.node_flags->mutable_data();
    for (std::size_t b = 0; b < bytes.size(); b += 4) bytes[b] = 0x10;  // kAll on every node
    EXPECT_FALSE(
        summary->bits_for(*changed.node_flags, [] { return og::NodeFlagSummary::Bits{}; }));
    const og::Geometry from_changed = convert_to_mesh(changed);
    EXPECT_EQ(triangles_of(tin_of(from_changed)), triangles_of(tin_of(alone(changed))));
    EXPECT_NE(triangles_of(tin_of(from_changed)),
              triangles_of(tin_of(convert_to_mesh(og::SGridGeometry(made)))));

    // The last grid holding the list that the summary was made from changes
    // it: the summary holds the list too, so the change copies it and the
    // summary does not answer for the changed words.
    std::vector<std::uint32_t> unmarked(flags.size(), 0);
    og::SGridGeometry last = make_grid(first.ni, first.nj, first.nk, &unmarked);
    last.node_flag_summary = std::make_shared<og::NodeFlagSummary>();
    convert_to_mesh(last);
    std::vector<std::uint8_t>& words = last.node_flags->mutable_data();
    for (std::size_t b = 0; b < words.size(); b += 4) words[b] = 0x10;
    const std::vector<og::Triangle> marked = triangles_of(tin_of(alone(last)));
    EXPECT_FALSE(marked.empty());
    EXPECT_EQ(triangles_of(tin_of(convert_to_mesh(last))), marked);
  }
}

// The number of runs follows the threads of the pool: pools of 1, 2, 3 and 7
// threads cut the same grid differently and must give the same mesh, bit for
// bit, as the walk over all the rows. Faces spread over every row of cells,
// and faces crowded into a few rows (one block of rows holding the share of
// several runs); positions from few values, so that keys recur across runs.
TEST(ConvertToMesh, RunsCutForThePoolGiveTheSameMesh) {
  std::mt19937_64 random(5);
  constexpr std::int64_t ni = 30, nj = 20, nk = 6;
  constexpr std::int64_t nodes = ni * nj * nk;
  for (const bool crowded : {false, true}) {
    std::vector<std::uint32_t> flags(static_cast<std::size_t>(nodes));
    for (std::size_t n = 0; n < flags.size(); ++n) {
      const bool in_crowd = n / (ni * nj) == 2 && (n / ni) % nj < 3;
      if (crowded && !in_crowd) continue;
      flags[n] = (random() % 3 == 0 ? kAll : 0) | (random() % 2 == 0 ? kOwnI : 0) |
                 (random() % 4 == 0 ? kMarkK : 0);
    }
    og::SGridGeometry grid = make_grid(ni, nj, nk, &flags);
    std::vector<Point> points(static_cast<std::size_t>(nodes));
    for (Point& p : points) {
      p = {double(random() % 4), double(random() % 4), double(random() % 3)};
      if (random() % 50 == 0) p.y = std::numeric_limits<double>::quiet_NaN();
    }
    grid.points = og::SharedBuffer<Point>(std::move(points));

    MeshBuilder builder;
    builder.mesh = og::new_primitive_geometry<Triangle>("Grid", {}, {}, {}, 0);
    builder = convert_to_mesh_with_matcher(grid, std::move(builder), node_flag_matcher);
    const std::vector<Point> want = vertices_of(builder.mesh);
    ASSERT_GT(builder.mesh.elements.size(), 100u);

    for (const int threads : {1, 2, 3, 7}) {
      for (const std::uint64_t run_faces : {std::uint64_t{1}, std::uint64_t{30}, std::uint64_t{200}}) {
        og::TinGeometry mesh = og::new_primitive_geometry<Triangle>("Grid", {}, {}, {}, 0);
        tbb::task_arena(threads).execute([&] { convert_with_node_flags(grid, mesh, run_faces); });
        const std::vector<Point> got = vertices_of(mesh);
        ASSERT_EQ(got.size(), want.size()) << (crowded ? "crowded" : "spread") << " faces, runs of "
                                           << run_faces << " on " << threads << " threads";
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(Point)), 0);
        EXPECT_EQ(triangles_of(mesh), triangles_of(builder.mesh));
      }
    }
  }
}

// Positions chosen so that the conversion's fast vertex hash (as the vertex
// tables have it) of their face-0 vertices agree in all but the top 16 bits:
// every such key collides in every table, and in the shard that the merge of
// runs deals it to, until the tables turn to their keyed hash. The mesh is
// still what the matcher walk gives, in one run and in several.
TEST(ConvertToMesh, PositionsChosenToCollideGiveWhatTheMatcherWalkGives) {
  constexpr std::uint64_t kX = 0x9E3779B97F4A7C15ULL, kMul = 0xBF58476D1CE4E5B9ULL;
  const auto inverse = [](std::uint64_t odd) {
    std::uint64_t inv = odd;
    for (int i = 0; i < 6; ++i) inv *= 2 - odd * inv;
    return inv;
  };
  const auto undo_shift = [](std::uint64_t h, int s) {
    std::uint64_t x = h;
    for (int i = 0; i < 64 / s + 1; ++i) x = h ^ (x >> s);
    return x;
  };
  // The x coordinate (y = z = 0) whose key on face 0 hashes to `hash`.
  const auto x_for = [&](std::uint64_t hash) {
    const std::uint64_t mixed = undo_shift(undo_shift(hash, 29) * inverse(kMul), 31);
    return std::bit_cast<double>(mixed * inverse(kX));
  };
  constexpr std::int64_t ni = 12, nj = 12, nk = 12;
  const std::vector<std::uint32_t> flags(static_cast<std::size_t>(ni * nj * nk), kOwnI);
  og::SGridGeometry grid = make_grid(ni, nj, nk, &flags);
  std::vector<Point> points;
  for (std::uint64_t tag = 1; points.size() < static_cast<std::size_t>(ni * nj * nk); ++tag) {
    const double x = x_for(tag << 48);
    if (std::isfinite(x) && x != 0.0) points.push_back({x, 0, 0});
  }
  grid.points = og::SharedBuffer<Point>(std::move(points));

  MeshBuilder builder;
  builder.mesh = og::new_primitive_geometry<Triangle>("Grid", {}, {}, {}, 0);
  builder = convert_to_mesh_with_matcher(grid, std::move(builder), node_flag_matcher);
  const std::vector<Point> want = vertices_of(builder.mesh);
  ASSERT_EQ(want.size(), std::size_t{2} * (ni - 1) * nj * nk);
  const og::Geometry direct = convert_to_mesh(grid);
  EXPECT_EQ(vertices_of(tin_of(direct)), want);
  EXPECT_EQ(triangles_of(tin_of(direct)), triangles_of(builder.mesh));
  for (const std::uint64_t run_faces : {std::uint64_t{1} << 40, std::uint64_t{20}}) {
    og::TinGeometry mesh = og::new_primitive_geometry<Triangle>("Grid", {}, {}, {}, 0);
    tbb::task_arena(2).execute([&] { convert_with_node_flags(grid, mesh, run_faces); });
    SCOPED_TRACE("runs of " + std::to_string(run_faces) + " faces");
    EXPECT_EQ(vertices_of(mesh), want);
    EXPECT_EQ(triangles_of(mesh), triangles_of(builder.mesh));
  }
}

// Many vertices of two face numbers, each at a position of its own: the
// vertex tables hold far more keys than their slots' tags tell apart, so a
// key is found by its position, never by its tag alone. Every triangle's
// corners stand where its cell's face has them, in one run and in several.
TEST(ConvertToMesh, ManyDistinctVerticesKeepTheirPositions) {
  constexpr std::int64_t ni = 200, nj = 200, nk = 26;
  const std::vector<std::uint32_t> flags(static_cast<std::size_t>(ni * nj * nk), kOwnI);
  const og::SGridGeometry grid = make_grid(ni, nj, nk, &flags);
  for (const std::uint64_t run_faces : {std::uint64_t{1} << 40, std::uint64_t{100000}}) {
    og::TinGeometry mesh = og::new_primitive_geometry<Triangle>("Grid", {}, {}, {}, 0);
    tbb::task_arena(4).execute([&] { convert_with_node_flags(grid, mesh, run_faces); });
    const std::vector<Point> vertices = vertices_of(mesh);
    const std::vector<Triangle> triangles = triangles_of(mesh);
    // Faces 0 and 1 of every cell (the own bit of axis i on every node).
    ASSERT_EQ(triangles.size(), std::size_t{4} * (ni - 1) * (nj - 1) * (nk - 1));
    EXPECT_EQ(vertices.size(), std::size_t{2} * (ni - 1) * nj * nk);
    std::size_t t = 0;
    std::size_t misplaced = 0;
    for (std::int64_t k = 0; k + 1 < nk; ++k) {
      for (std::int64_t j = 0; j + 1 < nj; ++j) {
        for (std::int64_t i = 0; i + 1 < ni; ++i) {
          for (const std::uint8_t face : {0, 1}) {
            std::array<Point, 4> p;
            for (int c = 0; c < 4; ++c) {
              const unsigned q = kFaceCorners[face][c];
              p[c] = Point{double(i + (q & 1U)), double(j + ((q >> 1) & 1U)), double(k + (q >> 2))};
            }
            const auto at = [&](std::size_t e, int v) {
              return vertices[triangles[e].vertices[v]];
            };
            const bool first = at(t, 0) == p[0] && at(t, 1) == p[2] && at(t, 2) == p[1];
            const bool second =
                at(t + 1, 0) == p[0] && at(t + 1, 1) == p[3] && at(t + 1, 2) == p[2];
            misplaced += first && second ? 0 : 1;
            t += 2;
          }
        }
      }
    }
    EXPECT_EQ(misplaced, 0u) << "runs of " << run_faces << " faces";
  }
}

}  // namespace
