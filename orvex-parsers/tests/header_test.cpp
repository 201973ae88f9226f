/*
 * Tests the header layer of the GOCAD reader. It covers colour texts parsed into Color values
 * whose first component is alpha, the choice of colour key by object type, the header properties
 * left after the name and colour keys, REGION entries, region colour sets, the HeaderTexts store
 * and the region fields of GocadGeomInfo. Header items come from parse_gocad_body, and failures
 * are caught as platform::ErrorReport so their exact messages can be compared. Several cases feed
 * texts a file can hold at will: random strings, non-UTF-8 bytes, texts of many lengths and region
 * names whose library hashes collide.
 */
#include "orvex_parsers/gocad/header.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvex_parsers/gocad/region_colors.hpp"
#include "platform/error_report.hpp"
#include "platform_testing/colliding_names.hpp"

namespace orvex_parsers {
namespace {

using orvex_geometry::Color;
using L = GocadLine;

// Header items of a text that holds only header lines.
std::vector<GocadLine> items_of(std::string_view text) {
  std::vector<GocadLine> items;
  // The body is parsed with the flag set to true, as for a text of header lines only; a text the
  // parser does not match fails the test.
  BodyBatch b = parse_gocad_body(text, 0, true, items);
  EXPECT_TRUE(b.outcome.matched());
  return items;
}

// Runs f and returns the message of the ErrorReport it throws, or "no error" if it returns
// normally; other exception types pass through.
std::string error_of(auto&& f) {
  try {
    f();
  } catch (const platform::ErrorReport& e) {
    return e.message();
  }
  return "no error";
}

TEST(ParseColor, NumbersHexAndNames) {
  struct Case {
    const char* text;
    Color color;
  };
  // The hex pair 80 is 128 of 255.
  const float third = static_cast<float>(128.0 / 255.0);
  // A Color's first component is alpha. Three numbers give alpha 1, a fourth number becomes alpha,
  // and a trailing word after three numbers is ignored. Eight hex digits still give alpha 1. "#F
  // 0000" reads its red as 15. Names ignore case and accept a space or underscore between words,
  // and a trailing space.
  const Case cases[] = {
      {"1 0 0", {1, 1, 0, 0}},
      {"1 0 0 0.5", {0.5f, 1, 0, 0}},
      {"0.647209 0.877096 0.394199 1", {1, 0.647209f, 0.877096f, 0.394199f}},
      {"1 0 0 trailing", {1, 1, 0, 0}},
      {"#FF8000", {1, 1, third, 0}},
      {"#ff8000", {1, 1, third, 0}},
      {"#ff0000aa", {1, 1, 0, 0}},
      {"#F 0000", {1, static_cast<float>(15.0 / 255.0), 0, 0}},
      {"#228b22", {1, static_cast<float>(34.0 / 255), static_cast<float>(139.0 / 255),
                   static_cast<float>(34.0 / 255)}},
      {"red", {1, 1, 0, 0}},
      {"Navy", {1, 0, 0, third}},
      {"green yellow", {1, static_cast<float>(173.0 / 255), 1, static_cast<float>(47.0 / 255)}},
      {"GREEN_YELLOW", {1, static_cast<float>(173.0 / 255), 1, static_cast<float>(47.0 / 255)}},
      {"gold", {1, 1, static_cast<float>(215.0 / 255), 0}},
      {"white ", {1, 1, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_color(c.text), c.color) << c.text;
}

TEST(ParseColor, Failures) {
  // Four hex digits are too few, and G is not a hex digit. An unknown name and a non-number among
  // numbers both give CharacterRequired. The byte 0xF6 is not UTF-8 and shows as the replacement
  // character EF BF BD. One or two numbers give NeedMore(1), and "1e" is not a number.
  EXPECT_EQ(error_of([] { parse_color("#ff00"); }),
            "parse_color failed with ShortHexColor (input: )");
  EXPECT_EQ(error_of([] { parse_color("#GG0000"); }),
            "parse_color failed with BadHexField (input: GG)");
  EXPECT_EQ(error_of([] { parse_color("reddish"); }),
            "parse_color failed with CharacterRequired (input: reddish)");
  EXPECT_EQ(error_of([] { parse_color("1 x 0"); }),
            "parse_color failed with CharacterRequired (input: 1 x 0)");
  EXPECT_EQ(error_of([] { parse_color("bl\xF6"); }),
            "parse_color failed with CharacterRequired (input: bl\xEF\xBF\xBD)");
  EXPECT_EQ(error_of([] { parse_color("0.5"); }), "parse_color failed: NeedMore(1)");
  EXPECT_EQ(error_of([] { parse_color("1 0"); }), "parse_color failed: NeedMore(1)");
  EXPECT_EQ(error_of([] { parse_color("1e 0 0"); }), "parse_color failed: Fatal(NotANumber)");
}

TEST(ParseColor, RandomTextsGiveAColourOrAReport) {
  // The alphabet mixes hex digits, other letters, signs, spaces, exponent letters and non-ASCII
  // bytes; sizeof − 1 leaves out the closing NUL.
  static constexpr char kAlphabet[] = "#0123456789abcdefABCDEFgGx .+-eE\t\xC3\xA9\xF6";
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // A fixed seed and a linear congruential step make every run draw the same 20000 texts.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top 5 bits (0..31) taken mod 12 give lengths of 0 to 11.
    const std::size_t len = (state >> 59) % 12;
    for (std::size_t i = 0; i < len; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      text += kAlphabet[(state >> 33) % (sizeof kAlphabet - 1)];
    }
    try {
      (void)parse_color(text);
    } catch (const platform::ErrorReport& e) {
      // Any report must come from parse_color; any other exception type fails the test.
      EXPECT_TRUE(std::string_view(e.message()).starts_with("parse_color failed")) << text;
    }
  }
}

TEST(ParseColor, EveryNameOfTheRealFilesIsKnown) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(ORVEX_TEST_DATA_DIR) / "real" / "scec-cfm";
  int colours = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".ts") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::vector<GocadLine> items;
    // Parsing starts after the first line. header_color must not throw on any colour text found,
    // and exactly 7 files carry a colour their type reads.
    const std::size_t after_type = text.find('\n') + 1;
    BodyBatch b = parse_gocad_body(text, after_type, true, items);
    ASSERT_TRUE(b.outcome.matched()) << entry.path();
    EXPECT_NO_THROW({
      if (header_color(items, GocadObjectType::TSurf)) ++colours;
    }) << entry.path();
  }
  EXPECT_EQ(colours, 7);
}

