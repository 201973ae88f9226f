#include "orvex_writers/shape_style.hpp"

#include <nlohmann/json.hpp>

#include "platform/text.hpp"

namespace orvex_writers::writer_helper {

using orvex_geometry::Color;

namespace {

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

// Arrays and objects nest at most this many levels minus one: opening the
// level that would spend the last unit fails the read.
constexpr std::size_t kJsonDepthBudget = 128;

// What the records need to know of a member's value: a scalar as it is; an
// object by its member count and its first member; an array not at all.
struct MemberValue {
  enum class Kind : std::uint8_t { Null, Bool, Negative, Unsigned, Float, String, Array, Object };
  // The value of an object's first member, as far as enumeration names care.
  enum class First : std::uint8_t { Null, EmptyObject, Other };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t negative = 0;       // an integer written with a minus sign
  std::uint64_t non_negative = 0;  // an integer written without one
  double floating = 0;             // a number with fraction or exponent, or too large
  std::string text;                // a string, or an object's first key
  std::size_t members = 0;
  First first = First::Other;
};

using Kind = MemberValue::Kind;

bool read_bool(const MemberValue& v, bool& out) {
  if (v.kind != Kind::Bool) return false;
  out = v.boolean;
  return true;
}

bool read_optional_bool(const MemberValue& v, std::optional<bool>& out) {
  if (v.kind == Kind::Null) {
    out.reset();
    return true;
  }
  bool value = false;
  if (!read_bool(v, value)) return false;
  out = value;
  return true;
}

bool read_number(const MemberValue& v, double& out) {
  switch (v.kind) {
    case Kind::Negative: out = static_cast<double>(v.negative); return true;
    case Kind::Unsigned: out = static_cast<double>(v.non_negative); return true;
    case Kind::Float: out = v.floating; return true;
    default: return false;
  }
}

// Only an integer written without sign, fraction or exponent, up to 2^32 - 1.
bool read_u32(const MemberValue& v, std::uint32_t& out) {
  if (v.kind != Kind::Unsigned || v.non_negative > UINT32_MAX) return false;
  out = static_cast<std::uint32_t>(v.non_negative);
  return true;
}

bool read_colour(const MemberValue& v, Color& out) {
  if (v.kind != Kind::String) return false;
  auto parsed = parse_qt_color(v.text);
  if (!parsed) return false;
  out = *parsed.value;
  return true;
}

bool read_optional_colour(const MemberValue& v, std::optional<Color>& out) {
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
bool read_enum(const MemberValue& v, const std::array<std::string_view, N>& names,
               bool empty_object_too, E& out) {
  if (v.kind == Kind::Object) {
    const bool accepted = v.members == 1 &&
                          (v.first == MemberValue::First::Null ||
                           (empty_object_too && v.first == MemberValue::First::EmptyObject));
    if (!accepted) return false;
  } else if (v.kind != Kind::String) {
    return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == v.text) {
      out = static_cast<E>(i);
      return true;
    }
  }
  return false;
}

// The keys of one part of a record, in table order, and which must occur.
template <std::size_t N>
struct PartKeys {
  std::array<std::string_view, N> keys;
  unsigned required;
};

constexpr PartKeys<4> kBaseKeys = {{"colour", "line_width", "point_size", "line_style"}, 0b1111};
constexpr PartKeys<6> kLineKeys = {{"closed", "geo_line_style", "geo_line_style_interval",
                                    "geo_structure_sumbol_colour", "geo_structure_first_side",
                                    "lateral movement"},
                                   0b000110};
constexpr PartKeys<6> kPolygonKeys = {{"pattern_display", "$transparency", "background_colour",
                                       "pattern", "use polygon out line", "polygon line colour"},
                                      0b111011};

// One part being read: the keys seen so far, and whether a value or a
// repeated key failed it.
struct PartState {
  unsigned seen = 0;
  bool failed = false;

