#pragma once
// What a reader's pre-scan returns: one record per object of a file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex_geometry/color.hpp"
#include "orvex_geometry/property.hpp"
#include "orvex_geometry/property_list.hpp"
#include "orvex_parsers/gocad/region_colors.hpp"
#include "platform/shared_text.hpp"

namespace orvex_parsers {

// The kind of an object, one byte. Code 7 is not produced; any byte may be
// asked for (an unknown code keeps nothing).
enum class FeatureClass : std::uint8_t {
  PointSets = 1,     // VSet
  Lines = 2,         // PLine
  Surfaces = 3,      // TSurf (and every OBJ model)
  Solids = 4,        // TSolid, LightTSolid
  Voxets = 5,        // Voxet
  SGrids = 6,        // SGrid
  GridSurfaces = 8,  // GSurf
};

// One declared per-element property column (one per property, not per
// component).
struct PropertySummary {
  std::string name;
  orvex_geometry::PropertyAlignment alignment = orvex_geometry::PropertyAlignment::Points;
  // Int64, Float32 or Float64.
  orvex_geometry::PropertyType value_type = orvex_geometry::PropertyType::Float64;
  bool operator==(const PropertySummary&) const = default;
};

struct GeometryInfo {
  // The name from the HEADER block; empty without one. The records of the
  // models that one OBJ "o" or "g" line names share its text.
  platform::SharedText name;
  // At most one entry for a GOCAD object; none without a HEADER block.
  std::vector<RegionColors> region_colors;
  // Further HEADER keys: (key text, value).
  std::vector<std::pair<std::string, orvex_geometry::PropertyValue>> header_properties;
  std::vector<PropertySummary> properties;
  // Texture files of an OBJ model; empty for GOCAD objects.
  std::vector<std::pair<std::string, std::filesystem::path>> textures;
  // The object's "GOCAD" line, and just past its "END" line with its line
  // feed (exclusive). All ones for OBJ models.
  std::uint64_t byte_start = 0;
  std::uint64_t byte_end = 0;
  std::optional<orvex_geometry::Color> color;
  // Whether the z axis is temporal; not given for OBJ models.
  std::optional<bool> temporal_z;
  FeatureClass feature_class = FeatureClass::Surfaces;
};

}  // namespace orvex_parsers
