/*
 * Checks the builders that append voxets, elevation grids and SGrids to a GeometryCollection, and
 * the push helpers that fill them. grid_node_count turns bounds into a node count or refuses them,
 * and a builder appends nothing when the bounds are refused. The SGrid builder also checks column
 * alignment against its point_aligned flag. The push helpers append elevation values, node flag
 * words, split nodes with their index, and split faces. A copy taken earlier keeps its old
 * contents after these pushes.
 */
#include "orvex_geometry/grid_builders.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "orvex_geometry/geometry_error.hpp"
#include "report_message.hpp"

namespace orvex_geometry {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

GridBound bound(GridPoint lower, GridPoint upper) { return GridBound{lower, upper}; }

// Every object here is named "grid" with origin (1, 2, 3) and flag 1, which the voxet test expects
// back on each member.
GeometryCollection object_with_columns(std::vector<Property> columns) {
  PropertyList properties;
  return new_geometry_part("grid", properties, Point{1.0, 2.0, 3.0}, 1, std::move(columns));
}

// An empty float64 column, used only for its alignment.
Property column(PropertyAlignment alignment) {
  Property c = new_float64_property("p");
  c.alignment = alignment;
  return c;
}

TEST(GridNodeCountTest, CountsAndRefusals) {
  struct Case {
    GridBound bounds;
    std::optional<std::uint64_t> count;
  };
  // The count is the product of upper minus lower on each axis: 2·3·4 = 24 and 2·1·1 = 2; a zero
  // span gives 0 rather than a refusal.
  const Case cases[] = {
      {bound({0, 0, 0}, {2, 3, 4}), 24},
      {bound({-1, 5, 0}, {1, 6, 1}), 2},
      {bound({0, 0, 0}, {0, 3, 4}), 0},
      {bound({0, 0, 0}, {-2, 3, 4}), std::nullopt},          // backwards
      {bound({0, 0, 0}, {-2, -3, 4}), std::nullopt},         // two backwards axes
      {bound({kMin, 0, 0}, {kMax, 1, 1}), std::nullopt},     // difference overflows
      {bound({0, 0, 0}, {kMax, 2, 1}), std::nullopt},        // product overflows
      {bound({0, 0, 0}, {1 << 30, 1 << 30, 1 << 2}), std::uint64_t{1} << 62},
      {bound({0, 0, 0}, {1 << 30, 1 << 30, 1 << 3}), std::nullopt},  // 2^63
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grid_node_count(c.bounds), c.count) << grid_bound_debug(c.bounds);
  }
  EXPECT_EQ(grid_bound_debug(bound({0, -1, 2}, {3, 4, 5})),
            "GridBound { lower: Point { x: 0, y: -1, z: 2 }, upper: Point { x: 3, y: 4, z: 5 } }");
}

TEST(VoxetBuilderTest, ElevationGridEqualsVoxetButTag) {
  const GridBound bounds = bound({0, 0, 0}, {2, 2, 1});
  const Vec3 u{1, 0, 0}, v{0, 1, 0}, w{0, 0, 1};
  // Two values, with the second marked as no data; both builders must hand them back unchanged.
  ElevationData elevation{{1.0, 2.0}, {false, true}};

  GeometryCollection voxets = object_with_columns({column(PropertyAlignment::Points)});
  RegularGrid& voxet = build_voxet(voxets, bounds, u, v, w, std::nullopt, elevation);
  GeometryCollection grids = object_with_columns({column(PropertyAlignment::Points)});
  RegularGrid& grid = build_elevation_grid(grids, bounds, u, v, w, std::nullopt, elevation);

  ASSERT_EQ(voxets.members.size(), 1U);
  ASSERT_EQ(grids.members.size(), 1U);
  EXPECT_EQ(voxets.members.back().kind(), GeometryKind::Voxet);
  EXPECT_EQ(grids.members.back().kind(), GeometryKind::ElevationGrid);
  EXPECT_EQ(&grid, &grids.members.back().get<GeometryKind::ElevationGrid>());
  // Both builders must produce the same grid fields from the same inputs; only the kind differs.
  for (const RegularGrid* g : {&voxet, &grid}) {
    EXPECT_EQ(g->header.name, "grid");
    EXPECT_EQ(g->header.origin, (Point{1.0, 2.0, 3.0}));
    EXPECT_EQ(g->header.flag, 1);
    EXPECT_EQ(g->header.columns.size(), 1U);
    EXPECT_EQ(g->bounds, bounds);
    EXPECT_EQ(g->w, w);
    ASSERT_TRUE(g->elevation);
    EXPECT_EQ(g->elevation->values, elevation.values);
    EXPECT_EQ(g->elevation->no_data, elevation.no_data);
  }
}