  template <std::size_t N>
  bool complete(const PartKeys<N>& part) const {
    return !failed && (seen & part.required) == part.required;
  }
};

// Offers a member to a part: when its key is one of the part's, the value is
// read by read_member(index, value); a repeated key or a bad value fails the part.
template <std::size_t N, class ReadMember>
void offer(const PartKeys<N>& part, PartState& state, std::string_view key,
           const MemberValue& value, ReadMember&& read_member) {
  for (std::size_t i = 0; i < N; ++i) {
    if (part.keys[i] != key) continue;
    const unsigned bit = 1u << i;
    if ((state.seen & bit) != 0 || !read_member(i, value)) state.failed = true;
    state.seen |= bit;
    return;
  }
}

bool read_base_member(std::size_t index, const MemberValue& v, LineStyleJsonBase& base) {
  switch (index) {
    case 0: return read_colour(v, base.colour);
    case 1: return read_u32(v, base.line_width);
    case 2: return read_u32(v, base.point_size);
    case 3: return read_enum(v, kLineDashStyleNames, /*empty_object_too=*/true, base.line_style);
  }
  return false;
}

bool read_line_member(std::size_t index, const MemberValue& v, LineStyleJsonLine& line) {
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
}

bool read_polygon_member(std::size_t index, const MemberValue& v, LineStyleJsonPolygon& polygon) {
  switch (index) {
    case 0: return read_enum(v, kPatternDisplayNames, false, polygon.pattern_display);
    case 1: return read_number(v, polygon.transparency);
    case 2: return read_optional_colour(v, polygon.background_colour);
    case 3: return read_enum(v, kFillPatternNames, false, polygon.pattern);
    case 4: return read_bool(v, polygon.use_polygon_out_line);
    case 5: return read_colour(v, polygon.polygon_line_colour);
  }
  return false;
}

// Reads both records in one pass over the SAX events of the text. Members
// of the outer object arrive in text order, duplicates included; each is
// offered to the line part, the polygon part and the shared part, whose key
// sets are disjoint, so trying the line record first and the polygon record
// second gives the same result as reading them one after the other. Deeper
// levels are only counted, except the first member of an object that a
// member has as its value (the one-member form of an enumeration name).
class StyleReader {
 public:
  using json = nlohmann::json;

  bool null() { return scalar(Kind::Null); }
  bool boolean(bool value) {
    value_.boolean = value;
    return scalar(Kind::Bool);
  }
  bool number_integer(json::number_integer_t value) {
    value_.negative = value;
    return scalar(Kind::Negative);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    value_.non_negative = value;
    return scalar(Kind::Unsigned);
  }
  bool number_float(json::number_float_t value, const json::string_t&) {
    value_.floating = value;
    return scalar(Kind::Float);
  }
  bool string(json::string_t& value) {
    if (depth_ == 1) value_.text = std::move(value);
    return scalar(Kind::String);
  }
  bool binary(json::binary_t&) { return false; }  // JSON text has no binary values

