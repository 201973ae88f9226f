#include "orvex_writers/shape_style.hpp"

#include <span>

#include "style_json.hpp"

namespace orvex_writers::writer_helper {

using orvex_geometry::Color;

namespace {

// ---------------------------------------------------------------- colour text

constexpr std::string_view kNoHash = "Qt-formatted colors should start with a # symbol";
constexpr std::string_view kBadLength = "Qt-formatted colors should be 7 or 9 characters long";
constexpr std::string_view kBadHex =
    "Qt-formatted colors should have valid hex codes: invalid digit found in string";

// Byte length of the Unicode white-space character that starts `text`, or 0.
std::size_t leading_space(std::string_view t) {
  const auto b = [&](std::size_t i) { return i < t.size() ? static_cast<unsigned char>(t[i]) : 0u; };
  const unsigned c0 = b(0);
  if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20) return 1;
  if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;                  // U+0085, U+00A0
  if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;                    // U+1680
  if (c0 == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) ||         // U+2000..200A
                                     b(2) == 0xA8 || b(2) == 0xA9 ||           // U+2028, U+2029
                                     b(2) == 0xAF))                            // U+202F
    return 3;
  if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;                    // U+205F
  if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;                    // U+3000
  return 0;
}

// Byte length of the white-space character that ends `text`, or 0.
std::size_t trailing_space(std::string_view t) {
  for (std::size_t length = 1; length <= 3 && length <= t.size(); ++length) {
    if (leading_space(t.substr(t.size() - length)) == length) return length;
  }
  return 0;
}