TEST(VoxetBuilderTest, RefusesBoundsWithoutNodeCount) {
  GeometryCollection collection = object_with_columns({});
  const GridBound backwards = bound({0, 0, 0}, {-3, 2, 1});
  EXPECT_EQ(message_of([&] {
              build_elevation_grid(collection, backwards, {}, {}, {}, std::nullopt, std::nullopt);
            }),
            "Grid bounds are negative or too large: " + grid_bound_debug(backwards));
  // A refused build appends no member.
  EXPECT_TRUE(collection.members.empty());
}

TEST(SGridBuilderTest, ColumnAlignmentMustMatch) {
  struct Case {
    std::vector<PropertyAlignment> alignments;
    bool point_aligned;
    bool ok;
  };
  // Point-aligned grids need every column on points and cell-aligned ones every column on cells;
  // an empty column list passes either way.
  const Case cases[] = {
      {{}, true, true},
      {{}, false, true},
      {{PropertyAlignment::Points, PropertyAlignment::Points}, true, true},
      {{PropertyAlignment::Cells}, false, true},
      {{PropertyAlignment::Cells}, true, false},
      {{PropertyAlignment::Points, PropertyAlignment::Cells}, true, false},
      {{PropertyAlignment::Cells, PropertyAlignment::Points}, false, false},
  };
  for (const Case& c : cases) {
    std::vector<Property> columns;
    for (auto a : c.alignments) columns.push_back(column(a));
    GeometryCollection collection = object_with_columns(std::move(columns));
    // message_of yields "<no error>" when the call does not throw.
    const std::string message = message_of([&] {
      build_sgrid(collection, bound({0, 0, 0}, {2, 2, 2}), std::nullopt, false, {},
                  c.point_aligned);
    });
    if (c.ok) {
      EXPECT_EQ(message, "<no error>");
      EXPECT_EQ(collection.members.size(), 1U);
    } else {
      EXPECT_EQ(message, "Expected SGrid property alignment does not match property alignments.");
      EXPECT_TRUE(collection.members.empty());
    }
  }
}

TEST(SGridBuilderTest, BuildsEmptyGridWithCappedReservation) {
  GeometryCollection collection = object_with_columns({});
  std::vector<SplitFaceSetDeclaration> sets(3);
  // The header claims 2^32 nodes; nothing near that is reserved.
  const GridBound bounds = bound({0, 0, 0}, {1 << 16, 1 << 16, 1});
  // Requesting flags gives an empty node_flags buffer with stride 4, and three face-set
  // declarations reserve room for at least three sets.
  SGridGeometry& grid = build_sgrid(collection, bounds, std::nullopt, true, sets, true);
  EXPECT_EQ(collection.members.back().kind(), GeometryKind::SGrid);
  EXPECT_TRUE(grid.split_faces.empty());
  EXPECT_GE(grid.split_faces.capacity(), 3U);
  EXPECT_TRUE(grid.points.empty());
  // The point reservation is capped at kMaxReservedGridPoints rather than the 2^32 nodes the
  // bounds claim.
  EXPECT_LE(grid.points.block()->capacity(), kMaxReservedGridPoints);
  EXPECT_TRUE(grid.points.is_unique());
  EXPECT_TRUE(grid.split_nodes.empty());
  EXPECT_TRUE(grid.split_node_index->empty());
  EXPECT_EQ(grid.bounds, bounds);
  ASSERT_TRUE(grid.node_flags);
  EXPECT_TRUE(grid.node_flags->empty());
  EXPECT_EQ(grid.node_flag_stride, 4U);
  EXPECT_TRUE(grid.point_aligned);

  SGridGeometry& small = build_sgrid(collection, bound({0, 0, 0}, {2, 3, 4}), std::nullopt,
                                     false, {}, false);
  // A 2 × 3 × 4 grid below the cap reserves room for all 24 points, and without flags node_flags
  // is absent.
  EXPECT_GE(small.points.block()->capacity(), 24U);
  EXPECT_FALSE(small.node_flags);
  EXPECT_EQ(collection.members.size(), 2U);
  // The first reference still names the first member after a second is appended.
  EXPECT_EQ(&grid, &collection.members.front().get<GeometryKind::SGrid>());

  const GridBound huge = bound({0, 0, 0}, {kMax, kMax, 1});
  // kMax × kMax overflows the count, so the build is refused and the member count stays 2.
  EXPECT_EQ(message_of([&] { build_sgrid(collection, huge, std::nullopt, false, {}, false); }),
            "Grid bounds are negative or too large: " + grid_bound_debug(huge));
  EXPECT_EQ(collection.members.size(), 2U);
}