  bool start_object(std::size_t) { return open(Kind::Object); }
  bool start_array(std::size_t) { return open(Kind::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& key) {
    if (depth_ == 1) {
      key_ = std::move(key);
      value_ = MemberValue{};
    } else if (depth_ == 2 && value_.kind == Kind::Object) {
      if (++value_.members == 1) {
        value_.text = std::move(key);
        first_pending_ = true;
      }
    } else if (depth_ == 3 && value_.kind == Kind::Object && value_.members == 1 &&
               value_.first == MemberValue::First::EmptyObject) {
      value_.first = MemberValue::First::Other;  // the first member's object is not empty
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = error.what();
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    if (!error_.empty() && error_.front() == '[') {
      const auto end = error_.find("] ");
      if (end != std::string::npos) error_.erase(0, end + 2);
    }
    return false;
  }

  const std::string& error() const { return error_; }

  std::optional<LineStyleJson> result() {
    if (!root_is_object_) return std::nullopt;
    if (base_.complete(kBaseKeys) && line_.complete(kLineKeys)) {
      line_record_.base = base_record_;
      return LineStyleJson{std::move(line_record_)};
    }
    if (base_.complete(kBaseKeys) && polygon_.complete(kPolygonKeys)) {
      polygon_record_.base = base_record_;
      return LineStyleJson{std::move(polygon_record_)};
    }
    return std::nullopt;
  }

 private:
  bool scalar(Kind kind) {
    if (depth_ == 1) {
      value_.kind = kind;
      take_member();
    } else if (depth_ == 2 && first_pending_) {
      value_.first = kind == Kind::Null ? MemberValue::First::Null : MemberValue::First::Other;
      first_pending_ = false;
    }
    return true;
  }

  bool open(Kind kind) {
    // Opening level depth_ + 1 spends one unit of the budget; the level that
    // would leave none is refused.
    if (depth_ + 1 >= kJsonDepthBudget) {
      error_ = "recursion limit exceeded: more than " + std::to_string(kJsonDepthBudget - 1) +
               " nested arrays and objects";
      return false;
    }
    if (depth_ == 0) {
      root_is_object_ = kind == Kind::Object;
    } else if (depth_ == 1) {
      value_.kind = kind;
    } else if (depth_ == 2 && first_pending_) {
      value_.first =
          kind == Kind::Object ? MemberValue::First::EmptyObject : MemberValue::First::Other;
      first_pending_ = false;
    }
    ++depth_;
    return true;
  }

  bool close() {
    if (--depth_ == 1) take_member();
    return true;
  }

  // The member of the outer object whose value is complete.
  void take_member() {
    if (!root_is_object_) return;
    first_pending_ = false;
    offer(kBaseKeys, base_, key_, value_, [&](std::size_t i, const MemberValue& v) {
      return read_base_member(i, v, base_record_);
    });
    offer(kLineKeys, line_, key_, value_, [&](std::size_t i, const MemberValue& v) {
      return read_line_member(i, v, line_record_);
    });
    offer(kPolygonKeys, polygon_, key_, value_, [&](std::size_t i, const MemberValue& v) {
      return read_polygon_member(i, v, polygon_record_);
    });
  }

  std::size_t depth_ = 0;  // arrays and objects open
  bool root_is_object_ = false;
  std::string key_;        // the current member of the outer object
  MemberValue value_;      // and its value
  bool first_pending_ = false;  // the value of a member's first member is next
  PartState base_, line_, polygon_;
  LineStyleJsonBase base_record_;
  LineStyleJsonLine line_record_;
  LineStyleJsonPolygon polygon_record_;
  std::string error_;
};

}  // namespace

Color bytes_to_unit_floats(std::array<std::uint8_t, 4> argb) {
  const auto unit = [](std::uint8_t b) { return static_cast<float>(b) / 255.0f; };
  return Color{unit(argb[0]), unit(argb[1]), unit(argb[2]), unit(argb[3])};
}

Parsed<Color> parse_qt_color(std::string_view text) {
  const std::string_view t = platform::trim_unicode_white_space(text);
  if (t.empty() || t.front() != '#') return {std::nullopt, std::string(kQtColorNoHash)};
  if (t.size() != 7 && t.size() != 9) return {std::nullopt, std::string(kQtColorBadLength)};
  std::array<std::uint8_t, 4> argb{255, 0, 0, 0};
  const std::size_t first = t.size() == 7 ? 1 : 0;  // component index of the first pair
  for (std::size_t component = first, at = 1; component < 4; ++component, at += 2) {
    const auto byte = platform::parse_hex_byte(t[at], t[at + 1]);
    if (!byte) {
      std::string message(kQtColorBadHex);
      message += platform::integer_error_text(platform::IntegerError::InvalidDigit);
      return {std::nullopt, std::move(message)};
    }
    argb[component] = *byte;
  }
  return {bytes_to_unit_floats(argb), {}};
}

Parsed<LineStyleJson> parse_line_style_json(std::string_view text) {
  // nlohmann-json skips a leading UTF-8 byte order mark; only the four JSON
  // white-space characters may come before the value.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return {std::nullopt,
            "parse error at line 1, column 1: syntax error while parsing value - a byte order "
            "mark is not JSON white space"};
  }
  StyleReader reader;
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                            nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return {std::nullopt, reader.error().empty() ? "invalid JSON text" : reader.error()};
  if (auto style = reader.result()) return {std::move(*style), {}};
  return {std::nullopt, std::string(kNoStyleVariant)};
}

}  // namespace orvex_writers::writer_helper