TEST(HeaderColor, KeyDependsOnObjectType) {
  // With both the plain and the *solid* key present, these five types take the plain green.
  const auto both = items_of("HEADER {\ncolor:0 1 0\n*solid*color:1 0 0\n}\n");
  for (auto type : {GocadObjectType::TSurf, GocadObjectType::PLine, GocadObjectType::Voxet,
                    GocadObjectType::SGrid, GocadObjectType::VSet}) {
    EXPECT_EQ(header_color(both, type), (Color{1, 0, 1, 0}));
  }
  const auto solid = items_of("HEADER {\n*solid*color:1 0 0\n}\n");
  // With only *solid*color, TSolid and GSurf read it, while PLine and Voxet find no colour.
  EXPECT_EQ(header_color(solid, GocadObjectType::TSolid), (Color{1, 1, 0, 0}));
  EXPECT_EQ(header_color(solid, GocadObjectType::GSurf), (Color{1, 1, 0, 0}));
  EXPECT_FALSE(header_color(solid, GocadObjectType::PLine));
  EXPECT_FALSE(header_color(solid, GocadObjectType::Voxet));
  // PLine reads *line*color and VSet reads *atoms*color.
  EXPECT_EQ(header_color(items_of("HEADER {\n*line*color:0 0 1\n}\n"), GocadObjectType::PLine),
            (Color{1, 0, 0, 1}));
  EXPECT_EQ(header_color(items_of("HEADER {\n*atoms*color:0 0 1\n}\n"), GocadObjectType::VSet),
            (Color{1, 0, 0, 1}));
  // Without a HEADER block there is no colour, and a colour that fails to parse passes its report
  // up.
  EXPECT_FALSE(header_color(items_of("NAME x\n"), GocadObjectType::TSurf));
  EXPECT_EQ(error_of([] {
              header_color(items_of("HEADER {\ncolor:#ff\n}\n"), GocadObjectType::TSurf);
            }),
            "parse_color failed with ShortHexColor (input: )");
}

