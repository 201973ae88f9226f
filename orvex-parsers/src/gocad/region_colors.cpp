#include "orvex_parsers/gocad/region_colors.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "gocad/color_names.hpp"
#include "gocad/entry_index.hpp"
#include "orvex_parsers/gocad/grammar.hpp"
#include "platform/text.hpp"

namespace orvex_parsers {

namespace {

constexpr std::string_view kRegionsPrefix = "*regions*";
constexpr std::string_view kSolidColorSuffix = "*solid*color";

// "#rrggbb", exactly 7 bytes: the colour as a RegionColorList holds it.
std::uint32_t region_hex_color(std::string_view v) noexcept {
  if (v.size() != 7 || v[0] != '#') return 0;
  std::uint32_t rgb = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    auto value = platform::parse_hex_byte(v[1 + 2 * i], v[2 + 2 * i]);
    if (!value) return 0;
    rgb = rgb << 8 | *value;
  }
  return RegionColorList::kColoured | rgb;
}

// The region a "*regions*<name>*solid*color" key colours, if the key is one.
std::optional<std::string_view> coloured_region(std::string_view key) noexcept {
  if (key.size() < kRegionsPrefix.size() + kSolidColorSuffix.size() ||
      !key.starts_with(kRegionsPrefix) || !key.ends_with(kSolidColorSuffix)) {
    return std::nullopt;
  }
  return key.substr(kRegionsPrefix.size(),
                    key.size() - kRegionsPrefix.size() - kSolidColorSuffix.size());
}

// `Header` gives its entries as (key, value) pairs by number; a header of
// more entries than a slot can number cannot stand in a window of 100 MiB.
template <class Header>
RegionColors region_color_set_of(const Header& header, RegionList regions) {
  std::optional<std::string_view> name;
  std::size_t coloured = 0;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const auto [key, value] = header[i];
    if (key == "name") name = value;
    if (coloured_region(key)) ++coloured;
  }
  if (!name) throw gocad_error("Geometry name not found.");
  if (header.size() >= UINT32_MAX) throw gocad_error("Ran out of memory");

  RegionColors set;
  set.name = "m_regions_";
  set.name += *name;
  // The regions in the order of their ids (stable); a list in that order
  // already, as files mostly give it, is left as it is.
  const auto by_id = [](const auto& a, const auto& b) { return a.second < b.second; };
  if (!std::is_sorted(regions.begin(), regions.end(), by_id)) {
    std::stable_sort(regions.begin(), regions.end(), by_id);
  }
  if (coloured == 0) {
    set.regions = RegionColorList(std::move(regions), {});
    return set;
  }

  // The header entry of each region's colour key, found by the region's
  // name; a later key of a name replaces an earlier one.
  std::vector<std::uint32_t> colour_keys;
  colour_keys.reserve(coloured);
  const auto names = [&header, &colour_keys](std::size_t i) {
    return *coloured_region(header[colour_keys[i]].first);
  };
  detail::EntryIndex<decltype(names)> index(names, coloured, coloured);
  detail::keep_last_values(
      index,
      [&header](auto&& f) {
        for (std::size_t i = 0; i < header.size(); ++i) {
          if (const auto region = coloured_region(header[i].first)) f(*region, i);
        }
      },
      [&colour_keys](std::string_view, std::size_t i) {
        colour_keys.push_back(static_cast<std::uint32_t>(i));
      },
      [&colour_keys](std::size_t k, std::string_view, std::size_t i) {
        colour_keys[k] = static_cast<std::uint32_t>(i);
      });

  std::vector<std::uint32_t> colours(regions.size());
  bool any = false;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (const auto k = index.find(regions[i].first)) {
      colours[i] = region_hex_color(header[colour_keys[*k]].second);
      any = any || colours[i] != 0;
    }
  }
  if (!any) colours = {};
  set.regions = RegionColorList(std::move(regions), std::move(colours));
  return set;
}

}  // namespace

RegionColor RegionColorList::operator[](std::size_t i) const noexcept {
  const auto& [name, id] = regions_[i];
  RegionColor region{name, name, id};
  if (!colours_.empty() && colours_[i] != 0) {
    const std::uint32_t rgb = colours_[i];
    region.color = {byte_channel(static_cast<std::uint8_t>(rgb >> 16)),
                    byte_channel(static_cast<std::uint8_t>(rgb >> 8)),
                    byte_channel(static_cast<std::uint8_t>(rgb))};
  }
  return region;
}

bool operator==(const RegionColorList& a, const RegionColorList& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

RegionColors region_color_set(const HeaderTextMap& header, RegionList regions) {
  return region_color_set_of(header, std::move(regions));
}

RegionColors region_color_set(const HeaderTexts& header, RegionList regions) {
  return region_color_set_of(header, std::move(regions));
}

}  // namespace orvex_parsers
