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

// The text of a double is the one std::to_chars gives in fixed format: over
// random bit patterns, and over the short decimals that model files are full
// of (which take a shorter path), near powers of ten and at the limits of
// that path.
TEST(NumberText, DoublesMatchToCharsShortest) {
  const auto reference = [](double value) {
    char buffer[platform::kMaxNumberText];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value,
                                             std::chars_format::fixed).ptr);
  };
  const auto check = [&](double value) {
    if (std::isnan(value) || std::isinf(value)) return;
    ASSERT_EQ(number_text(value), reference(value)) << std::bit_cast<std::uint64_t>(value);
  };
  std::mt19937_64 random(20261214);
  for (int i = 0; i < 200000; ++i) check(std::bit_cast<double>(random()));
  // Bit patterns of ordinary magnitudes: random exponents near 1e-6 .. 1e16.
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t exponent = 1003 + random() % 70;
    check(std::bit_cast<double>((exponent << 52) | (random() >> 12)) * (i % 2 ? -1.0 : 1.0));
  }
  // Decimals with few digits, and their neighbours one ulp away.
  for (int i = 0; i < 400000; ++i) {
    const int fraction_digits = static_cast<int>(random() % 18);
    const std::uint64_t digits = random() % (std::uint64_t{1} << (1 + random() % 56));
    double value = static_cast<double>(digits);
    for (int k = 0; k < fraction_digits; ++k) value /= 10.0;
    check(value);
    check(-value);
    check(std::nextafter(value, 0.0));
    check(std::nextafter(value, 1e300));
  }
  for (int p = -20; p <= 20; ++p) {
    const double power = std::pow(10.0, p);
    for (double v : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300),
                     9.999999999999999 * power, 0.5 * power, 1e15 - power, 1e14 + power}) {
      check(v);
    }
  }
  // Powers of two, where the doubles below are closer than those above.
  for (int e = -60; e <= 52; ++e) {
    const double power = std::ldexp(1.0, e);
    for (double v : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300),
                     std::nextafter(std::nextafter(power, 0.0), 0.0), 3 * power}) {
      check(v);
    }
  }
  for (double v : {0.0, -0.0, 1e15, 999999999999999.0, 999999999999999.9, 99999999999999.99,
                   0.000000000000001, 0.0000000000000015, 5e-324, 2.2250738585072014e-308}) {
    check(v);
  }
}

// Integers are written as std::to_chars writes them: every power of ten and
// its neighbours (where the digit count changes), the limits, random values
// of every bit length.
TEST(NumberText, IntegersMatchToChars) {
  const auto check = [](auto value) {
    char ours[32];
    char theirs[32];
    const std::string_view got(ours, platform::write_integer(ours, value));
    const std::string_view want(theirs, std::to_chars(theirs, theirs + sizeof theirs, value).ptr);
    ASSERT_EQ(got, want);
  };
  const auto check_both = [&](std::uint64_t bits) {
    check(bits);
    check(static_cast<std::int64_t>(bits));
    check(-static_cast<std::int64_t>(bits >> 1));
  };
  std::uint64_t power = 1;
  for (int p = 0; p <= 19; ++p, power *= 10) {
    for (std::uint64_t v : {power - 1, power, power + 1}) check_both(v);
  }
  for (std::uint64_t v : {std::uint64_t{0}, ~std::uint64_t{0}, std::uint64_t{1} << 63}) {
    check_both(v);
  }
  check(std::numeric_limits<std::int64_t>::min());
  std::mt19937_64 random(17);
  for (int i = 0; i < 100000; ++i) check_both(random() >> (random() % 64));
}
