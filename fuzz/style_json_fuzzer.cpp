// The style JSON of a geometry and the colour texts inside it: the colour
// reader alone, the style reader alone, and the writers' colour choice with
// the text as the shape-style property.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "orvex_geometry/property_list.hpp"
#include "orvex_writers/material_colour.hpp"
#include "orvex_writers/shape_style.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace wh = orvex_writers::writer_helper;
  const std::string_view text = orvex_fuzz::as_text(data, size);

  (void)wh::parse_qt_color(text);
  (void)wh::parse_line_style_json(text);

  const orvex_geometry::PropertyList properties = {
      {orvex_geometry::PropertyKey::ShapeStyle{}, std::string(text)}};
  (void)wh::pick_preferred_color(wh::kPreferredColors, properties);
  return 0;
}
