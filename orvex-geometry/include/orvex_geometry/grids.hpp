#pragma once
// Regular grids (voxets, elevation grids): their index bounds, optional
// region flags and optional per-node elevation values.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex_geometry/geometry_header.hpp"
#include "orvex_geometry/shared_buffer.hpp"

namespace orvex_geometry {

// A node index along the i, j and k axes.
struct GridPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t z = 0;
  bool operator==(const GridPoint&) const = default;
};

// `lower` is the first node index, `upper` the bound after the last node:
// the node count along an axis is upper - lower.
struct GridBound {
  GridPoint lower;
  GridPoint upper;
  bool operator==(const GridBound&) const = default;
};

// A grid's region entries and raw region flag bytes, with the sizes from the
// grid header. Carried along; nothing in the geometry model reads it.
struct RegionFlags {
  std::vector<std::pair<std::string, std::int64_t>> regions;
  SharedBuffer<std::uint8_t> flag_bytes;
  std::int64_t flags_esize = 0;       // bytes per flag element
  std::int64_t flags_offset = 0;      // byte offset of the flags in their file
  std::int64_t flags_bit_length = 0;  // used bits per flag word
};

// One value per grid node, row by row (the first index runs fastest). A set
// `no_data` bit marks a node without value; its slot in `values` holds 0.0.
struct ElevationData {
  std::vector<double> values;
  std::vector<bool> no_data;
};

// The payload of Voxet, ElevationGrid and AltVoxet. The header's origin is
// the position of node (0, 0, 0).
struct RegularGrid {
  GeometryHeader header;
  std::optional<RegionFlags> region_flags;
  std::optional<ElevationData> elevation;
  GridBound bounds;
  Vec3 u;  // step from one node to the next along i
  Vec3 v;  // along j
  Vec3 w;  // along k
};

}  // namespace orvex_geometry