std::string_view trim(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two characters as a base-16 byte; "+f" is read as the single digit f.
std::optional<std::uint8_t> hex_pair(char first, char second) {
  const int low = hex_digit(second);
  if (low < 0) return std::nullopt;
  if (first == '+') return static_cast<std::uint8_t>(low);
  const int high = hex_digit(first);
  if (high < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

// ---------------------------------------------------------------- style JSON

using Kind = JsonValue::Kind;

constexpr std::array<std::string_view, 6> kGeoLineStyleNames = {
    "", "Undefined", "Normal Slip", "Reverse Slip", "Polyphase", "Strike Slip"};
constexpr std::array<std::string_view, 3> kLateralMovementNames = {"Off", "Right", "Left"};
constexpr std::array<std::string_view, 6> kLineDashStyleNames = {
    "Solid", "Dashed", "Dotted", "Dash Dot", "Dash Dot Dot", "Wavy"};
constexpr std::array<std::string_view, 17> kFillPatternNames = {
    "Horizontal", "Vertical",  "Forward Diagonal", "Back Diagonal", "Cross",    "Cross Diagonal",
    "Limestone",  "Granite",   "Coal",             "Sandstone",     "Shale",    "Basalt",
    "Seat Earth", "Igneous Rock", "Siltstone",     "Conglomerate",  "Solid"};
constexpr std::array<std::string_view, 8> kPatternDisplayNames = {
    "PolygonColourBackgroundPatternColourForeground",
    "PolygonColourBackgroundBlackForeground",
    "TransparencyBackgroundPolygonColourForeground",
    "TransparencyBackgroundPatternColourForeground",
    "PatternColourBackgroundPolygonColourForeground",
    "PatternColourBackgroundBlackForeground",
    "PatternColourSolid",
    "PolygonColourSolid"};

bool read_bool(const JsonValue& v, bool& out) {
  if (v.kind != Kind::Bool) return false;
  out = v.boolean;
  return true;
}

bool read_optional_bool(const JsonValue& v, std::optional<bool>& out) {
  if (v.kind == Kind::Null) {
    out.reset();
    return true;
  }
  bool value = false;
  if (!read_bool(v, value)) return false;
  out = value;
  return true;
}

bool read_number(const JsonValue& v, double& out) {
  switch (v.kind) {
    case Kind::Negative: out = static_cast<double>(v.negative); return true;
    case Kind::Unsigned: out = static_cast<double>(v.non_negative); return true;
    case Kind::Float: out = v.floating; return true;
    default: return false;
  }
}

// Only an integer written without sign, fraction or exponent, up to 2^32 - 1.
bool read_u32(const JsonValue& v, std::uint32_t& out) {
  if (v.kind != Kind::Unsigned || v.non_negative > UINT32_MAX) return false;
  out = static_cast<std::uint32_t>(v.non_negative);
  return true;
}

bool read_colour(const JsonValue& v, Color& out) {
  if (v.kind != Kind::String) return false;
  auto parsed = parse_qt_color(v.text);
  if (!parsed) return false;
  out = *parsed.value;
  return true;
}

bool read_optional_colour(const JsonValue& v, std::optional<Color>& out) {
  if (v.kind == Kind::Null) {
    out.reset();
    return true;
  }
  Color colour;
  if (!read_colour(v, colour)) return false;
  out = colour;
  return true;
}

// A name, or a one-member object {name: null} ({name: {}} too when
// `empty_object_too`).
template <class E, std::size_t N>
bool read_enum(const JsonValue& v, const std::array<std::string_view, N>& names,
               bool empty_object_too, E& out) {
  const std::string* name = nullptr;
  if (v.kind == Kind::String) {
    name = &v.text;
  } else if (v.kind == Kind::Object && v.members.size() == 1) {
    const JsonValue& inner = v.members.front().value;
    const bool accepted = inner.kind == Kind::Null ||
                          (empty_object_too && inner.kind == Kind::Object && inner.members.empty());
    if (!accepted) return false;
    name = &v.members.front().key;
  } else {
    return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == *name) {
      out = static_cast<E>(i);
      return true;
    }
  }
  return false;
}

template <std::size_t N>
int key_index(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i)
    if (keys[i] == key) return static_cast<int>(i);
  return -1;
}

// Result of offering one member to a record part.
enum class Offer { NotMine, Read, Failed };

// Reads a member into the part when its key is one of `keys`; a second
// occurrence of a key or a bad value fails.
template <std::size_t N, class ReadMember>
Offer offer(const std::array<std::string_view, N>& keys, const JsonMember& member,
            unsigned& seen, ReadMember&& read_member) {
  const int index = key_index(keys, member.key);
  if (index < 0) return Offer::NotMine;
  const unsigned bit = 1u << index;
  if ((seen & bit) != 0) return Offer::Failed;
  seen |= bit;
  return read_member(index, member.value) ? Offer::Read : Offer::Failed;
}

constexpr std::array<std::string_view, 4> kBaseKeys = {"colour", "line_width", "point_size",
                                                       "line_style"};
constexpr unsigned kBaseRequired = 0b1111;

bool read_base_member(int index, const JsonValue& v, LineStyleJsonBase& base) {
  switch (index) {
    case 0: return read_colour(v, base.colour);
    case 1: return read_u32(v, base.line_width);
    case 2: return read_u32(v, base.point_size);
    case 3: return read_enum(v, kLineDashStyleNames, /*empty_object_too=*/true, base.line_style);
  }
  return false;
}

// Walks the members of an object: the record's own keys through
// `read_own`, the shared keys into `base`, every other key ignored. Fails
// on a bad value, a repeated key or a missing required key.
template <std::size_t N, class ReadOwn>
bool read_record(const JsonValue& value, const std::array<std::string_view, N>& own_keys,
                 unsigned own_required, ReadOwn&& read_own, LineStyleJsonBase& base) {
  if (value.kind != Kind::Object) return false;
  unsigned own_seen = 0;
  unsigned base_seen = 0;
  for (const JsonMember& member : value.members) {
    Offer result = offer(own_keys, member, own_seen, read_own);
    if (result == Offer::NotMine) {
      result = offer(kBaseKeys, member, base_seen, [&](int index, const JsonValue& v) {
        return read_base_member(index, v, base);
      });
    }
    if (result == Offer::Failed) return false;
  }
  return (own_seen & own_required) == own_required && (base_seen & kBaseRequired) == kBaseRequired;
}

constexpr std::array<std::string_view, 6> kLineKeys = {
    "closed",         "geo_line_style",           "geo_line_style_interval",
    "geo_structure_sumbol_colour", "geo_structure_first_side", "lateral movement"};
constexpr unsigned kLineRequired = 0b000110;

std::optional<LineStyleJsonLine> read_line(const JsonValue& value) {
  LineStyleJsonLine line;
  const auto read_own = [&](int index, const JsonValue& v) {
    switch (index) {
      case 0: return read_bool(v, line.closed);
      case 1: return read_enum(v, kGeoLineStyleNames, false, line.geo_line_style);
      case 2: return read_number(v, line.geo_line_style_interval);
      case 3: return read_optional_colour(v, line.geo_structure_sumbol_colour);
      case 4: return read_optional_bool(v, line.geo_structure_first_side);
      case 5: {
        if (v.kind == Kind::Null) {
          line.lateral_movement.reset();
          return true;
        }
        LateralMovement movement{};
        if (!read_enum(v, kLateralMovementNames, false, movement)) return false;
        line.lateral_movement = movement;
        return true;
      }
    }
    return false;
  };
  if (!read_record(value, kLineKeys, kLineRequired, read_own, line.base)) return std::nullopt;
  return line;
}

constexpr std::array<std::string_view, 6> kPolygonKeys = {
    "pattern_display", "$transparency",        "background_colour",
    "pattern",         "use polygon out line", "polygon line colour"};
constexpr unsigned kPolygonRequired = 0b111011;

std::optional<LineStyleJsonPolygon> read_polygon(const JsonValue& value) {
  LineStyleJsonPolygon polygon;
  const auto read_own = [&](int index, const JsonValue& v) {
    switch (index) {
      case 0: return read_enum(v, kPatternDisplayNames, false, polygon.pattern_display);
      case 1: return read_number(v, polygon.transparency);
      case 2: return read_optional_colour(v, polygon.background_colour);
      case 3: return read_enum(v, kFillPatternNames, false, polygon.pattern);
      case 4: return read_bool(v, polygon.use_polygon_out_line);
      case 5: return read_colour(v, polygon.polygon_line_colour);
    }
    return false;
  };
  if (!read_record(value, kPolygonKeys, kPolygonRequired, read_own, polygon.base))
    return std::nullopt;
  return polygon;
}

}  // namespace

