/*
 * Checks property keys and lists: the text form of each key, when two keys are equal, lookup with
 * find_property, filling one list from another with inherit_properties, copying PropertyValue
 * payloads, and the default Color. The long-list case compares inherit_properties against a plain
 * quadratic merge written in the test, so its expected result never has to be listed by hand.
 */
#include "orvex_geometry/property_list.hpp"

#include <gtest/gtest.h>

namespace orvex_geometry {
namespace {

using K = PropertyKey;

// For SegyKey the first number picks the text and the second number only shows for kind 6; a
// Download key appends its name to a fixed prefix, even when the name is empty, while a missing
// name with the flag set gives a separate text.
TEST(PropertyKey, TextForms) {
  const std::vector<std::pair<PropertyKey, std::string>> cases = {
      {K::Color{}, "Color"},
      {K::Coc{}, "m_coc"},
      {K::Gid{}, "m_gid"},
      {K::ObjectName{}, "oname"},
      {K::CapturedVersion{}, "m_captured_version"},
      {K::SubfeatureKind{}, "m_subfeature_kind"},
      {K::SubfeatureImageMetadata{}, "m_subfeature_image_metadata"},
      {SegyKey{0, 0}, "m_sample_interval"},
      {SegyKey{1, 0}, "m_trace_max_length"},
      {SegyKey{2, 0}, "m_text_header"},
      {SegyKey{3, 0}, "m_binary_header"},
      {SegyKey{4, 0}, "m_volume_label"},
      {SegyKey{5, 7}, "m_segy_settings"},
      {SegyKey{6, 12}, "m_extended_header_12"},
      {K::ShapeStyle{}, "shapestyle"},
      {K::ShapeType{}, "shapetype"},
      {Download{"tiles", false}, "m_additional_download_tiles"},
      {Download{std::nullopt, true}, "m_replace_download"},
      {Download{"", false}, "m_additional_download_"},
      {K::RelativeSurfaceSectionHeight{}, "m_relative_surface_section_height"},
      {K::WebPopTilingLimit{}, "m_do_not_use_web_pop_tiling_limit_for_testing_do_not_use"},
      {K::custom("*solid*color"), "*solid*color"},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(key_text(key), text);
}

// Each pair is compared in both directions, so equality is also checked to be symmetric, and a
// failure prints both key texts.
TEST(PropertyKey, Equality) {
  struct Case {
    PropertyKey a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {K::Color{}, K::Color{}, true},
      {K::Color{}, K::Coc{}, false},
      {SegyKey{3, 1}, SegyKey{3, 9}, true},  // number counts only for kind 6
      {SegyKey{6, 1}, SegyKey{6, 2}, false},
      {SegyKey{6, 2}, SegyKey{6, 2}, true},
      {SegyKey{2, 0}, SegyKey{3, 0}, false},
      {Download{std::nullopt, false}, Download{"", false}, false},
      {Download{"a", true}, Download{"a", false}, false},
      {Download{"a", true}, Download{"a", true}, true},
      {K::custom("a"), K::custom("a"), true},
      {K::custom("a"), K::custom("b"), false},
      {K::custom("Color"), K::Color{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << key_text(c.a) << " vs " << key_text(c.b);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

// An absent key returns a reference to one shared empty value, so absence can be tested by
// address; when a key repeats, the first entry wins.
TEST(PropertyList, FindPropertyTakesFirstMatchOrSharedEmpty) {
  const PropertyList empty;
  EXPECT_EQ(&find_property(empty, K::Color{}), &empty_property_value());

  const Color red{1.0f, 1.0f, 0.0f, 0.0f};
  const PropertyList list = {
      {K::custom("name"), std::string("first")},
      {K::Color{}, red},
      {K::custom("name"), std::string("second")},
  };
  const PropertyValue& found = find_property(list, K::custom("name"));
  ASSERT_NE(found.text(), nullptr);
  EXPECT_EQ(*found.text(), "first");
  ASSERT_NE(find_property(list, K::Color{}).color(), nullptr);
  EXPECT_EQ(*find_property(list, K::Color{}).color(), red);
  EXPECT_EQ(&find_property(list, K::Coc{}), &empty_property_value());
  EXPECT_TRUE(find_property(list, K::Coc{}).is_empty());
}

TEST(PropertyList, InheritProperties) {
  const Color blue{1.0f, 0.0f, 0.0f, 1.0f};
  const PropertyList object = {
      {K::custom("a"), std::string("object a")},
      {K::Color{}, blue},
      {K::ShapeType{}, std::string("object shape")},
  };
  // An empty part list yields the object's list in its order.
  EXPECT_EQ(inherit_properties({}, object), object);

  const PropertyList own = {
      {K::ShapeType{}, std::string("own shape")},
      {K::Color{}, PropertyValue{}},
  };
  const PropertyList expected = {
      {K::ShapeType{}, std::string("own shape")},  // own value kept
      {K::Color{}, blue},                         // empty own value takes the object's
      {K::custom("a"), std::string("object a")},  // missing keys appended
  };
  EXPECT_EQ(inherit_properties(own, object), expected);
}

// Lists of many keys (a file's header entries) merge as short ones do:
// compared with the pairwise merge over keys of every kind, repeated keys,
// and own entries holding the empty value.
TEST(PropertyList, InheritPropertiesOfLongLists) {
  // Reference merge: for each inherited entry it searches own linearly, appends the entry when the
  // key is missing, and fills the value when the match is empty. Entries it has appended are
  // searched as well, so a repeated inherited key is added only once, and only the first own match
  // of a key is ever filled.
  const auto pairwise = [](PropertyList own, const PropertyList& inherited) {
    for (const PropertyEntry& entry : inherited) {
      std::size_t i = 0;
      while (i < own.size() && !(own[i].key == entry.key)) ++i;
      if (i == own.size()) {
        own.push_back(entry);
      } else if (own[i].value.is_empty()) {
        own[i].value = entry.value;
      }
    }
    return own;
  };
  // n % 7 spreads keys over seven kinds, and the other moduli make keys repeat: custom names cycle
  // through 900 values, kind-6 Segy keys through 50 numbers, and other Segy keys through 6 kinds
  // whose varying number does not affect equality.
  const auto key_of = [](int n) -> PropertyKey {
    switch (n % 7) {
      case 0: return K::custom("k" + std::to_string(n % 900));
      case 1: return SegyKey{6, static_cast<std::uint16_t>(n % 50)};
      case 2: return SegyKey{static_cast<std::uint16_t>(n % 6), static_cast<std::uint16_t>(n)};
      case 3: {
        std::optional<std::string> name;
        // Every third Download key has no name and the flag alternates, so keys that differ only
        // in these parts occur side by side.
        if (n % 3 != 0) name = "d" + std::to_string(n % 40);
        return Download{name, n % 2 == 0};
      }
      case 4: return K::custom(std::string(n % 30, 'x'));
      case 5: return K::Color{};
      default: return K::ShapeType{};
    }
  };
  const auto value_of = [](int n) -> PropertyValue {
    // Every fifth value is empty, which exercises the fill path in both lists.
    if (n % 5 == 0) return PropertyValue{};
    return std::string("v" + std::to_string(n));
  };
  PropertyList own;
  PropertyList inherited;
  // Stepping n by 13, and by 7 with an offset of 1, gives the two lists different but overlapping
  // key sequences.
  for (int n = 0; n < 3000; ++n) own.push_back({key_of(n * 13), value_of(n)});
  for (int n = 0; n < 4000; ++n) inherited.push_back({key_of(n * 7 + 1), value_of(n + 1)});
  EXPECT_EQ(inherit_properties(own, inherited), pairwise(own, inherited));
  // Even with an empty own list, repeated inherited keys collapse to their first entry, as they do
  // in the reference merge.
  EXPECT_EQ(inherit_properties({}, inherited), pairwise({}, inherited));
  // An empty inherited list returns own as it is, duplicates included.
  EXPECT_EQ(inherit_properties(own, {}), own);
}

// Setting the first and the last payload byte makes the comparison of a copy cover both ends of
// that payload.
TEST(PropertyValue, CopiesCarryEveryPayload) {
  PropertyValue::Plain2 plain;
  plain.bytes[0] = 0xab;
  plain.bytes[15] = 0x01;
  const std::vector<PropertyValue> values = {PropertyValue{}, plain, std::string("text"),
                                             Color{}, PlainValue12{0x0102030405060708ULL, 9}};
  for (const auto& value : values) {
    const PropertyValue copy = value;
    EXPECT_EQ(copy, value);
    EXPECT_EQ(copy.ordinal(), value.ordinal());
  }
  // The ordinal of each payload kind is fixed; here it is pinned for the second and the fifth
  // sample.
  EXPECT_EQ(values[1].ordinal(), 2u);
  EXPECT_EQ(values[4].ordinal(), 6u);
}

TEST(Color, DefaultIsOpaqueLightGrey) {
  const Color color;
  EXPECT_EQ(color.alpha, 1.0f);
  EXPECT_EQ(color.red, 0.8f);
  EXPECT_EQ(color.green, 0.8f);
  EXPECT_EQ(color.blue, 0.8f);
  EXPECT_EQ(color, kDefaultColor);
}

}  // namespace
}  // namespace orvex_geometry
