#include "orvex_parsers/gocad/region_colors.hpp"

#include <algorithm>
#include <optional>

#include "orvex_parsers/gocad/grammar.hpp"
#include "platform/keyed_hash.hpp"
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

}  // namespace

RegionColors region_color_set(const HeaderTextMap& header, const RegionList& regions) {
  const std::string_view* name = nullptr;
  for (const auto& [key, value] : header) {
    if (key == "name") name = &value;
  }
  if (!name) throw gocad_error("Geometry name not found.");

  // Region name -> colour value of its "*regions*<name>*solid*color" key
  // (names the file chose: hashed with the run's key).
  platform::KeyedTextMap<std::string_view, std::string_view>
      color_keys;
  for (const auto& [key, value] : header) {
    if (key.size() < kRegionsPrefix.size() + kSolidColorSuffix.size() ||
        !key.starts_with(kRegionsPrefix) || !key.ends_with(kSolidColorSuffix)) {
      continue;
    }
    const std::string_view between = std::string_view(key).substr(
        kRegionsPrefix.size(), key.size() - kRegionsPrefix.size() - kSolidColorSuffix.size());
    color_keys[between] = value;
  }

  RegionColors set;
  set.name = "m_regions_";
  set.name += *name;
  set.regions.reserve(regions.size());
  for (const auto& [region, id] : regions) {
    RegionColor rc;
    rc.name = region;
    rc.label = region;
    rc.id = id;
    if (auto it = color_keys.find(region); it != color_keys.end()) {
      if (auto rgb = region_hex_color(it->second)) rc.color = *rgb;
    }
    set.regions.push_back(std::move(rc));
  }
  std::stable_sort(set.regions.begin(), set.regions.end(),
                   [](const RegionColor& a, const RegionColor& b) { return a.id < b.id; });
  return set;
}

}  // namespace orvex_parsers