TEST(HeaderProperties, AllButNameAndColourKeys) {
  const auto items = items_of(
      "HEADER {\nname:top\ncolor:1 0 0\n*line*color:1 0 0\n*solid*color:1 0 0\n"
      "*atoms*color:1 0 0\n*visible:true\nmesh:false\n}\n");
  // The name and every colour key are dropped; *visible and mesh stay in header order.
  const auto list = header_properties(items);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(orvex_geometry::key_text(list[0].key), "*visible");
  EXPECT_EQ(*list[0].value.text(), "true");
  EXPECT_EQ(orvex_geometry::key_text(list[1].key), "mesh");
  EXPECT_EQ(error_of([] { header_properties(items_of("HEADER {\nk:\xF6\n}\n")); }),
            "invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(RegionEntry, NeedsNameAndInteger) {
  auto push = [](std::vector<std::string_view> values) {
    RegionList regions;
    push_region_entry(L::PropertyEntry{"REGION", std::move(values)}, regions);
    return regions;
  };
  // A name, then an integer with an optional sign; any later values are ignored.
  EXPECT_EQ(push({"A", "+7", "extra"}), (RegionList{{"A", 7}}));
  EXPECT_EQ(error_of([&] { push({"A"}); }), "Invalid Region entry");
  EXPECT_EQ(error_of([&] { push({}); }), "Invalid Region entry");
  // Only a whole 64-bit integer is taken: "7.0" and "x" fail, and twenty nines exceed the range.
  EXPECT_EQ(error_of([&] { push({"A", "7.0"}); }), "invalid digit found in string");
  EXPECT_EQ(error_of([&] { push({"A", "x"}); }), "invalid digit found in string");
  EXPECT_EQ(error_of([&] { push({"A", "99999999999999999999"}); }),
            "number too large to fit in target type");
  EXPECT_EQ(error_of([&] { push({"\xF6", "1"}); }), "invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(RegionColors, ColoursAndStableOrder) {
  const HeaderTextMap header = {
      {"name", "obj"},
      {"*regions*A*solid*color", "#FF8000"},
      {"*regions*B*solid*color", "#ff8000"},
      {"*regions*C*solid*color", "FF8000"},
      {"*regions*D*solid*color", "#FF80"},
      {"*regions*E*solid*color", "#GG0000"},
      {"*regions*F*solid*color", "#+F+F+F"},
      {"*regions**solid*color", "#000000"},
      {"*regions*solid*color", "#000000"},
      {"*regions*Z*solid*color", "#000000"},
  };
  // Regions sort by number, with ties kept in list order: G 0, D 1, B 2, F 3, "" 4, A 5, C 5, E 9.
  const RegionList regions = {{"A", 5}, {"B", 2}, {"C", 5}, {"D", 1}, {"E", 9}, {"F", 3}, {"", 4}, {"G", 0}};
  const RegionColors set = region_color_set(header, regions);
  // The set is named m_regions_ followed by the header name.
  EXPECT_EQ(set.name, "m_regions_obj");
  EXPECT_TRUE(set.active);
  const std::array<float, 3> orange{1.0f, static_cast<float>(128.0 / 255.0), 0.0f};
  const std::array<float, 3> grey{0.8f, 0.8f, 0.8f};
  const float f = static_cast<float>(15.0 / 255.0);
  std::vector<std::pair<std::string, std::array<float, 3>>> got;
  for (const auto& r : set.regions) {
    EXPECT_EQ(r.name, r.label);
    got.emplace_back(r.name, r.color);
  }
  // Both cases of #FF8000 give orange. A text with no '#', a short hex, a bad hex and a region
  // with no key (G) get the grey default instead of a report. "#+F+F+F" reads 15 in each field.
  // The empty region name matches "*regions**solid*color", and Z names no region and is dropped.
  const std::vector<std::pair<std::string, std::array<float, 3>>> expected = {
      {"G", grey}, {"D", grey}, {"B", orange}, {"F", {f, f, f}},
      {"", {0, 0, 0}}, {"A", orange}, {"C", grey}, {"E", grey}};
  EXPECT_EQ(got, expected);
  // With no name key the set fails.
  EXPECT_EQ(error_of([] { region_color_set(HeaderTextMap{}, {}); }), "Geometry name not found.");

  // The same header held as the pre-scan holds it gives the same set; a
  // later key of a region replaces an earlier one.
  HeaderTexts texts;
  for (const auto& [key, value] : header) texts.push_back(key, value);
  EXPECT_EQ(region_color_set(texts, regions), set);
  HeaderTextMap twice = header;
  twice.emplace_back("*regions*B*solid*color", "#000000");
  texts.push_back("*regions*B*solid*color", "#000000");
  // The appended black key for B replaces its orange; B is third in number order.
  const RegionColors later = region_color_set(twice, regions);
  EXPECT_EQ(later.regions[2].name, "B");
  EXPECT_EQ(later.regions[2].color, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(region_color_set(texts, regions), later);
  EXPECT_EQ(error_of([] { region_color_set(HeaderTexts{}, {}); }), "Geometry name not found.");
}

TEST(HeaderTexts, OfATableAreItsUniqueEntries) {
  // Few entries and many, with repeated keys whose later values are
  // shorter and longer: the texts hold each key once, in its first place,
  // with its last value.
  for (const int n : {5, 300}) {
    std::string text = "HEADER {\n";
    for (int i = 0; i < n; ++i) {
      // The key is k(i/3) for multiples of three, else k(i). For example, i = 3 gives k1 again
      // after i = 1, so k1 keeps its first place and takes v21.
      text += "k" + std::to_string(i % 3 == 0 ? i / 3 : i) + ":v" + std::to_string(i * 7) + "\n";
    }
    text += "}\n";
    const auto items = items_of(text);
    // The first item is the HEADER table; the texts built from it must equal its entries one by
    // one.
    const TextTable& table = items.at(0).get_if<L::PropertyMap>()->entries;
    const HeaderTexts texts = HeaderTexts::of_table(table);
    using E = HeaderTexts::Entry;
    EXPECT_EQ(std::vector<E>(texts.begin(), texts.end()),
              std::vector<E>(table.begin(), table.end()))
        << n;
  }
}

TEST(HeaderTexts, EntriesSurviveCopiesMovesAndKeeping) {
  // Short texts sit inside the string object itself: entries are offsets,
  // so copies and moves of the holder keep them whole.
  HeaderTexts texts;
  texts.push_back("name", "a");
  texts.push_back("", "");
  texts.push_back("k", "v w");
  texts.push_back("color", "1 0 0");
  const HeaderTexts copy = texts;
  HeaderTexts moved = std::move(texts);
  using E = HeaderTexts::Entry;
  const std::vector<E> all{{"name", "a"}, {"", ""}, {"k", "v w"}, {"color", "1 0 0"}};
  EXPECT_EQ(std::vector<E>(copy.begin(), copy.end()), all);
  EXPECT_EQ(std::vector<E>(moved.begin(), moved.end()), all);
  // find gives the value of a key, or nullopt when the key is absent.
  EXPECT_EQ(moved.find("k"), "v w");
  EXPECT_EQ(moved.find("x"), std::nullopt);
  // header_color reads the "color" key from HeaderTexts as well.
  EXPECT_EQ(header_color(moved, GocadObjectType::TSurf), (Color{1, 1, 0, 0}));
  const HeaderTexts kept =
      std::move(moved).kept([](std::string_view key) { return !is_name_or_colour_key(key); });
  EXPECT_EQ(std::vector<E>(kept.begin(), kept.end()), (std::vector<E>{{"", ""}, {"k", "v w"}}));
  EXPECT_TRUE(moved.empty());
}

TEST(HeaderTexts, TextsOfEveryLengthComeBackWhole) {
  // Each text stands after its length, seven bits a byte: lengths about
  // the steps where the length takes one byte more, beside empty texts.
  using E = HeaderTexts::Entry;
  // At seven bits a byte, 127 fits one length byte, 128 and 16383 take two, and 16384 and 70000
  // take three. Each value is one longer than its key.
  for (const std::size_t size : {0, 1, 127, 128, 129, 16383, 16384, 70000}) {
    const std::string key(size, 'k');
    const std::string value(size + 1, 'v');
    HeaderTexts texts;
    texts.push_back("name", "a");
    texts.push_back(key, value);
    texts.push_back("", key);
    texts.push_back(value, "");
    EXPECT_EQ(std::vector<E>(texts.begin(), texts.end()),
              (std::vector<E>{{"name", "a"}, {key, value}, {"", key}, {value, ""}}))
        << size;
    const HeaderTexts kept =
        std::move(texts).kept([](std::string_view k) { return !is_name_or_colour_key(k); });
    EXPECT_EQ(std::vector<E>(kept.begin(), kept.end()),
              (std::vector<E>{{key, value}, {"", key}, {value, ""}}))
        << size;
  }
}

TEST(RegionColors, RegionNamesWhoseLibraryHashesCollide) {
  // Region names a file can choose so that the library's string hash gives
  // them all one value: each region still takes the colour of its own key,
  // the regions in the order of their numbers.
  const std::vector<std::string> names = platform_testing::colliding_names(300);
  const std::size_t n = names.size();
  // Returns two lowercase hex digits for a byte value below 256.
  const auto hex = [](std::size_t byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    return std::string{kDigits[byte / 16], kDigits[byte % 16]};
  };
  std::string text = "HEADER {\nname:obj\n";
  RegionList regions;
  for (std::size_t i = 0; i < n; ++i) {
    // Colour i holds i mod 256 as red, i / 256 as green and 0x80 as blue, giving each name its own
    // colour; for i = 257, red and green are both 1/255.
    text += "*regions*" + names[i] + "*solid*color:#" + hex(i % 256) + hex(i / 256) + "80\n";
    // Numbers run down from n, so the last name sorts first.
    regions.emplace_back(names[i], static_cast<std::int64_t>(n - i));
  }
  text += "}\n";
  const RegionColors set = region_color_set(header_text_map(items_of(text)), regions);
  ASSERT_EQ(set.regions.size(), n);
  for (std::size_t k = 0; k < n; ++k) {
    // Position k holds name n − 1 − k.
    const std::size_t i = n - 1 - k;
    const auto channel = [](std::size_t v) { return static_cast<float>(v / 255.0); };
    EXPECT_EQ(set.regions[k].name, names[i]);
    EXPECT_EQ(set.regions[k].color,
              (std::array<float, 3>{channel(i % 256), channel(i / 256), channel(0x80)}))
        << i;
  }
}

TEST(GeomInfo, HasRegionsNeedsEveryField) {
  GocadGeomInfo info;
  info.region_flags_file = "f";
  info.flags_array_length = info.flags_bit_length = info.flags_esize = info.flags_offset = 1;
  // The file and every flag field are set, yet with no region has_regions is false. Adding one
  // region makes it true, and clearing esize makes it false again.
  EXPECT_FALSE(info.has_regions());
  info.regions.emplace_back("A", 1);
  EXPECT_TRUE(info.has_regions());
  info.flags_esize.reset();
  EXPECT_FALSE(info.has_regions());
  // A default info has a z factor of −1.
  EXPECT_EQ(GocadGeomInfo{}.effective_z_factor(), -1.0);
}

}  // namespace
}  // namespace orvex_parsers
