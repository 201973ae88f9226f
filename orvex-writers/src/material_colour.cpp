/*
 * Chooses a material colour from a geometry's properties by trying the colour sources in the
 * caller's order and taking the first one present, or the default colour when none is present.
 */
#include "orvex_writers/material_colour.hpp"

#include "orvex_writers/shape_style.hpp"

namespace orvex_writers::writer_helper {

using orvex_geometry::Color;
using orvex_geometry::PropertyKey;

Color pick_preferred_color(std::span<const PreferredColor> preferred,
                           const orvex_geometry::PropertyList& properties) {
  for (const PreferredColor source : preferred) {
    switch (source) {
      case PreferredColor::Move:
        if (const std::string* text =
                orvex_geometry::find_property(properties, PropertyKey::ShapeStyle{}).text()) {
          // A style text that does not parse falls through to the next source.
          if (auto style = parse_line_style_json(*text)) return style.value->base().colour;
        }
        break;
      case PreferredColor::Constrained:
        if (const Color* colour =
                orvex_geometry::find_property(properties, PropertyKey::Coc{}).color())
          return *colour;
        break;
      case PreferredColor::Feature:
        if (const Color* colour =
                orvex_geometry::find_property(properties, PropertyKey::Color{}).color())
          return *colour;
        break;
    }
  }
  // This is also the result for an empty list of preferences.
  return orvex_geometry::kDefaultColor;
}

}  // namespace orvex_writers::writer_helper
