/*
 * Texture files of a material: each map label paired with its text joined below the root.
 */
#include "orvex_parsers/geometry_info.hpp"

namespace orvex_parsers {

const std::vector<TextureFiles::Map>& TextureFiles::maps() const noexcept {
  static const std::vector<Map> none;
  // A table with no maps_ gives one shared empty list.
  return maps_ ? *maps_ : none;
}

std::vector<std::pair<std::string, std::filesystem::path>> TextureFiles::paths() const {
  std::vector<std::pair<std::string, std::filesystem::path>> out;
  for (const Map& map : maps()) {
    // Each map's text is joined below *root_, so root_ must be set whenever maps exist.
    out.emplace_back(std::string(map.label), *root_ / std::filesystem::path(map.text));
  }
  return out;
}

}  // namespace orvex_parsers