TEST(GridPushTest, ElevationValues) {
  std::optional<ElevationData> elevation = ElevationData{};
  // Each push returns the new value's index; a missing value is stored as 0.0 with its no-data bit
  // set.
  EXPECT_EQ(push_elevation_value(2.5, elevation), 0U);
  EXPECT_EQ(push_elevation_value(std::nullopt, elevation), 1U);
  EXPECT_EQ(elevation->values, (std::vector<double>{2.5, 0.0}));
  EXPECT_EQ(elevation->no_data, (std::vector<bool>{false, true}));

  std::optional<ElevationData> none;
  // With no elevation data, nothing is stored and 0 is returned.
  EXPECT_EQ(push_elevation_value(1.0, none), 0U);
  EXPECT_FALSE(none);
}

TEST(GridPushTest, NodeFlags) {
  GeometryCollection collection = object_with_columns({});
  SGridGeometry& grid =
      build_sgrid(collection, bound({0, 0, 0}, {1, 1, 2}), std::nullopt, true, {}, false);
  const std::array<std::uint8_t, 4> word{1, 2, 3, 4};
  const std::array<std::uint8_t, 3> short_word{1, 2, 3};
  // Flag words are four bytes; a three-byte word is refused and nothing is appended.
  EXPECT_EQ(message_of([&] { push_node_flags(grid, short_word); }),
            "Voxet Region Flags data is corrupt.");
  EXPECT_TRUE(grid.node_flags->empty());

  // sharer takes the flag buffer before the pushes and must stay empty after them, so the grid's
  // pushes leave earlier copies untouched.
  SharedBuffer<std::uint8_t> sharer = *grid.node_flags;
  // Pushes return the word indices 0 and then 1, for 8 bytes in all.
  EXPECT_EQ(push_node_flags(grid, word), std::optional<std::uint64_t>(0));
  EXPECT_EQ(push_node_flags(grid, word), std::optional<std::uint64_t>(1));
  EXPECT_EQ(grid.node_flags->size(), 8U);
  EXPECT_TRUE(sharer.empty());

  SGridGeometry& without =
      build_sgrid(collection, bound({0, 0, 0}, {1, 1, 1}), std::nullopt, false, {}, false);
  // A grid built without flags returns nullopt for any word, even a short one, and raises no
  // error.
  EXPECT_EQ(push_node_flags(without, word), std::nullopt);
  EXPECT_EQ(push_node_flags(without, short_word), std::nullopt);
}

