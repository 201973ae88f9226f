/*
 * Tests the UTF-8, hex and decimal helpers through tables of inputs and expected results. Decoding
 * splits text into units that end at maximal subparts: a broken sequence is one invalid unit,
 * reaching up to the first byte that cannot continue it. check_utf8, utf8_lossy, decode_utf8_lossy
 * and debug_quoted are each checked against that split. The raising forms, require_utf8 and
 * parse_i64_or_raise, are checked through the message of the ErrorReport they throw.
 */
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/error_report.hpp"

namespace {

using namespace platform;
using Kind = Utf8Unit::Kind;

// The replacement character as UTF-8, which the lossy forms put in place of each invalid unit.
const std::string kFffd(kReplacementCharacter);

TEST(Text, Utf8UnitsStopAtMaximalSubparts) {
  struct Case {
    std::string in;
    Kind kind;
    std::size_t length;
    char32_t code_point;
  };
  // A lead byte that can never start a valid sequence, or one followed by a byte not allowed there
  // (the overlong, surrogate and too-high cases), gives a one-byte invalid unit. A valid prefix
  // stopped by another byte is invalid over the prefix; one stopped by the end is truncated.
  const Case cases[] = {
      {"Ab", Kind::Valid, 1, U'A'},
      {"\xC3\xA9", Kind::Valid, 2, 0xE9},
      {"\xE2\x82\xAC", Kind::Valid, 3, 0x20AC},
      {"\xF0\x9F\x98\x80", Kind::Valid, 4, 0x1F600},
      {"\x80", Kind::Invalid, 1, 0},               // stray continuation byte
      {"\xFF", Kind::Invalid, 1, 0},
      {"\xC0\xAF", Kind::Invalid, 1, 0},           // overlong lead byte
      {"\xE0\x80\x80", Kind::Invalid, 1, 0},       // overlong three-byte form
      {"\xED\xA0\x80", Kind::Invalid, 1, 0},       // surrogate
      {"\xF4\x90\x80\x80", Kind::Invalid, 1, 0},   // above U+10FFFF
      {"\xE2\x82x", Kind::Invalid, 2, 0},          // broken off by a following byte
      {"\xE2\x82", Kind::Truncated, 2, 0},         // cut off by the end
      {"\xF0\x9F\x98", Kind::Truncated, 3, 0},
  };
  for (const auto& c : cases) {
    const Utf8Unit unit = next_utf8_unit(c.in);
    EXPECT_EQ(unit.kind, c.kind) << c.in;
    EXPECT_EQ(unit.length, c.length) << c.in;
    if (c.kind == Kind::Valid) {
      EXPECT_EQ(unit.code_point, c.code_point) << c.in;
    }
    // utf8_length gives the unit's length only for a valid unit, and 0 for an invalid or truncated
    // one.
    EXPECT_EQ(utf8_length(c.in), c.kind == Kind::Valid ? c.length : 0) << c.in;
  }
}

TEST(Text, Utf8CheckNamesTheFirstBadSubpart) {
  struct Case {
    std::string in;
    std::string message;  // empty: valid
  };
  // The message gives the bad unit's length and its starting index. In the fourth case the
  // three-byte prefix starts at index 1 and is broken by the x.
  const Case cases[] = {
      {"", ""},
      {"caf\xC3\xA9", ""},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"a\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 1"},
      {"ab\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& c : cases) {
    const auto error = check_utf8(c.in);
    // check_utf8 returns no error for valid text. is_utf8 and require_utf8 must agree with it, and
    // require_utf8 must throw an ErrorReport with the same message.
    EXPECT_EQ(error ? utf8_error_message(*error) : "", c.message) << c.in;
    EXPECT_EQ(is_utf8(c.in), c.message.empty()) << c.in;
    if (c.message.empty()) {
      EXPECT_NO_THROW(require_utf8(c.in));
    } else {
      try {
        require_utf8(c.in);
        ADD_FAILURE() << c.in;
      } catch (const ErrorReport& report) {
        EXPECT_EQ(report.message(), c.message);
      }
    }
  }
}

TEST(Text, LossyFormsReplaceEachMaximalSubpartOnce) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Each maximal subpart becomes one replacement. The overlong pair is two units, the surrogate
  // three and the value above U+10FFFF four, because each of those lead bytes stands alone and the
  // bytes after it are stray continuations.
  const Case cases[] = {
      {"", ""},
      {"plain/ascii", "plain/ascii"},
      {"caf\xC3\xA9/\xE2\x82\xAC/\xF0\x9F\x98\x80", "caf\xC3\xA9/\xE2\x82\xAC/\xF0\x9F\x98\x80"},
      {"bad\xFF" "byte", "bad" + kFffd + "byte"},
      {"cut\xE2\x82", "cut" + kFffd},
      {"broken\xE2\x82x", "broken" + kFffd + "x"},
      {"overlong\xC0\xAF", "overlong" + kFffd + kFffd},
      {"surrogate\xED\xA0\x80", "surrogate" + kFffd + kFffd + kFffd},
      {"above\xF4\x90\x80\x80", "above" + kFffd + kFffd + kFffd + kFffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    // The code points spell the same text.
    std::string encoded;
    // Decoding to code points and encoding them again must give the same text as utf8_lossy.
    for (char32_t cp : decode_utf8_lossy(c.in)) append_utf8(encoded, cp);
    EXPECT_EQ(encoded, c.out) << c.in;
  }
}

TEST(Text, Utf8PrefixNeverCutsACharacter) {
  const std::string text = "ab\xE2\x82\xAC" "c";  // a, b, euro sign, c
  // The limit is in bytes. The euro sign fills bytes 2 to 4, so any limit from 2 to 4 stops before
  // it rather than cut it.
  EXPECT_EQ(utf8_prefix(text, 100), text);
  EXPECT_EQ(utf8_prefix(text, 5), "ab\xE2\x82\xAC");
  EXPECT_EQ(utf8_prefix(text, 4), "ab");
  EXPECT_EQ(utf8_prefix(text, 3), "ab");
  EXPECT_EQ(utf8_prefix(text, 2), "ab");
  EXPECT_EQ(utf8_prefix(text, 0), "");
}

TEST(Text, ByteList) {
  // Each byte prints as an unsigned decimal, so the high byte shows as 246 and not as a negative
  // char value.
  EXPECT_EQ(byte_list("na\xF6"), "[110, 97, 246]");
  EXPECT_EQ(byte_list(""), "[]");
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
  // White space is judged by decoded code point at each end. The zero-width space and undecodable
  // bytes stop the trimming and are kept.
  const Case cases[] = {
      {" \t\n\v\f\r#x", "#x"},
      {"\xC2\x85\xC2\xA0#x\xE1\x9A\x80", "#x"},                 // U+0085, U+00A0, U+1680
      // U+2000, U+200A, U+2028, U+2029
      {"\xE2\x80\x80\xE2\x80\x8A#x\xE2\x80\xA8\xE2\x80\xA9", "#x"},
      {"\xE2\x80\xAF\xE2\x81\x9F#x\xE3\x80\x80", "#x"},         // U+202F, U+205F, U+3000
      {"#a b", "#a b"},                                         // inner white space stays
      {"\xE2\x80\x8B#x\xE2\x80\x8B", "\xE2\x80\x8B#x\xE2\x80\x8B"},  // U+200B is not white space
      {"\x80\x80 ", "\x80\x80"},                                // broken bytes are not white space
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << c.in;
  EXPECT_TRUE(is_unicode_white_space(0x3000));
  EXPECT_FALSE(is_unicode_white_space(0x1F));
  EXPECT_FALSE(is_unicode_white_space(0x200B));
}

TEST(Text, HexDigitsAndBytes) {
  struct Case {
    char first, second;
    int value;  // -1: refused
  };
  // parse_hex_byte takes digits of either case. As these cases show, a '+' before a single digit
  // is accepted, while '-', two '+' signs, a letter past f or a space are refused.
  const Case cases[] = {
      {'f', 'f', 255}, {'8', '0', 128}, {'A', 'b', 0xAB}, {'+', 'f', 15},
      {'+', '+', -1},  {'-', 'f', -1},  {'g', '0', -1},   {'0', ' ', -1},
  };
  for (const auto& c : cases) {
    const auto byte = parse_hex_byte(c.first, c.second);
    EXPECT_EQ(byte ? int{*byte} : -1, c.value) << c.first << c.second;
  }
  EXPECT_EQ(hex_digit_value('9'), 9);
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('x'), -1);

  // append_hex writes lowercase digits with no leading zeros, so 0 gives "0"; append_hex_byte
  // always writes two digits.
  std::string out;
  append_hex(out, 0);
  out += ' ';
  append_hex(out, 0x7F);
  out += ' ';
  append_hex(out, 0xDEADBEEFULL);
  out += ' ';
  append_hex_byte(out, 7);
  EXPECT_EQ(out, "0 7f deadbeef 07");
}

TEST(Text, DecimalIntegersAndTheirErrors) {
  struct Case {
    std::string in;
    std::optional<std::int64_t> value;
    std::string error;
  };
  // One sign and leading zeros are accepted. A space, a decimal point or a second sign count as
  // invalid digits, and overflow is reported as too large or too small by the number's sign.
  const Case cases[] = {
      {"42", 42, ""},
      {"+7", 7, ""},
      {"-0", 0, ""},
      {"007", 7, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"9223372036854775808", {}, "number too large to fit in target type"},
      {"+99999999999999999999", {}, "number too large to fit in target type"},
      {"-9223372036854775809", {}, "number too small to fit in target type"},
      {"", {}, "cannot parse integer from empty string"},
      {"+", {}, "invalid digit found in string"},
      {"--1", {}, "invalid digit found in string"},
      {"1a", {}, "invalid digit found in string"},
      {" 1", {}, "invalid digit found in string"},
      {"1.0", {}, "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_i64(c.in), c.value) << c.in;
    try {
      // For an error case parse_i64_or_raise must throw with that message; for a valid case it
      // must return the same value as parse_i64.
      EXPECT_EQ(parse_i64_or_raise(c.in), c.value.value_or(-1)) << c.in;
      EXPECT_TRUE(c.error.empty()) << c.in;
    } catch (const ErrorReport& report) {
      EXPECT_EQ(report.message(), c.error) << c.in;
    }
  }
  EXPECT_EQ(integer_error_text(IntegerError::InvalidDigit), "invalid digit found in string");

  // The second argument is the base. Any sign and a 0x prefix are refused, and one past UINT64_MAX
  // gives no value.
  EXPECT_EQ(parse_u64("65535"), 65535u);
  EXPECT_EQ(parse_u64("0101007F", 16), 0x0101007Fu);
  EXPECT_EQ(parse_u64("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_u64(""), std::nullopt);
  EXPECT_EQ(parse_u64("+1"), std::nullopt);
  EXPECT_EQ(parse_u64("-1"), std::nullopt);
  EXPECT_EQ(parse_u64("0x10", 16), std::nullopt);
}

TEST(Text, DebugQuotedShowsInvalidBytesAsTheCallerAsks) {
  struct Case {
    std::string in;
    std::string replaced;  // InvalidUtf8::Replace
    std::string escaped;   // InvalidUtf8::EscapeBytes
  };
  const Case cases[] = {
      {"abc", "\"abc\"", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
      {"\t\r\n", "\"\\t\\r\\n\"", "\"\\t\\r\\n\""},
      {std::string("\0\x01\x1F\x7F", 4), "\"\\0\\u{1}\\u{1f}\\u{7f}\"",
       "\"\\0\\u{1}\\u{1f}\\u{7f}\""},
      {"\xC3\xA9\xE2\x82\xAC", "\"\xC3\xA9\xE2\x82\xAC\"", "\"\xC3\xA9\xE2\x82\xAC\""},
      {"a\xFF", "\"a" + kFffd + "\"", "\"a\\u{ff}\""},
      {"cut\xE2\x82", "\"cut" + kFffd + "\"", "\"cut\\u{e2}\\u{82}\""},
      {"\\xff\x80", "\"\\\\xff" + kFffd + "\"", "\"\\\\xff\\u{80}\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_quoted(c.in), c.replaced) << c.in;
    EXPECT_EQ(debug_quoted(c.in, InvalidUtf8::EscapeBytes), c.escaped) << c.in;
  }
}

}  // namespace
