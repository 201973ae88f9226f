#pragma once
// What a reader's pre-scan returns: one record per object of a file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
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

// The texture files of an OBJ model's material that open below the root
// folder, each with its label ("diffuse", "ambient", ...). What they are
// made of is held once: the root once per file, the labels and texts of a
// material's maps once per material, shared by every model of the material.
class TextureFiles {
 public:
  struct Map {
    std::string_view label;  // a text that lives as long as the program
    std::string text;        // as the material library writes it
    bool operator==(const Map&) const = default;
  };

  TextureFiles() = default;
  TextureFiles(std::shared_ptr<const std::filesystem::path> root,
               std::shared_ptr<const std::vector<Map>> maps)
      : root_(std::move(root)), maps_(std::move(maps)) {}

  bool empty() const noexcept { return !maps_ || maps_->empty(); }
  std::size_t size() const noexcept { return maps_ ? maps_->size() : 0; }
  // The maps in order, each a label and the text as written.
  const std::vector<Map>& maps() const noexcept;
  // Each texture's label and path: the root folder joined with the text as
  // written (not made canonical).
  std::vector<std::pair<std::string, std::filesystem::path>> paths() const;

 private:
  std::shared_ptr<const std::filesystem::path> root_;
  std::shared_ptr<const std::vector<Map>> maps_;
};

struct GeometryInfo {
  // The name from the HEADER block; empty without one. The records of the
  // models that one OBJ "o" or "g" line names share its text.
  platform::SharedText name;
  // At most one entry for a GOCAD object; none without a HEADER block.
  std::vector<RegionColors> region_colors;
  // Further HEADER keys: (key text, value text) pairs; every value of a
  // HEADER key is a text.
  HeaderTexts header_properties;
  std::vector<PropertySummary> properties;
  // Texture files of an OBJ model; empty for GOCAD objects.
  TextureFiles textures;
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
