/*
 * Checks the Qt colour text parser, the shape-style JSON reader and the preferred-colour picker
 * with case tables. Each table row pairs an input with the value or error the function must
 * return, and a loop checks every row, printing the input on failure. parse_qt_color and
 * parse_line_style_json return a value together with an error text, and the JSON cases tell
 * kNoStyleVariant (valid JSON that fits neither style record) apart from the reader's own errors.
 * pick_preferred_color walks a list of colour sources in order over a property list and falls back
 * to kDefaultColor.
 */
#include <gtest/gtest.h>

#include "orvex_writers/material_colour.hpp"
#include "orvex_writers/shape_style.hpp"

namespace {

using namespace orvex_writers::writer_helper;
using orvex_geometry::Color;
using orvex_geometry::PropertyKey;

// Expected errors are compared as whole strings, so a change of wording in the parser breaks these
// rows. kBadHex also carries the integer parser's message after the colon.
constexpr const char* kNoHash = "Qt-formatted colors should start with a # symbol";
constexpr const char* kBadLength = "Qt-formatted colors should be 7 or 9 characters long";
constexpr const char* kBadHex =
    "Qt-formatted colors should have valid hex codes: invalid digit found in string";

// Builds a Color from 0–255 components in alpha, red, green, blue order, dividing each by 255;
// argb(128, 255, 128, 0) gives alpha and green 128 / 255 ≈ 0.502 with red 1.
Color argb(int a, int r, int g, int b) {
  const auto unit = [](int v) { return static_cast<float>(v) / 255.0f; };
  return Color{unit(a), unit(r), unit(g), unit(b)};
}

// The table shows the order of checks. Surrounding white space is trimmed first, including the
// no-break and ideographic spaces. Then the leading "#" is checked, then the byte length (7 or 9),
// and only then the hex pairs. "#ff 8000" is 8 bytes, so it fails on length, while "#ff 800" is 7
// bytes and fails on hex.
TEST(ParseQtColor, Table) {
  struct Case {
    std::string text;
    std::optional<Color> colour;
    std::string error;
  };
  // In the 9-character form the first pair is alpha: "#80ff8000" gives alpha 128. A "+" before a
  // single hex digit reads as that digit ("+f" is 15), but "++" fails. "#1é234" is 7 bytes with
  // "é" split across two pairs, so it fails on hex rather than length.
  const Case cases[] = {
      {"#ff8000", argb(255, 255, 128, 0), ""},
      {"#80FF8000", argb(128, 255, 128, 0), ""},
      {"#80ff8000", argb(128, 255, 128, 0), ""},
      {" \t#00ff00\n", argb(255, 0, 255, 0), ""},
      {"\xC2\xA0#00ff00\xE3\x80\x80", argb(255, 0, 255, 0), ""},  // no-break and ideographic space
      {"#+f+f+f", argb(255, 15, 15, 15), ""},
      {"ff8000", std::nullopt, kNoHash},
      {"", std::nullopt, kNoHash},
      {"   ", std::nullopt, kNoHash},
      {"#fff", std::nullopt, kBadLength},
      {"#ff80001", std::nullopt, kBadLength},
      {"#ff 8000", std::nullopt, kBadLength},
      {"#ff80zz", std::nullopt, kBadHex},
      {"#-f8000", std::nullopt, kBadHex},
      {"#ff 800", std::nullopt, kBadHex},
      {"#++0000", std::nullopt, kBadHex},
      {"#1\xC3\xA9" "234", std::nullopt, kBadHex},          // a pair boundary inside é
      {"#\xC3\xA9\xC3\xA9\xC3\xA9", std::nullopt, kBadHex},
  };
  // Both fields are compared on every row, so a successful parse must also leave error empty, and
  // a failed one must leave value empty.
  for (const auto& c : cases) {
    const auto parsed = parse_qt_color(c.text);
    EXPECT_EQ(parsed.value, c.colour) << c.text;
    EXPECT_EQ(parsed.error, c.error) << c.text;
  }
  // 204 / 255 is the single-precision value nearest to 0.8.
  EXPECT_EQ(parse_qt_color("#cccccc").value, orvex_geometry::kDefaultColor);
  // The bytes are taken in alpha, red, green, blue order: the second byte, 255, becomes red 1.0f,
  // the same way argb maps it.
  EXPECT_EQ(bytes_to_unit_floats({0, 255, 204, 1}).red, 1.0f);
}

// The line example: every required line member, colour #ff0000.
const std::string kLine =
    R"("colour": "#ff0000", "line_width": 1, "point_size": 2, "line_style": "Solid", )"
    R"("geo_line_style": "", "geo_line_style_interval": 0)";
// Every member the polygon record needs. It shares the line members up to line_style, but has no
// geo_line_style members, so it can only be read as a polygon.
const std::string kPolygon =
    R"("colour": "#80ff0000", "line_width": 1, "point_size": 2, "line_style": "Wavy", )"
    R"("pattern_display": "PatternColourSolid", "$transparency": 0.5, "pattern": "Coal", )"
    R"("use polygon out line": true, "polygon line colour": "#000000")";
// Only the polygon's own members. Appended to kLine, the object fits both records, and the table
// expects the line record to be chosen.
const std::string kPolygonOwn =
    R"("pattern_display": "PatternColourSolid", "$transparency": 0.5, "pattern": "Coal", )"
    R"("use polygon out line": true, "polygon line colour": "#000000")";

// Wraps member text in braces and adds extra after a comma only when it is non-empty:
// object("\"a\": 1", "\"b\": 2") gives {"a": 1, "b": 2}.
std::string object(const std::string& members, const std::string& extra = "") {
  return "{" + members + (extra.empty() ? "" : ", " + extra) + "}";
}

// count opening brackets followed by count closing ones: nested_arrays(3) is "[[[]]]", three
// levels deep.
std::string nested_arrays(int count) {
  return std::string(static_cast<std::size_t>(count), '[') +
         std::string(static_cast<std::size_t>(count), ']');
}

// Line and Polygon expect a parsed record of that kind. NoVariant expects valid JSON that fits no
// record, with error equal to kNoStyleVariant. ReaderError expects JSON the reader itself refuses,
// with some other message.
enum class Expect { Line, Polygon, NoVariant, ReaderError };

TEST(ParseLineStyleJson, Table) {
  struct Case {
    std::string text;
    Expect expect;
  };
  // The u32 members refuse 1.0, -1, 1e0 and 4294967296 (2^32) but take 4294967295, while
  // geo_line_style_interval takes -2. Counting depth, the outer object plus 126 arrays makes 127
  // levels, which is read; 127 arrays make 128, which is refused.
  const Case cases[] = {
      {object(kLine), Expect::Line},
      {object(kLine, kPolygonOwn), Expect::Line},
      {object(kPolygon), Expect::Polygon},
      // u32 members: no fraction, no sign, all required.
      {R"({"colour": "#ff0000", "line_width": 1.0, "point_size": 2, "line_style": "Solid", )"
       R"("geo_line_style": "", "geo_line_style_interval": 0})", Expect::NoVariant},
      {R"({"colour": "#ff0000", "line_width": -1, "point_size": 2, "line_style": "Solid", )"
       R"("geo_line_style": "", "geo_line_style_interval": 0})", Expect::NoVariant},
      {R"({"colour": "#ff0000", "line_width": 1e0, "point_size": 2, "line_style": "Solid", )"
       R"("geo_line_style": "", "geo_line_style_interval": 0})", Expect::NoVariant},
      {R"({"colour": "#ff0000", "line_width": 4294967296, "point_size": 2, "line_style": "Solid", )"
       R"("geo_line_style": "", "geo_line_style_interval": 0})", Expect::NoVariant},
      {R"({"colour": "#ff0000", "line_width": 4294967295, "point_size": 0, "line_style": "Solid", )"
       R"("geo_line_style": "", "geo_line_style_interval": -2})", Expect::Line},
      {R"({"colour": "#ff0000", "line_width": 1, "line_style": "Solid", )"
       R"("geo_line_style": "", "geo_line_style_interval": 0})", Expect::NoVariant},
      // Enumeration names are exact; the one-member object form.
      {object(kLine, R"("lateral movement": "Right")"), Expect::Line},
      {object(kLine, R"("lateral movement": "right")"), Expect::NoVariant},
      {object(kLine, R"("lateral movement": null)"), Expect::Line},
      {object(kLine, R"("lateral movement": 1)"), Expect::NoVariant},
      {object(kLine, R"("closed": true, "geo_structure_first_side": null)"), Expect::Line},
      {object(kLine, R"("closed": null)"), Expect::NoVariant},
      {object(kLine, R"("closed": 1)"), Expect::NoVariant},
      {object(kLine, R"("geo_structure_sumbol_colour": "#abcde")"), Expect::NoVariant},
      {object(kLine, R"("geo_structure_sumbol_colour": null)"), Expect::Line},
      {R"({"colour": "#80ff0000", "line_width": 1, "point_size": 2, "line_style": "Wavy", )"
       R"("pattern_display": "PatternColourSolid", "$transparency": 0.5, "pattern": "Coal", )"
       R"("use polygon out line": true, "polygon line colour": null})", Expect::NoVariant},
      {R"({"colour": "#80ff0000", "line_width": 1, "point_size": 2, "line_style": "Wavy", )"
       R"("pattern_display": "PatternColourSolid", "$transparency": 0.5, "pattern": {"Coal": null}, )"
       R"("use polygon out line": true, "polygon line colour": "#000000"})", Expect::Polygon},
      {R"({"colour": "#80ff0000", "line_width": 1, "point_size": 2, "line_style": "Wavy", )"
       R"("pattern_display": "PatternColourSolid", "$transparency": 0.5, "pattern": {"Coal": {}}, )"
       R"("use polygon out line": true, "polygon line colour": "#000000"})", Expect::NoVariant},
      // Duplicates fail, also with equal values.
      {object(kLine, R"("colour": "#ff0000")"), Expect::NoVariant},
      {object(kLine, R"("geo_line_style": "")"), Expect::NoVariant},
      // Unknown members are ignored, whatever their value.
      {object(kLine, R"("extra": [1, {"a": null}], "extra": 2)"), Expect::Line},
      // Only the outer object's members count: nested keys are never read as members.
      {object(kLine, R"("extra": {"colour": "#00ff00", "line_width": 1.5})"), Expect::Line},
      {"[" + object(kLine) + "]", Expect::NoVariant},
      {object(R"("outer": {)" + kLine + "}"), Expect::NoVariant},
      // Not objects, or empty.
      {"[]", Expect::NoVariant},
      {R"("text")", Expect::NoVariant},
      {"12", Expect::NoVariant},
      {"{}", Expect::NoVariant},
      // Only JSON white space may follow the value.
      {object(kLine) + "\n  \t", Expect::Line},
      {object(kLine) + " x", Expect::ReaderError},
      {object(kLine) + " {}", Expect::ReaderError},
      {object(kLine) + "\f", Expect::ReaderError},
      {"", Expect::ReaderError},
      {"{\"colour\": \"#ff0000\",}", Expect::ReaderError},
      {"{\"a\": \"\xFF\"}", Expect::ReaderError},  // not UTF-8
      {"\xEF\xBB\xBF" + object(kLine), Expect::ReaderError},  // a byte order mark is no white space
      // 127 levels with the outer object are read; 128 are refused.
      {object(kLine, "\"deep\": " + nested_arrays(126)), Expect::Line},
      {object(kLine, "\"deep\": " + nested_arrays(127)), Expect::ReaderError},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_line_style_json(c.text);
    switch (c.expect) {
      case Expect::Line:
      case Expect::Polygon:
        ASSERT_TRUE(parsed) << c.text << "\n" << parsed.error;
        // A Polygon row passes only when is_line() is false on the parsed record.
        EXPECT_EQ(parsed.value->is_line(), c.expect == Expect::Line) << c.text;
        break;
      case Expect::NoVariant:
        EXPECT_EQ(parsed.error, kNoStyleVariant) << c.text;
        break;
      case Expect::ReaderError:
        EXPECT_FALSE(parsed) << c.text;
        EXPECT_FALSE(parsed.error.empty()) << c.text;
        EXPECT_NE(parsed.error, kNoStyleVariant) << c.text;
        break;
    }
  }
  // The depth error has a fixed text naming the limit of 127.
  EXPECT_EQ(parse_line_style_json(object(kLine, "\"deep\": " + nested_arrays(127))).error,
            "recursion limit exceeded: more than 127 nested arrays and objects");
  // The reader's own message, with its position, without the library's tag.
  const std::string trailing = parse_line_style_json(object(kLine) + " x").error;
  // rfind with position 0 only matches at the start, so this checks that the message begins with
  // the reader's position text and has no tag in front of it.
  EXPECT_EQ(trailing.rfind("parse error at line 1, column 132:", 0), 0u) << trailing;
}

// line_style takes a bare name string or an object with exactly one member whose value is null or
// an empty object. Spaced names such as "Dash Dot Dot" map to their enumerators.
TEST(ParseLineStyleJson, LineStyleLineDashForms) {
  const std::pair<std::string, std::optional<LineDashStyle>> cases[] = {
      {R"({"Dashed": null})", LineDashStyle::Dashed},
      {R"({"Dashed": {}})", LineDashStyle::Dashed},
      {R"("Dash Dot Dot")", LineDashStyle::DashDotDot},
      {R"({"Dashed": 1})", std::nullopt},
      {R"({"Dashed": []})", std::nullopt},
      {R"({"Dashed": null, "Wavy": null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"Dashed": {"x": null}})", std::nullopt},
      {"0", std::nullopt},
  };
  // Each form is placed as the line_style value of an otherwise valid line object, so any failure
  // comes from that member alone.
  for (const auto& [line_style, expected] : cases) {
    const std::string text =
        R"({"colour": "#ff0000", "line_width": 1, "point_size": 2, "line_style": )" + line_style +
        R"(, "geo_line_style": "", "geo_line_style_interval": 0})";
    const auto parsed = parse_line_style_json(text);
    // A form that must be refused has to leave the whole parse without a value.
    ASSERT_EQ(parsed.value.has_value(), expected.has_value()) << line_style;
    if (expected) {
      EXPECT_EQ(parsed.value->base().line_style, *expected) << line_style;
    }
  }
}

// The nested "colour" inside "extra" must not replace the outer #ff0000. Optional line members
// left out read as false or empty, and the empty geo_line_style text maps to GeoLineStyle::Empty.
TEST(ParseLineStyleJson, RecordsHoldTheirMembers) {
  const auto line =
      parse_line_style_json(object(kLine, R"("extra": {"colour": "#00ff00"})"));
  ASSERT_TRUE(line);
  const auto& l = std::get<LineStyleJsonLine>(line.value->style);
  EXPECT_EQ(l.base.colour, argb(255, 255, 0, 0));
  EXPECT_EQ(l.base.line_width, 1u);
  EXPECT_EQ(l.base.point_size, 2u);
  EXPECT_EQ(l.base.line_style, LineDashStyle::Solid);
  EXPECT_FALSE(l.closed);
  EXPECT_EQ(l.geo_line_style, GeoLineStyle::Empty);
  EXPECT_FALSE(l.geo_structure_sumbol_colour);
  EXPECT_FALSE(l.geo_structure_first_side);
  EXPECT_FALSE(l.lateral_movement);

  // background_colour is an optional polygon member, read here as argb(255, 1, 2, 3).
  const auto polygon = parse_line_style_json(object(kPolygon, R"("background_colour": "#010203")"));
  ASSERT_TRUE(polygon);
  const auto& p = std::get<LineStyleJsonPolygon>(polygon.value->style);
  // The polygon colour "#80ff0000" carries alpha 0x80, which is 128.
  EXPECT_EQ(p.base.colour, argb(128, 255, 0, 0));
  EXPECT_EQ(p.base.line_style, LineDashStyle::Wavy);
  EXPECT_EQ(p.pattern_display, PatternDisplay::PatternColourSolid);
  EXPECT_EQ(p.transparency, 0.5);
  EXPECT_EQ(p.pattern, FillPattern::Coal);
  EXPECT_TRUE(p.use_polygon_out_line);
  EXPECT_EQ(p.polygon_line_colour, argb(255, 0, 0, 0));
  EXPECT_EQ(p.background_colour, argb(255, 1, 2, 3));
}

// The cases show kPreferredColors checking the shape style first, then Coc, then Color. A source
// is passed over when its text is not JSON, its style has no colour, or its value has the wrong
// type. Only the first entry of each key is looked at, so a text under Color hides a later Color
// value and the result falls back to kDefaultColor. An alpha of 0 is a real colour, not a missing
// one.
TEST(PickPreferredColor, SourcesInOrder) {
  const Color coc{1, 0.1f, 0.2f, 0.3f};
  const Color feature{0.5f, 0.4f, 0.5f, 0.6f};
  const std::string style =
      R"({"colour": "#FF8000", "line_width": 1, "point_size": 2, "line_style": "Solid", )"
      R"("geo_line_style": "", "geo_line_style_interval": 0})";
  using orvex_geometry::PropertyList;
  struct Case {
    const char* what;
    PropertyList properties;
    Color expected;
  };
  const Case cases[] = {
      {"no properties", {}, orvex_geometry::kDefaultColor},
      {"coc before feature",
       {{PropertyKey::Color{}, feature}, {PropertyKey::Coc{}, coc}}, coc},
      {"style before both",
       {{PropertyKey::Color{}, feature}, {PropertyKey::Coc{}, coc},
        {PropertyKey::ShapeStyle{}, style}},
       argb(255, 255, 128, 0)},
      {"unreadable style passed over",
       {{PropertyKey::ShapeStyle{}, std::string("{not json")}, {PropertyKey::Color{}, feature}},
       feature},
      {"style without colour passed over",
       {{PropertyKey::ShapeStyle{}, std::string(R"({"line_width": 1})")}, {PropertyKey::Coc{}, coc}},
       coc},
      {"style holding a colour value passed over",
       {{PropertyKey::ShapeStyle{}, coc}}, orvex_geometry::kDefaultColor},
      {"coc holding a text passed over",
       {{PropertyKey::Coc{}, std::string("#000000")}, {PropertyKey::Color{}, feature}}, feature},
      {"only the first entry of a key is seen",
       {{PropertyKey::Color{}, std::string("red")}, {PropertyKey::Color{}, feature}},
       orvex_geometry::kDefaultColor},
      {"alpha 0 kept", {{PropertyKey::Color{}, Color{0, 1, 1, 1}}}, Color{0, 1, 1, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pick_preferred_color(kPreferredColors, c.properties), c.expected) << c.what;

  // A shorter list only looks at its own sources.
  const PreferredColor feature_only[] = {PreferredColor::Feature};
  // Case 2 holds all three sources. A list that names only Feature ignores the style and the Coc
  // entry and returns the feature colour.
  EXPECT_EQ(pick_preferred_color(feature_only, cases[2].properties), feature);
}

}  // namespace
