#pragma once
// Region colour sets: one per object, from its HEADER block and REGION entries.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "orvex_parsers/gocad/header.hpp"

namespace orvex_parsers {

struct RegionColor {
  std::string name;
  std::string label;  // a second copy of the name
  std::int64_t id = 0;
  std::array<float, 3> color{0.8f, 0.8f, 0.8f};  // red, green, blue
  bool operator==(const RegionColor&) const = default;
};

struct RegionColors {
  std::string name;                 // "m_regions_" + the object's name
  std::vector<RegionColor> regions; // sorted by id, stably
  std::array<float, 3> default_color{0.8f, 0.8f, 0.8f};
  bool active = true;
  bool operator==(const RegionColors&) const = default;
};

// Builds the set: the text map must hold "name" (else "Geometry name not
// found."); "*regions*<name>*solid*color" keys with a "#rrggbb" value colour
// their region, any other value leaves it grey.
RegionColors region_color_set(const HeaderTextMap& header, const RegionList& regions);
RegionColors region_color_set(const HeaderTexts& header, const RegionList& regions);

}  // namespace orvex_parsers
