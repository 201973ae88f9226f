// Lines, text, white space and numbers of OBJ and MTL text.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "line_reader.hpp"

namespace {

using namespace obj_loader;

// Delivers its bytes a few at a time, then fails when asked to.
class TrickleInput final : public ByteInput {
 public:
  TrickleInput(std::string bytes, std::size_t step, bool fail_at_end)
      : bytes_(std::move(bytes)), step_(step), fail_at_end_(fail_at_end) {}
  // Hands out at most step_ bytes per call, so lines span many reads. Once the bytes run out it
  // returns 0 (end of input), or nullopt when fail_at_end_ is set.
  std::optional<std::size_t> read(std::span<char> out) override {
    const std::size_t n = std::min({out.size(), step_, bytes_.size() - pos_});
    if (n == 0 && fail_at_end_) return std::nullopt;
    bytes_.copy(out.data(), n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::size_t step_;
  bool fail_at_end_;
};

// Checks on every line that line_number() counts the lines delivered so far, starting at 1.
std::vector<std::string> lines_of(TrickleInput input, std::size_t window, bool& failed) {
  LineReader reader(input, window);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line)) {
    lines.emplace_back(line);
    EXPECT_EQ(reader.line_number(), lines.size());
  }
  failed = reader.failed();
  return lines;
}

TEST(LineReader, SplitsAtLineFeedsWhateverTheWindow) {
  // Only "\n" ends a line: the "\r" before it is dropped ("a\r\n" gives "a"), but a final "\r"
  // with no "\n" after it stays. The long line is 110 bytes, more than the 16- and 64-byte
  // windows.
  const std::string text = "a\r\n\nlong line " + std::string(100, 'x') + "\r\nlast\r";
  const std::vector<std::string> expected = {"a", "", "long line " + std::string(100, 'x'),
                                             "last\r"};
  for (std::size_t window : {16u, 64u, 4096u}) {
    for (std::size_t step : {1u, 7u, 1000u}) {
      bool failed = true;
      EXPECT_EQ(lines_of(TrickleInput(text, step, false), window, failed), expected)
          << window << " " << step;
      EXPECT_FALSE(failed);
    }
  }
  bool failed = false;
  // "two" has no "\n" when the read fails, so only "one" is delivered and failed() reports the
  // failure.
  EXPECT_EQ(lines_of(TrickleInput("one\ntwo", 3, true), 16, failed),
            std::vector<std::string>{"one"});
  EXPECT_TRUE(failed);
}

TEST(LineText, InvalidUtf8IsReadAsLatin1) {
  std::string scratch;
  EXPECT_EQ(line_text("plain", scratch), "plain");
  EXPECT_EQ(line_text("Terrain d\xc3\xa6k", scratch), "Terrain d\xc3\xa6k");
  // The lone byte 0xE6 makes the line invalid UTF-8, so it is read as Latin-1 and becomes two
  // bytes; the valid line above it passes through unchanged.
  EXPECT_EQ(line_text("Terraind\xe6k", scratch), "Terraind\xc3\xa6k");
  // An overlong form and a lone continuation byte are not UTF-8 either.
  EXPECT_EQ(line_text("\xc0\xaf", scratch), "\xc3\x80\xc2\xaf");
  EXPECT_EQ(line_text("a\x80", scratch), "a\xc2\x80");
}

TEST(Tokens, UnicodeWhiteSpaceSeparatesAndTrims) {
  const std::string text = "\xc2\xa0 a\tb\xe2\x80\x83" "c\xe3\x80\x80 d\xc3\xa6 \xe2\x80\xaf";
  Tokens tokens(text);
  std::vector<std::string> seen;
  std::string_view token;
  while (tokens.next(token)) seen.emplace_back(token);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d\xc3\xa6"}));
  // trim removes white space only at the ends; the tab and the multi-byte spaces inside the text
  // stay.
  EXPECT_EQ(trim(text), "a\tb\xe2\x80\x83" "c\xe3\x80\x80 d\xc3\xa6");
  EXPECT_EQ(trim(" \t\r\n"), "");
}

TEST(Numbers, OnlyDecimalAndSpelledOutValuesRead) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const double inf = INFINITY;
  // Exponents out of range give ±infinity or 0 instead of failing. Hexadecimal, a decimal comma, a
  // NaN payload, a lone "." and any trailing characters fail, so the whole token must be the
  // number.
  const Case cases[] = {
      {"1", true, 1},        {"+1.5", true, 1.5},     {"-.5", true, -0.5},  {"5.", true, 5},
      {"1e3", true, 1000},   {"1E-2", true, 0.01},    {"+inf", true, inf},  {"-Infinity", true, -inf},
      {"1e999", true, inf},  {"-1e999", true, -inf},  {"1e-999", true, 0},  {"", false, 0},
      {"+", false, 0},       {"+-1", false, 0},       {"1e", false, 0},     {"0x10", false, 0},
      {"1,5", false, 0},     {"nan(1)", false, 0},    {".", false, 0},      {"1.2.3", false, 0},
      {"1 2", false, 0},
  };
  for (const Case& c : cases) {
    // -7 is a marker value; the output is only compared when parsing succeeds.
    double value = -7;
    EXPECT_EQ(parse_number(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  double value = 0;
  EXPECT_TRUE(parse_number("NaN", value));
  EXPECT_TRUE(std::isnan(value));
  // An underflow keeps its sign, so -1e-999 gives negative zero.
  EXPECT_TRUE(parse_number("-1e-999", value));
  EXPECT_TRUE(std::signbit(value));

  std::int64_t k = 0;
  // The full int64 range is accepted, and one past the maximum fails.
  EXPECT_TRUE(parse_reference("-9223372036854775808", k));
  EXPECT_EQ(k, INT64_MIN);
  EXPECT_TRUE(parse_reference("+12", k));
  EXPECT_EQ(k, 12);
  for (const char* bad : {"9223372036854775808", "", "-", "1.0", "1a"}) {
    EXPECT_FALSE(parse_reference(bad, k)) << bad;
  }

  std::uint8_t u = 0;
  EXPECT_TRUE(parse_u8("+2", u));
  EXPECT_EQ(u, 2);
  EXPECT_TRUE(parse_u8("255", u));
  for (const char* bad : {"256", "-1", "", "+", "2x"}) EXPECT_FALSE(parse_u8(bad, u)) << bad;
}

TEST(Numbers, PlainDecimalsReadAsFromCharsReadsThem) {
  // Plain decimals take a shorter path than the general reading: every
  // value must be the same double, bit for bit.
  std::mt19937_64 random(15);
  std::vector<std::string> texts = {"9007199254740992", "9007199254740993", "0.0000000000000000000001",
                                    "0.00000000000000000000001", "1234567890123456789",
                                    "12345678901234567890", "-0", "-0.0", "4503599627370497.5"};
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    if (random() % 2) text += random() % 2 ? "-" : "+";
    const int digits = 1 + static_cast<int>(random() % 20);
    // A point index below digits puts '.' before that digit, while one of digits or digits + 1
    // adds no point. For example, digits = 3 and point = 0 gives ".ddd".
    const int point = static_cast<int>(random() % (digits + 2));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double fast = 0;
    ASSERT_TRUE(parse_number(text, fast)) << text;
    // std::from_chars rejects a leading '+', so the reference parse starts after it.
    const char* first = text.c_str() + (text[0] == '+' ? 1 : 0);
    double expected = 0;
    std::from_chars(first, text.c_str() + text.size(), expected);
    // The comparison is bitwise, so negative zero against positive zero counts as a mismatch,
    // where == would call them equal.
    ASSERT_EQ(std::memcmp(&fast, &expected, sizeof fast), 0) << text;
    // The same number followed by a blank, then another token.
    const std::string line = text + " 1";
    const char* end = line.data() + line.size();
    // The pointer form must stop right at the blank and return the end of the number it read.
    ASSERT_EQ(parse_number(line.data(), end, fast), line.data() + text.size()) << text;
    ASSERT_EQ(std::memcmp(&fast, &expected, sizeof fast), 0) << text;
  }
}

}  // namespace