Color bytes_to_unit_floats(std::array<std::uint8_t, 4> argb) {
  const auto unit = [](std::uint8_t b) { return static_cast<float>(b) / 255.0f; };
  return Color{unit(argb[0]), unit(argb[1]), unit(argb[2]), unit(argb[3])};
}

Parsed<Color> parse_qt_color(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty() || t.front() != '#') return {std::nullopt, std::string(kNoHash)};
  if (t.size() != 7 && t.size() != 9) return {std::nullopt, std::string(kBadLength)};
  std::array<std::uint8_t, 4> argb{255, 0, 0, 0};
  const std::size_t first = t.size() == 7 ? 1 : 0;  // component index of the first pair
  for (std::size_t component = first, at = 1; component < 4; ++component, at += 2) {
    const auto byte = hex_pair(t[at], t[at + 1]);
    if (!byte) return {std::nullopt, std::string(kBadHex)};
    argb[component] = *byte;
  }
  return {bytes_to_unit_floats(argb), {}};
}

Parsed<LineStyleJson> parse_line_style_json(std::string_view text) {
  std::string error;
  const std::optional<JsonValue> value = read_json(text, error);
  if (!value) return {std::nullopt, std::move(error)};
  if (auto line = read_line(*value)) return {LineStyleJson{std::move(*line)}, {}};
  if (auto polygon = read_polygon(*value)) return {LineStyleJson{std::move(*polygon)}, {}};
  return {std::nullopt, std::string(kNoStyleVariant)};
}

}  // namespace orvex_writers::writer_helper
