// parse_mtl: statements and the material fields they set, and its failures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obj_loader/parse_mtl.hpp"
#include "platform_testing/colliding_names.hpp"

namespace {

using namespace obj_loader;

// Runs parse_mtl over an in-memory copy of the text and returns its variant, which holds either a
// MaterialLibrary or an ObjLoadFailure.
MtlParseResult parse(std::string_view text) {
  MemoryInput input(text);
  return parse_mtl(input);
}

// The expectation is non-fatal and only logs the text; on a failure std::get then throws
// bad_variant_access, so the test stops instead of reading a library that is not there.
MaterialLibrary parse_ok(std::string_view text) {
  MtlParseResult result = parse(text);
  EXPECT_TRUE(std::holds_alternative<MaterialLibrary>(result)) << text;
  return std::get<MaterialLibrary>(std::move(result));
}

// The Kd before any newmtl belongs to no material. The name keeps its inner double space but loses
// the outer spaces. A fourth Kd value and a word after Ns are accepted. map_Kd keeps its options
// as raw text. Unknown keywords keep the rest of the line in extra_params: the later Tr gives
// 0.25, and "# a comment" leaves no entry.
TEST(ParseMtl, EveryStatementSetsItsField) {
  const MaterialLibrary library = parse_ok(
      "Kd 9 9 9\n"
      "newmtl   wood  panel \n"
      "  Ka 0.1 0.2 0.3\n"
      "Kd 1 0 0 0.5\n"
      "Ks 0 0 1\nKe 1 1 1\nNs 10 extra\nd 0.5\nNi 1.5\nillum +2\n"
      "map_Ka a.png\nmap_Kd -s 2 2 1 wood.png \nmap_Ks s.png\nmap_NS n.png\nmap_d d.png\n"
      "bump b.png\nTf\nTr 0.5\n#comment x\n# a comment\nTr 0.25\n"
      "newmtl \xe6" "ble\n");
  // Exactly two materials, because the leading Kd starts none.
  ASSERT_EQ(library.materials.size(), 2u);
  const ObjMaterial& m = library.materials[0];
  EXPECT_EQ(m.name, "wood  panel");
  EXPECT_EQ(m.ambient, (Rgb{0.1, 0.2, 0.3}));
  EXPECT_EQ(m.diffuse, (Rgb{1, 0, 0}));
  EXPECT_EQ(m.specular, (Rgb{0, 0, 1}));
  EXPECT_EQ(m.emissive, (Rgb{1, 1, 1}));
  EXPECT_EQ(m.shininess, 10);
  EXPECT_EQ(m.dissolve, 0.5);
  EXPECT_EQ(m.optical_density, 1.5);
  EXPECT_EQ(m.illumination, 2);
  EXPECT_EQ(m.ambient_map, "a.png");
  EXPECT_EQ(m.diffuse_map, "-s 2 2 1 wood.png");
  EXPECT_EQ(m.specular_map, "s.png");
  EXPECT_EQ(m.shininess_map, "n.png");
  EXPECT_EQ(m.dissolve_map, "d.png");
  EXPECT_EQ(m.normal_map, "b.png");
  EXPECT_EQ(m.extra_params,
            (platform::KeyedTextMap<std::string>{{"Tf", ""}, {"Tr", "0.25"}, {"#comment", "x"}}));
  // A name that is not UTF-8 is read as Latin-1.
  EXPECT_EQ(library.materials[1].name, "\xc3\xa6" "ble");
  // names maps each name, as it reads after conversion, to its index in materials.
  EXPECT_EQ(library.names.at("\xc3\xa6" "ble"), 1u);
}

TEST(ParseMtl, NamesAndFailures) {
  // Two materials of one name both stay; the map names the second.
  const MaterialLibrary twice = parse_ok("newmtl red\nKd 1 0 0\nnewmtl red\nKd 0.5 0 0");
  ASSERT_EQ(twice.materials.size(), 2u);
  EXPECT_EQ(twice.names.at("red"), 1u);
  // A statement outside any material is dropped without an error, so the library is empty.
  EXPECT_TRUE(parse_ok("Kd 1 1 1\n").materials.empty());

  struct Case {
    const char* text;
    ObjLoadError error;
    std::uint64_t line;
  };
  const Case cases[] = {
      {"newmtl a\nKd 1 0\n", ObjLoadError::MaterialParseError, 2},
      {"Kd 1 0 x\n", ObjLoadError::MaterialParseError, 1},
      {"d -halo 0.5\n", ObjLoadError::MaterialParseError, 1},
      {"Ns\n", ObjLoadError::MaterialParseError, 1},
      {"illum 256\n", ObjLoadError::MaterialParseError, 1},
      {"illum -1\n", ObjLoadError::MaterialParseError, 1},
      {"map_Kd  \n", ObjLoadError::MaterialParseError, 1},
      {"newmtl a\n\nnewmtl\n", ObjLoadError::InvalidObjectName, 3},
  };
  // ASSERT rather than EXPECT, so that a wrong variant stops the test before std::get.
  for (const Case& c : cases) {
    const MtlParseResult result = parse(c.text);
    ASSERT_TRUE(std::holds_alternative<ObjLoadFailure>(result)) << c.text;
    EXPECT_EQ(std::get<ObjLoadFailure>(result), (ObjLoadFailure{c.error, c.line})) << c.text;
  }
}

TEST(ParseMtl, NamesAndKeywordsWhoseLibraryHashesCollide) {
  // Names a file can choose so that the library's string hash gives them
  // all one value: each still names its own material, the later of two
  // definitions, and each statement keyword keeps its own (last) value.
  const std::vector<std::string> names = platform_testing::colliding_names(300);
  // The counts below use n, the size actually returned, rather than 300.
  const std::size_t n = names.size();
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += "newmtl " + names[i] + "\nNs " + std::to_string(i) + "\n";
  }
  // Every third name is defined a second time with Ns n+i, so its names entry must point at the
  // later copy.
  for (std::size_t i = 0; i < n; i += 3) {
    text += "newmtl " + names[i] + "\nNs " + std::to_string(n + i) + "\n";
  }
  text += "newmtl extra\n";
  // Under "extra", each name is used as an unknown keyword. The even-indexed ones come again in
  // the next loop, so their value must be the later line's.
  for (std::size_t i = 0; i < n; ++i) text += names[i] + " first " + std::to_string(i) + "\n";
  for (std::size_t i = 0; i < n; i += 2) text += names[i] + " last " + std::to_string(i) + "\n";

  const MaterialLibrary library = parse_ok(text);
  // With n = 300 there are 300 first definitions, (300+2)/3 = 100 redefinitions (i = 0, 3, …, 297)
  // and extra, giving 401 materials. names holds 301 keys.
  ASSERT_EQ(library.materials.size(), n + (n + 2) / 3 + 1);
  ASSERT_EQ(library.names.size(), n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const ObjMaterial& m = library.materials.at(library.names.at(names[i]));
    EXPECT_EQ(m.name, names[i]);
    // For example, i = 3 expects n+3 and i = 4 expects 4.
    EXPECT_EQ(m.shininess, static_cast<double>(i % 3 == 0 ? n + i : i)) << i;
  }
  // extra is the last material defined, so back() is the one to check.
  const ObjMaterial& extra = library.materials.back();
  ASSERT_EQ(extra.extra_params.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(extra.extra_params.at(names[i]),
              (i % 2 == 0 ? "last " : "first ") + std::to_string(i));
  }
}

}  // namespace
