#include "orvex_geometry/column_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace og = orvex_geometry;

namespace {

// Texts that end in every kind of tail: no number, numbers that are and are
// not component numbers (a leading zero, 0, past the largest, six digits),
// a bare "_", components of components, and prefixes of one another.
const std::vector<std::string> kTexts = {
    "",       "_",       "_1",      "a",      "a_",      "a_0",     "a_01",   "a_1",
    "a_1_2",  "a_10",    "a_2",     "a_254",  "a_65535", "a_65536", "a_100000", "a1",
    "a_1a",   "ab",      "b",       "p_1",    "p_1_1",   "1",       "12",     "x_9",
    "x_99",   "x_999",   "x_9999",  "x_99999"};

// Every text made the three ways a name can be made: from its text, as a
// component of a property (when it ends in one) and as component 0 of itself.
std::vector<std::pair<std::string, og::ColumnName>> all_ways() {
  std::vector<std::pair<std::string, og::ColumnName>> names;
  for (const std::string& text : kTexts) {
    names.emplace_back(text, og::ColumnName(text));
    names.emplace_back(text, og::ColumnName::components_of(og::ColumnName(text), 1).front());
    const std::size_t underscore = text.rfind('_');
    if (underscore == std::string::npos || underscore + 1 == text.size()) continue;
    const std::string digits = text.substr(underscore + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0' ||
        digits.size() > 6) {
      continue;
    }
    const auto k = static_cast<unsigned>(std::stoul(digits));
    const og::ColumnName property(text.substr(0, underscore));
    names.emplace_back(text, og::ColumnName::components_of(property, k + 1)[k]);
  }
  return names;
}

}  // namespace

TEST(ColumnName, EqualAndOrderedAsItsTextWhicheverWayItWasMade) {
  const auto names = all_ways();
  for (const auto& [text, name] : names) {
    EXPECT_EQ(name.str(), text);
    EXPECT_EQ(name.size(), text.size()) << text;
    EXPECT_EQ(name.empty(), text.empty()) << text;
    EXPECT_TRUE(name == text) << text;
    for (const auto& [other_text, other] : names) {
      EXPECT_EQ(name == other, text == other_text) << text << " vs " << other_text;
      EXPECT_EQ(name == std::string_view(other_text), text == other_text)
          << text << " vs " << other_text;
      EXPECT_EQ(name <=> other, text <=> other_text) << text << " vs " << other_text;
    }
  }
}

TEST(ColumnName, ComponentsAndCopiesShareTheText) {
  const std::string long_text(100000, 'p');
  const og::ColumnName property(long_text);
  const std::vector<og::ColumnName> columns = og::ColumnName::components_of(property, 255);
  ASSERT_EQ(columns.size(), 255u);
  EXPECT_EQ(columns[0], long_text);
  for (const unsigned k : {1u, 9u, 10u, 254u}) {
    EXPECT_EQ(columns[k].stem_identity(), property.stem_identity());
    EXPECT_EQ(columns[k].str(), long_text + "_" + std::to_string(k));
    const og::ColumnName copy = columns[k];
    EXPECT_EQ(copy.stem_identity(), property.stem_identity());
    EXPECT_EQ(copy, columns[k]);
  }
  EXPECT_GT(columns[2], columns[10]) << "\"_10\" sorts before \"_2\" as bytes";
  // A property whose own name ends in a component number: its columns share
  // one copy of its whole text.
  const std::vector<og::ColumnName> numbered =
      og::ColumnName::components_of(og::ColumnName("v_1"), 4);
  EXPECT_EQ(numbered[0], "v_1");
  EXPECT_EQ(numbered[2], "v_1_2");
  EXPECT_EQ(numbered[2], og::ColumnName("v_1_2"));
  EXPECT_EQ(numbered[3].stem_identity(), numbered[1].stem_identity());
}