TEST(GridPushTest, SplitNodesKeepEveryPositionInOrder) {
  GeometryCollection collection = object_with_columns({});
  SGridGeometry& grid =
      build_sgrid(collection, bound({0, 0, 0}, {3, 3, 3}), std::nullopt, false, {}, false);
  SplitNode other;
  other.node = 9;
  EXPECT_EQ(push_split_node(grid, other).split_node_count, 1U);

  SGridGeometry copy = grid;  // shares the index and the records
  for (int i = 0; i < 5; ++i) {
    SplitNode node;
    node.node = 4;
    node.position = Point{static_cast<double>(i), 0, 0};
    // Each push of node 4 appends a record. Index positions point into split_nodes, so after node
    // 9 at 0 they run from 1 to 5.
    const SplitNodePushed pushed = push_split_node(grid, node);
    EXPECT_EQ(pushed.node, 4U);
    EXPECT_EQ(pushed.split_node_count, static_cast<std::uint64_t>(i + 2));
  }
  const SplitNodePositions& positions = grid.split_node_index->at(4);
  EXPECT_EQ(std::vector<std::uint64_t>(positions.begin(), positions.end()),
            (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(grid.split_nodes[5].position.x, 4.0);
  EXPECT_EQ(grid.split_node_index->at(9)[0], 0U);

  // The copy still sees the grid as it was.
  EXPECT_EQ(copy.split_nodes.size(), 1U);
  EXPECT_EQ(copy.split_node_index->count(4), 0U);
  // Writing to the grid gave it its own index, so the two pointers differ.
  EXPECT_NE(copy.split_node_index, grid.split_node_index);
}

// 64-bit FNV-1a of a number's eight bytes, lowest first, as split nodes were
// once hashed.
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
// One FNV-1a step: XOR the byte in, then multiply by the prime.
std::uint64_t fnv1a_step(std::uint64_t state, std::uint64_t byte) { return (state ^ byte) * kFnvPrime; }
std::uint64_t fnv1a_of(std::uint64_t value) {
  std::uint64_t state = 0xcbf29ce484222325ULL;
  for (int i = 0; i < 8; ++i) state = fnv1a_step(state, (value >> (8 * i)) & 0xffU);
  return state;
}

// Node numbers below 2^32 whose FNV-1a hashes have their low 16 bits clear,
// as a file could choose them. The low bits of the state depend only on the
// low bits before: for three low bytes that leave bits 8 to 15 of the state
// clear, the fourth byte clears bits 0 to 15, and zero bytes keep them so.
std::vector<std::uint64_t> fnv1a_colliding_nodes(std::size_t count) {
  std::vector<std::uint64_t> nodes;
  for (std::uint64_t low = 0; nodes.size() < count; ++low) {
    std::uint64_t state = 0xcbf29ce484222325ULL;
    for (int i = 0; i < 3; ++i) state = fnv1a_step(state, (low >> (8 * i)) & 0xffU);
    // The fourth byte is set to the state's low byte, so the XOR zeroes bits 0 to 7. Placed in
    // bits 24 to 31, it keeps the number below 2^32.
    if ((state & 0xff00U) == 0) nodes.push_back(low | ((state & 0xffU) << 24));
  }
  return nodes;
}

TEST(GridPushTest, SplitNodesWhoseFnv1aCollidedKeepTheirOwnRecords) {
  const std::vector<std::uint64_t> nodes = fnv1a_colliding_nodes(300);
  GeometryCollection collection = object_with_columns({});
  SGridGeometry& grid =
      build_sgrid(collection, bound({0, 0, 0}, {3, 3, 3}), std::nullopt, false, {}, false);
  // Two passes over the same N nodes: node i must get positions i and N + i. The index must hold
  // exactly N keys, so no two colliding nodes share a record.
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::uint64_t number : nodes) {
      ASSERT_EQ(fnv1a_of(number) & 0xffffU, 0U);
      SplitNode node;
      node.node = number;
      push_split_node(grid, node);
    }
  }
  const SplitNodeIndex& index = *grid.split_node_index;
  ASSERT_EQ(index.size(), nodes.size());
  std::set<std::size_t> low_bits;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const SplitNodePositions& positions = index.at(nodes[i]);
    EXPECT_EQ(std::vector<std::uint64_t>(positions.begin(), positions.end()),
              (std::vector<std::uint64_t>{i, nodes.size() + i}));
    // Collects the low 16 bits of the index's own hash, where FNV-1a's were all zero.
    low_bits.insert(index.hash_function()(nodes[i]) & 0xffffU);
  }
  // The index's hash spreads them.
  EXPECT_GT(low_bits.size(), 250U);
}

TEST(GridPushTest, SplitFaces) {
  GeometryCollection collection = object_with_columns({});
  SGridGeometry& grid =
      build_sgrid(collection, bound({0, 0, 0}, {2, 2, 2}), std::nullopt, false, {}, false);
  SplitFaceSet set;
  set.name = "F1";
  grid.split_faces.push_back(set);
  SGridGeometry copy = grid;

  // The arguments are cell, face and set index. The first two pushes land in set 0; set 1 does not
  // exist, so the third returns false and stores nothing.
  EXPECT_TRUE(push_split_face(grid, 5, 0, 0));
  EXPECT_TRUE(push_split_face(grid, 6, 4, 0));
  EXPECT_FALSE(push_split_face(grid, 7, 3, 1));
  EXPECT_EQ(std::vector<std::uint64_t>(grid.split_faces[0].cells.begin(),
                                       grid.split_faces[0].cells.end()),
            (std::vector<std::uint64_t>{5, 6}));
  EXPECT_EQ(std::vector<std::uint8_t>(grid.split_faces[0].faces.begin(),
                                      grid.split_faces[0].faces.end()),
            (std::vector<std::uint8_t>{0, 4}));
  // The copy taken before the pushes keeps an empty set.
  EXPECT_TRUE(copy.split_faces[0].cells.empty());
}

}  // namespace
}  // namespace orvex_geometry
