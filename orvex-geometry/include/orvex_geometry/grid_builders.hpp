#pragma once
// Part builders of the grid kinds and the small appends with which a reader
// fills a grid member afterwards.
//
// As for meshes (collection.hpp), a builder appends one new member of its kind
// to the object's collection, with a header from inherit_header, and returns a
// reference to the member's payload; it stays valid while further members are
// appended. A builder that fails appends nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvex_geometry/collection.hpp"
#include "orvex_geometry/grids.hpp"
#include "orvex_geometry/s_grids.hpp"

namespace orvex_geometry {

// The node count of a grid's bounds: the product of upper - lower over the
// three axes. None when an axis runs backwards (upper < lower) or when a
// difference or the product does not fit a signed 64-bit integer.
std::optional<std::uint64_t> grid_node_count(const GridBound& bounds);

// "GridBound { lower: Point { x: 0, y: 0, z: 0 }, upper: Point { ... } }"
std::string grid_bound_debug(const GridBound& bounds);

// Appends a Voxet member holding the bounds, axis vectors, region flags and
// elevation data unchanged. Bounds without a node count (grid_node_count)
// fail with "Grid bounds are negative or too large: " + grid_bound_debug.
RegularGrid& build_voxet(GeometryCollection& collection, GridBound bounds, Vec3 u, Vec3 v, Vec3 w,
                         std::optional<RegionFlags> region_flags,
                         std::optional<ElevationData> elevation,
                         PropertyList own_properties = {},
                         std::optional<std::vector<Property>> own_columns = std::nullopt);

// The same, with the member tagged ElevationGrid.
RegularGrid& build_elevation_grid(GeometryCollection& collection, GridBound bounds, Vec3 u, Vec3 v,
                                  Vec3 w, std::optional<RegionFlags> region_flags,
                                  std::optional<ElevationData> elevation,
                                  PropertyList own_properties = {},
                                  std::optional<std::vector<Property>> own_columns = std::nullopt);

// A split-face set the reader found in the text: only the number of them is
// used (room in the member's set list).
struct SplitFaceSetDeclaration {
  std::string name;
  std::int64_t declared_count = 0;
  std::uint8_t sided = 0;
};

// Most points reserved up front for a new stratigraphic grid; a grid with
// more nodes grows as its points arrive, so a header cannot make the builder
// reserve memory for data that the files do not hold.
inline constexpr std::uint64_t kMaxReservedGridPoints = std::uint64_t{1} << 20;

// Appends an SGrid member: no split faces (room for one set per
// declaration), the region flags, empty points (room for the node count, at
// most kMaxReservedGridPoints), no split nodes, an empty split-node index,
// the bounds, empty node flags when `has_node_flags` (else none), stride 4.
// Fails, appending nothing, when a column's alignment disagrees with
// `point_aligned` ("Expected SGrid property alignment does not match property
// alignments.": with point_aligned every column must be Points, without it
// none may be) or when the bounds have no node count (as build_voxet).
SGridGeometry& build_sgrid(GeometryCollection& collection, GridBound bounds,
                           std::optional<RegionFlags> region_flags, bool has_node_flags,
                           std::vector<SplitFaceSetDeclaration> split_face_sets,
                           bool point_aligned, PropertyList own_properties = {},
                           std::optional<std::vector<Property>> own_columns = std::nullopt);

// Appends one node's value (none: 0.0 with its no-data bit set) and returns
// its index; without elevation data nothing is appended and the result is 0.
std::uint64_t push_elevation_value(std::optional<double> value,
                                   std::optional<ElevationData>& elevation);

// Appends one node's flag bytes and returns the node's index; none when the
// grid keeps no node flags. A slice that is not `node_flag_stride` bytes long
// fails with InvalidRegionFlags and appends nothing.
std::optional<std::uint64_t> push_node_flags(SGridGeometry& grid,
                                             std::span<const std::uint8_t> flags);

struct SplitNodePushed {
  std::uint64_t node = 0;              // the record's node number
  std::uint64_t split_node_count = 0;  // split_nodes' new length
};

// Appends a split node (copy on write) and records its position under its
// node number in the split-node index (copying the index first when another
// grid shares it).
SplitNodePushed push_split_node(SGridGeometry& grid, SplitNode node);

// Appends (cell, face) to split_faces[set_index] and returns true; returns
// false and changes nothing when there is no such set.
bool push_split_face(SGridGeometry& grid, std::uint64_t cell, std::uint8_t face,
                     std::size_t set_index);

}  // namespace orvex_geometry
