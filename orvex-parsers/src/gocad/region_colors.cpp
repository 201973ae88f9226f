#include "orvex_parsers/gocad/region_colors.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>

#include "gocad/entry_index.hpp"
#include "orvex_parsers/gocad/grammar.hpp"
#include "platform/text.hpp"

namespace orvex_parsers {

namespace {

constexpr std::string_view kRegionsPrefix = "*regions*";
constexpr std::string_view kSolidColorSuffix = "*solid*color";

// "#rrggbb", exactly 7 bytes.
std::optional<std::array<float, 3>> region_hex_color(std::string_view v) noexcept {
  if (v.size() != 7 || v[0] != '#') return std::nullopt;
  std::array<float, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto value = platform::parse_hex_byte(v[1 + 2 * i], v[2 + 2 * i]);
    if (!value) return std::nullopt;
    rgb[i] = static_cast<float>(static_cast<double>(*value) / 255.0);
  }
  return rgb;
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
RegionColors region_color_set_of(const Header& header, const RegionList& regions) {
  std::optional<std::string_view> name;
  std::size_t coloured = 0;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const auto [key, value] = header[i];
    if (key == "name") name = value;
    if (coloured_region(key)) ++coloured;
  }
  if (!name) throw gocad_error("Geometry name not found.");
  if (header.size() >= UINT32_MAX) throw gocad_error("Ran out of memory");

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

  RegionColors set;
  set.name = "m_regions_";
  set.name += *name;
  // The regions in the order of their ids (stable): the order is found
  // first, so that the set is made once in place.
  std::vector<std::size_t> order(regions.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&regions](std::size_t a, std::size_t b) {
    return regions[a].second < regions[b].second;
  });
  set.regions.reserve(regions.size());
  for (const std::size_t i : order) {
    const auto& [region, id] = regions[i];
    RegionColor rc;
    rc.name = region;
    rc.label = region;
    rc.id = id;
    if (const auto k = index.find(region)) {
      if (auto rgb = region_hex_color(header[colour_keys[*k]].second)) {
        rc.color = *rgb;
      }
    }
    set.regions.push_back(std::move(rc));
  }
  return set;
}

}  // namespace

RegionColors region_color_set(const HeaderTextMap& header, const RegionList& regions) {
  return region_color_set_of(header, regions);
}

RegionColors region_color_set(const HeaderTexts& header, const RegionList& regions) {
  return region_color_set_of(header, regions);
}

}  // namespace orvex_parsers
