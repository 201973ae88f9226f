/*
 * Checks the model format table: which extensions find_model_format accepts, with their feature
 * classes, and that each row of the table is consistent.
 */
#include "model_formats.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace model_beacon {
namespace {

using orvex_parsers::FeatureClass;

TEST(ModelFormats, ExactCaseSensitiveExtensionsAndTheirClasses) {
  struct Case {
    const char* extension;
    FeatureClass feature_class;
  };
  for (const Case& c : {Case{"ts", FeatureClass::Surfaces}, Case{"gp", FeatureClass::Surfaces},
                        Case{"pl", FeatureClass::Lines}, Case{"sg", FeatureClass::SGrids},
                        Case{"obj", FeatureClass::Surfaces}}) {
    const ModelFormat* format = find_model_format(c.extension);
    ASSERT_NE(format, nullptr) << c.extension;
    EXPECT_EQ(format->extension, c.extension);
    EXPECT_EQ(format->feature_class, c.feature_class) << c.extension;
  }
  // Lookup is exact: upper-case or mixed-case spellings, the empty string, a trailing space and
  // unlisted extensions all give null.
  for (const char* other : {"TS", "Obj", "", "txt", "ts ", "vo", "so"}) {
    EXPECT_EQ(find_model_format(other), nullptr) << other;
  }
}

// One row per extension; a format with a reader has its pre-scan and one of
// its two ways of parsing.
TEST(ModelFormats, RowsAreWhole) {
  std::set<std::string> extensions;
  for (const ModelFormat& format : model_formats()) {
    EXPECT_TRUE(extensions.insert(std::string(format.extension)).second) << format.extension;
    const bool parses = format.parse != nullptr || format.parse_file != nullptr;
    // A row with a scan function must have a parser and the other way round, so a row with neither
    // passes. The next check rules out a row having both parsers.
    EXPECT_EQ(format.scan != nullptr, parses) << format.extension;
    EXPECT_FALSE(format.parse != nullptr && format.parse_file != nullptr) << format.extension;
    EXPECT_FALSE(format.description.empty()) << format.extension;
  }
}

}  // namespace
}  // namespace model_beacon
