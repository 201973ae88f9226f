/*
 * Builds grid members of a collection and fills them step by step. build_voxet,
 * build_elevation_grid and build_sgrid check the bounds through grid_node_count, inherit the
 * header from the part, append the member and return a reference to it. The push_* functions then
 * add elevation values, node flags, split nodes and split faces to a member already built.
 * build_elevation_grid builds a voxet and relabels it with set_kind, since both kinds hold a
 * RegularGrid.
 */
#include "orvex_geometry/grid_builders.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "orvex_geometry/geometry_error.hpp"
#include "platform/error_report.hpp"
#include "platform/fatal.hpp"

namespace orvex_geometry {

namespace {

// Debug form of an integer grid point, with each coordinate written by std::to_string.
void append_grid_point_debug(std::string& out, const GridPoint& point) {
  out += "Point { x: ";
  out += std::to_string(point.x);
  out += ", y: ";
  out += std::to_string(point.y);
  out += ", z: ";
  out += std::to_string(point.z);
  out += " }";
}

// The node count of the bounds; bounds without one are refused.
std::uint64_t checked_node_count(const GridBound& bounds) {
  // Refused bounds throw with their debug text, for example when an upper coordinate lies below
  // the lower one.
  const std::optional<std::uint64_t> count = grid_node_count(bounds);
  if (!count) {
    throw platform::ErrorReport("Grid bounds are negative or too large: " +
                                grid_bound_debug(bounds));
  }
  return *count;
}

}  // namespace

// Multiplies upper − lower over x, y and z. It returns nullopt when a difference overflows or is
// negative, or when the product overflows int64. A zero extent on any axis gives 0. Example: lower
// (0,0,0) and upper (3,2,4) give 3·2·4 = 24.
std::optional<std::uint64_t> grid_node_count(const GridBound& bounds) {
  const std::int64_t lower[3] = {bounds.lower.x, bounds.lower.y, bounds.lower.z};
  const std::int64_t upper[3] = {bounds.upper.x, bounds.upper.y, bounds.upper.z};
  std::int64_t count = 1;
  for (int axis = 0; axis < 3; ++axis) {
    std::int64_t extent = 0;
    if (__builtin_sub_overflow(upper[axis], lower[axis], &extent) || extent < 0) {
      return std::nullopt;
    }
    if (__builtin_mul_overflow(count, extent, &count)) return std::nullopt;
  }
  return static_cast<std::uint64_t>(count);
}

std::string grid_bound_debug(const GridBound& bounds) {
  std::string out = "GridBound { lower: ";
  append_grid_point_debug(out, bounds.lower);
  out += ", upper: ";
  append_grid_point_debug(out, bounds.upper);
  out += " }";
  return out;
}

RegularGrid& build_voxet(GeometryCollection& collection, GridBound bounds, Vec3 u, Vec3 v, Vec3 w,
                         std::optional<RegionFlags> region_flags,
                         std::optional<ElevationData> elevation, PropertyList own_properties,
                         std::optional<std::vector<Property>> own_columns) {
  // Only the check matters here; it throws on refused bounds, and the count is not kept for a
  // voxet.
  checked_node_count(bounds);
  RegularGrid grid;
  grid.header = inherit_header(collection, std::move(own_properties), std::move(own_columns));
  grid.region_flags = std::move(region_flags);
  grid.elevation = std::move(elevation);
  grid.bounds = bounds;
  grid.u = u;
  grid.v = v;
  grid.w = w;
  collection.members.push_back(Geometry::make<GeometryKind::Voxet>(std::move(grid)));
  auto* appended = collection.members.back().get_if<GeometryKind::Voxet>();
  if (!appended) platform::unreachable("the member just appended is a voxet");
  return *appended;
}

RegularGrid& build_elevation_grid(GeometryCollection& collection, GridBound bounds, Vec3 u, Vec3 v,
                                  Vec3 w, std::optional<RegionFlags> region_flags,
                                  std::optional<ElevationData> elevation,
                                  PropertyList own_properties,
                                  std::optional<std::vector<Property>> own_columns) {
  build_voxet(collection, bounds, u, v, w, std::move(region_flags), std::move(elevation),
              std::move(own_properties), std::move(own_columns));
  Geometry& last = collection.members.back();
  // Relabels the voxet in place; set_kind moves its RegularGrid payload to the ElevationGrid
  // alternative.
  if (last.kind() == GeometryKind::Voxet) last.set_kind(GeometryKind::ElevationGrid);
  auto* appended = last.get_if<GeometryKind::ElevationGrid>();
  if (!appended) platform::unreachable("the member just appended is an elevation grid");
  return *appended;
}

SGridGeometry& build_sgrid(GeometryCollection& collection, GridBound bounds,
                           std::optional<RegionFlags> region_flags, bool has_node_flags,
                           std::vector<SplitFaceSetDeclaration> split_face_sets,
                           bool point_aligned, PropertyList own_properties,
                           std::optional<std::vector<Property>> own_columns) {
  const std::uint64_t node_count = checked_node_count(bounds);

  SGridGeometry grid;
  grid.header = inherit_header(collection, std::move(own_properties), std::move(own_columns));
  for (const Property& column : grid.header.columns) {
    // Every column must match the grid's alignment: all columns are point-aligned when
    // point_aligned is set, and none are otherwise.
    if ((column.alignment == PropertyAlignment::Points) != point_aligned) {
      throw platform::ErrorReport(
          "Expected SGrid property alignment does not match property alignments.");
    }
  }
  grid.split_faces.reserve(split_face_sets.size());
  grid.region_flags = std::move(region_flags);
  // The reservation is capped at kMaxReservedGridPoints, so large bounds do not reserve every node
  // up front.
  grid.points.reserve(static_cast<std::size_t>(std::min(node_count, kMaxReservedGridPoints)));
  grid.split_node_index = std::make_shared<SplitNodeIndex>();
  grid.bounds = bounds;
  if (has_node_flags) grid.node_flags.emplace();
  // Each node takes four flag bytes, and push_node_flags refuses any other length.
  grid.node_flag_stride = 4;
  grid.point_aligned = point_aligned;

  collection.members.push_back(Geometry::make<GeometryKind::SGrid>(std::move(grid)));
  auto* appended = collection.members.back().get_if<GeometryKind::SGrid>();
  if (!appended) platform::unreachable("the member just appended is an sgrid");
  return *appended;
}

std::uint64_t push_elevation_value(std::optional<double> value,
                                   std::optional<ElevationData>& elevation) {
  // Returns the index of the value just pushed, or 0 when the grid has no elevation data. A
  // missing value is stored as 0.0 with its no_data bit set, which keeps values and no_data the
  // same length.
  if (!elevation) return 0;
  elevation->values.push_back(value.value_or(0.0));
  elevation->no_data.push_back(!value.has_value());
  return elevation->values.size() - 1;
}

std::optional<std::uint64_t> push_node_flags(SGridGeometry& grid,
                                             std::span<const std::uint8_t> flags) {
  // Returns nullopt when the grid keeps no node flags. Otherwise it returns the node index counted
  // in strides. Example: after 12 bytes with stride 4, the index is 2.
  if (!grid.node_flags) return std::nullopt;
  const std::uint64_t stride = grid.node_flag_stride;
  if (stride == 0 || flags.size() != stride) raise(GeometryError::InvalidRegionFlags{});
  auto& bytes = grid.node_flags->mutable_data();
  bytes.insert(bytes.end(), flags.begin(), flags.end());
  return bytes.size() / stride - 1;
}

// Stores the node and records its position under its node number in split_node_index. It returns
// the node number together with the split-node count after the push.
SplitNodePushed push_split_node(SGridGeometry& grid, SplitNode node) {
  const std::uint64_t number = node.node;
  const std::uint64_t position = grid.split_nodes.push(node);
  if (!grid.split_node_index) {
    grid.split_node_index = std::make_shared<SplitNodeIndex>();
  } else if (grid.split_node_index.use_count() != 1) {
    grid.split_node_index = std::make_shared<SplitNodeIndex>(*grid.split_node_index);
  }
  (*grid.split_node_index)[number].push(position);
  return SplitNodePushed{number, static_cast<std::uint64_t>(grid.split_nodes.size())};
}

bool push_split_face(SGridGeometry& grid, std::uint64_t cell, std::uint8_t face,
                     std::size_t set_index) {
  // When set_index is out of range, nothing is pushed and the function returns false.
  if (set_index >= grid.split_faces.size()) return false;
  SplitFaceSet& set = grid.split_faces[set_index];
  set.cells.push(cell);
  set.faces.push(face);
  return true;
}

}  // namespace orvex_geometry
