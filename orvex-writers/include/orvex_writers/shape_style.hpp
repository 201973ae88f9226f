#pragma once
// Style descriptions of lines and polygons, kept as JSON text in a
// geometry's shape-style property, and the "#rrggbb" / "#aarrggbb" colour
// texts inside them. Read only; the writers use the style's colour.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orvex_geometry/color.hpp"

namespace orvex_writers::writer_helper {

// A value or the message of why there is none.
template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;

  explicit operator bool() const noexcept { return value.has_value(); }
};

// Each byte b becomes b / 255 in single precision; bytes are alpha, red,
// green, blue.
orvex_geometry::Color bytes_to_unit_floats(std::array<std::uint8_t, 4> argb);

// The failures of parse_qt_color, in the order of its checks.
inline constexpr std::string_view kQtColorNoHash =
    "Qt-formatted colors should start with a # symbol";
inline constexpr std::string_view kQtColorBadLength =
    "Qt-formatted colors should be 7 or 9 characters long";
// Followed by the text of the number error, which for a pair of characters
// is always platform::IntegerError::InvalidDigit's.
inline constexpr std::string_view kQtColorBadHex =
    "Qt-formatted colors should have valid hex codes: ";

// "#rrggbb" (alpha 255) or "#aarrggbb", hex digits in either case, Unicode
// white space around the text ignored. Fails with one of the kQtColor messages.
Parsed<orvex_geometry::Color> parse_qt_color(std::string_view text);

// Enumerations of the style JSON; the ordinal is the position. Their JSON
// names are in the tables of shape_style.cpp.
enum class GeoLineStyle : std::uint8_t {
  Empty,  // ""
  Undefined,
  NormalSlip,
  ReverseSlip,
  Polyphase,
  StrikeSlip,
};
enum class LateralMovement : std::uint8_t { Off, Right, Left };
enum class LineDashStyle : std::uint8_t { Solid, Dashed, Dotted, DashDot, DashDotDot, Wavy };
enum class FillPattern : std::uint8_t {
  Horizontal,
  Vertical,
  ForwardDiagonal,
  BackDiagonal,
  Cross,
  CrossDiagonal,
  Limestone,
  Granite,
  Coal,
  Sandstone,
  Shale,
  Basalt,
  SeatEarth,
  IgneousRock,
  Siltstone,
  Conglomerate,
  Solid,
};
enum class PatternDisplay : std::uint8_t {
  PolygonColourBackgroundPatternColourForeground,
  PolygonColourBackgroundBlackForeground,
  TransparencyBackgroundPolygonColourForeground,
  TransparencyBackgroundPatternColourForeground,
  PatternColourBackgroundPolygonColourForeground,
  PatternColourBackgroundBlackForeground,
  PatternColourSolid,
  PolygonColourSolid,
};

// Members shared by both styles (JSON keys as the field names).
struct LineStyleJsonBase {
  orvex_geometry::Color colour;
  std::uint32_t line_width = 0;
  std::uint32_t point_size = 0;
  LineDashStyle line_style = LineDashStyle::Solid;
};

struct LineStyleJsonLine {
  bool closed = false;
  GeoLineStyle geo_line_style = GeoLineStyle::Empty;
  double geo_line_style_interval = 0;
  std::optional<orvex_geometry::Color> geo_structure_sumbol_colour;
  std::optional<bool> geo_structure_first_side;
  std::optional<LateralMovement> lateral_movement;  // JSON key "lateral movement"
  LineStyleJsonBase base;
};

struct LineStyleJsonPolygon {
  PatternDisplay pattern_display = PatternDisplay::PolygonColourBackgroundPatternColourForeground;
  double transparency = 0;  // JSON key "$transparency"
  std::optional<orvex_geometry::Color> background_colour;
  FillPattern pattern = FillPattern::Horizontal;
  bool use_polygon_out_line = false;         // JSON key "use polygon out line"
  orvex_geometry::Color polygon_line_colour;  // JSON key "polygon line colour"
  LineStyleJsonBase base;
};

// A line style or a polygon style; the text does not say which, so the line
// form is tried first.
struct LineStyleJson {
  std::variant<LineStyleJsonLine, LineStyleJsonPolygon> style;

  bool is_line() const noexcept { return style.index() == 0; }
  const LineStyleJsonBase& base() const noexcept {
    return std::visit([](const auto& s) -> const LineStyleJsonBase& { return s.base; }, style);
  }
};

inline constexpr std::string_view kNoStyleVariant =
    "data did not match any variant of untagged enum LineStyleJson";

// Reads one style from the whole text. A text that is not JSON (syntax,
// nesting deeper than 127 levels, trailing characters) fails with the JSON
// reader's message; JSON that makes neither style fails with kNoStyleVariant.
Parsed<LineStyleJson> parse_line_style_json(std::string_view text);

}  // namespace orvex_writers::writer_helper
