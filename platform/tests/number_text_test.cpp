#include "platform/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

using platform::number_text;

TEST(NumberText, TableOfDoubles) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {3.0, "3"},
      {-0.0, "-0"},
      {0.0, "0"},
      {-2.5, "-2.5"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

TEST(NumberText, SmallestSubnormalIsPositional) {
  std::string text = number_text(5e-324);
  EXPECT_EQ(text.substr(0, 2), "0.");
  EXPECT_EQ(text.size(), 2u + 324u);
  EXPECT_EQ(text.back(), '5');
}

TEST(NumberText, SinglePrecisionIsShortestAtItsOwnPrecision) {
  EXPECT_EQ(number_text(0.8f), "0.8");
  EXPECT_EQ(number_text(0.25f), "0.25");
  EXPECT_EQ(number_text(128.0f / 255.0f), "0.5019608");
  EXPECT_EQ(number_text(1.0f), "1");
  EXPECT_EQ(number_text(-0.0f), "-0");
  // The same float widened to double needs many more digits.
  EXPECT_NE(number_text(static_cast<double>(0.8f)), "0.8");
}

TEST(NumberText, RoundTripsRandomBitPatterns) {
  std::mt19937_64 random(12345);
  for (int i = 0; i < 20000; ++i) {
    double value = std::bit_cast<double>(random());
    if (std::isnan(value)) continue;
    std::string text = number_text(value);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    double back = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(result.ec, std::errc()) << text;
    if (std::isinf(value)) continue;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
  }
}

}  // namespace
