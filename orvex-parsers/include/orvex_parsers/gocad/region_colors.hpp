#pragma once
// Region colour sets: one per object, from its HEADER block and REGION entries.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex_parsers/gocad/header.hpp"
#include "orvex_parsers/gocad/indexed_iterator.hpp"

namespace orvex_parsers {

// A region of a set as the set gives it: its name and id as its REGION
// entry states them (the texts are the set's) and its colour.
struct RegionColor {
  std::string_view name;
  std::string_view label;  // the name again
  std::int64_t id = 0;
  std::array<float, 3> color{0.8f, 0.8f, 0.8f};  // red, green, blue
  bool operator==(const RegionColor&) const = default;
};

// The regions of a set, sorted by id (stably): the object's list of
// regions itself, and the colour of each in the three bytes of its
// "#rrggbb" key, if it has one. A set of many regions holds little more
// than their list.
class RegionColorList {
 public:
  using Iterator = IndexedIterator<RegionColorList, RegionColor>;

  // A colour as held: 0 for none (grey), else kColoured and the red, green
  // and blue bytes, red highest.
  static constexpr std::uint32_t kColoured = std::uint32_t{1} << 24;

  RegionColorList() = default;
  // `regions` sorted by id; `colours` one for each region, or empty when
  // none is coloured.
  RegionColorList(RegionList regions, std::vector<std::uint32_t> colours) noexcept
      : regions_(std::move(regions)), colours_(std::move(colours)) {}

  std::size_t size() const noexcept { return regions_.size(); }
  bool empty() const noexcept { return regions_.empty(); }
  RegionColor operator[](std::size_t i) const noexcept;
  Iterator begin() const noexcept { return {this, 0}; }
  Iterator end() const noexcept { return {this, regions_.size()}; }
  // The same regions in the same order with the same colours.
  friend bool operator==(const RegionColorList& a, const RegionColorList& b) noexcept;

 private:
  RegionList regions_;
  std::vector<std::uint32_t> colours_;
};

struct RegionColors {
  std::string name;                 // "m_regions_" + the object's name
  RegionColorList regions;          // sorted by id, stably
  std::array<float, 3> default_color{0.8f, 0.8f, 0.8f};
  bool active = true;
  bool operator==(const RegionColors&) const = default;
};

// Builds the set: the text map must hold "name" (else "Geometry name not
// found."); "*regions*<name>*solid*color" keys with a "#rrggbb" value colour
// their region, any other value leaves it grey. The set takes the list of
// regions over.
RegionColors region_color_set(const HeaderTextMap& header, RegionList regions);
RegionColors region_color_set(const HeaderTexts& header, RegionList regions);

}  // namespace orvex_parsers
