/*
 * Tests the GOCAD grammar parsers. Each takes a byte window and a start position and returns an
 * Outcome: Match, NoMatch, Fatal or NeedMore, with a position, a failure kind, or a needed count.
 * The show helpers turn each outcome and value into one short string, so every case is a single
 * string comparison. NeedMore means the window ended before the parser could decide. The number
 * cases set this against parse_number_in_text, which decides at the end of its text. The last
 * tests cover the value lists and the error messages built from failed outcomes.
 */
#include "orvex_parsers/gocad/grammar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/number_text.hpp"

namespace orvex_parsers {
namespace {

// Short text of an outcome: "ok@N", "no:Kind@N", "fatal:Kind", "more:N" ("more:?").
std::string show(const Outcome& o) {
  // Match and NoMatch show their position, Fatal only its kind, and NeedMore its needed count, or
  // "?" when that count is zero.
  switch (o.status) {
    case Status::Match: return "ok@" + std::to_string(o.pos);
    case Status::NoMatch:
      return "no:" + std::string(failure_kind_name(o.kind)) + "@" + std::to_string(o.pos);
    case Status::Fatal: return "fatal:" + std::string(failure_kind_name(o.kind));
    case Status::NeedMore: return o.needed ? "more:" + std::to_string(o.needed) : "more:?";
  }
  // Reached only when the status holds none of the four listed values.
  return "?";
}
// The value is appended only on a match, so the value of a failed parse is never shown.
template <class T>
std::string show(const Parsed<T>& p, std::string value) {
  return p.matched() ? show(static_cast<const Outcome&>(p)) + " " + value : show(p);
}
std::string show_text(const Parsed<std::string_view>& p) {
  return show(p, "'" + std::string(p.value) + "'");
}

TEST(Grammar, LinesAndBlanks) {
  EXPECT_EQ(show_text(line_content("abc\r\ndef", 0)), "ok@3 'abc'");
  EXPECT_EQ(show_text(line_content("abc\ndef", 0)), "ok@3 'abc'");
  // A lone "\r" not followed by "\n" is a mismatch at the line's start, while "\n" and "\r\n" both
  // end a line before position 3.
  EXPECT_EQ(show_text(line_content("abc\rdef\n", 0)), "no:Mismatch@0");
  // Text that ends without a line ending asks for more with no known count. A trailing "\r" does
  // too, since "\n" may still follow.
  EXPECT_EQ(show_text(line_content("abc", 0)), "more:?");
  EXPECT_EQ(show_text(line_content("abc\r", 0)), "more:?");
  EXPECT_EQ(show(line_ending("\r", 0)), "more:2");
  EXPECT_EQ(show(line_ending("", 0)), "more:1");
  EXPECT_EQ(show(line_ending("a", 0)), "no:LineEndingRequired@0");
  EXPECT_EQ(show(line_ending("\r\nx", 0)), "ok@2");
  // skip_line moves past the line ending to position 4, but its value is only the text before it.
  EXPECT_EQ(show_text(skip_line("ab\r\ncd", 0)), "ok@4 'ab'");
  EXPECT_EQ(show(blanks(" \tx", 0)), "ok@2");
  // Only space and tab count as blanks. Form feed and the UTF-8 no-break space both fail.
  EXPECT_EQ(show(blanks("\fx", 0)), "no:BlanksRequired@0");
  EXPECT_EQ(show(blanks("\xC2\xA0x", 0)), "no:BlanksRequired@0");
  // Blanks that run to the window's end ask for one more byte, since more blanks could follow.
  EXPECT_EQ(show(blanks("  ", 0)), "more:1");
  EXPECT_EQ(show(optional_blanks("x", 0)), "ok@0");
  EXPECT_EQ(show(optional_blanks("", 0)), "more:1");
  // A window holding only a prefix of the keyword asks for more, here two bytes. A byte that
  // differs from the keyword is a mismatch.
  EXPECT_EQ(show(keyword("VR", 0, "VRTX")), "more:2");
  EXPECT_EQ(show(keyword("VX", 0, "VRTX")), "no:Mismatch@0");
}

TEST(Grammar, Tokens) {
  auto bare = [](std::string_view w) {
    return show_text(take_bare_token(w, 0, is_bare_token_stop, false));
  };
  // A bare token ends at blanks, the no-break space, or "{". Its bytes must be valid UTF-8, so a
  // Latin-1 byte, a cut character, or a stray continuation byte fails at 0.
  EXPECT_EQ(bare("ab\xC2\xA0" "cd"), "ok@2 'ab'");
  EXPECT_EQ(bare("ab{c"), "ok@2 'ab'");
  EXPECT_EQ(bare("abc"), "ok@3 'abc'");          // runs to the window end, never more
  EXPECT_EQ(bare("\xF6l"), "no:BadToken@0");     // Latin-1, not UTF-8
  EXPECT_EQ(bare("a\xC3"), "no:BadToken@0");     // cut inside a character
  EXPECT_EQ(bare("\xF0\x9F\x98\x80\x80"), "no:BadToken@0");  // fourth continuation byte
  EXPECT_EQ(bare("\xC3\xA9t\xC3\xA9 x"), "ok@5 '\xC3\xA9t\xC3\xA9'");
  EXPECT_EQ(bare(" x"), "no:BadToken@0");
  // With the last argument true, an empty token is accepted at the start position.
  EXPECT_EQ(show_text(take_bare_token(" x", 0, is_bare_token_stop, true)), "ok@0 ''");

  // The position ends past the closing quote. The value drops the quotes and keeps braces and
  // newlines. An unclosed quote asks for more.
  EXPECT_EQ(show_text(parse_quoted("\"a b {c}\" rest", 0)), "ok@9 'a b {c}'");
  EXPECT_EQ(show_text(parse_quoted("\"a\nb\"", 0)), "ok@5 'a\nb'");
  EXPECT_EQ(show_text(parse_quoted("\"open", 0)), "more:?");
  EXPECT_EQ(show_text(parse_quoted("\"", 0)), "more:?");
  EXPECT_EQ(show_text(parse_quoted("", 0)), "more:1");
  // Leading blanks are skipped first. A quoted empty string is an empty value, and a newline where
  // a token should be is BadToken at its own position.
  EXPECT_EQ(show_text(parse_blank_separated("  x y", 0)), "ok@3 'x'");
  EXPECT_EQ(show_text(parse_blank_separated(" \"\" y", 0)), "ok@3 ''");
  EXPECT_EQ(show_text(parse_blank_separated(" \n", 0)), "no:BadToken@1");
}

TEST(Grammar, Integers) {
  auto integer = [](std::string_view w) {
    auto p = parse_integer(w, 0);
    return show(p, std::to_string(p.value));
  };
  // One sign is allowed and the value must fit in 64 bits: 9223372036854775807 passes, one more
  // fails at 0. Digits at the window's end ask for one more byte.
  EXPECT_EQ(integer("42 "), "ok@2 42");
  EXPECT_EQ(integer("-7 "), "ok@2 -7");
  EXPECT_EQ(integer("+7 "), "ok@2 7");
  EXPECT_EQ(integer("1-2 "), "no:FailedConversion@0");
  EXPECT_EQ(integer("+-5 "), "no:FailedConversion@0");
  EXPECT_EQ(integer("9223372036854775807 "), "ok@19 9223372036854775807");
  EXPECT_EQ(integer("9223372036854775808 "), "no:FailedConversion@0");
  EXPECT_EQ(integer("x"), "no:FailedConversion@0");
  EXPECT_EQ(integer("42"), "more:1");

  std::int64_t v[4];
  // The digits 3 and 3 set how many values are read. Three values end at position 6, leaving " 4"
  // unread.
  auto run = parse_integer_run(" 1 2 3 4\n", 0, 3, 3, v);
  EXPECT_EQ(show(run), "ok@6");
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[2], 3);
  // Only two values before the newline fail when three are required, here at position 4.
  EXPECT_EQ(show(parse_integer_run(" 1 2\n", 0, 3, 3, v)), "no:BlanksRequired@4");
  // With 2 as the fourth argument, the run stops after two values at position 4 instead of failing
  // on "x".
  EXPECT_EQ(show(parse_integer_run(" 1 2 x\n", 0, 2, 3, v)), "ok@4");
  EXPECT_EQ(show(parse_integer_run(" 1 2", 0, 2, 3, v)), "more:1");
}

// The window form asks for more whenever a number touches the window's end, because more digits
// could follow. The text form decides there instead: "12" is 12, "-" is no number, and "1e" is
// fatal. A second dot ends the number, and "inf" is taken but "-inf" is not. Overflow gives
// infinity, underflow gives 0, and an exponent without digits is fatal.
TEST(Grammar, Numbers) {
  struct Case {
    const char* text;
    const char* window;  // window form
    const char* in_text; // text form over the same bytes
  };
  auto num = [](const Parsed<double>& p) { return show(p, platform::number_text(p.value)); };
  const Case cases[] = {
      {"1. ", "ok@2 1", "ok@2 1"},
      {".5 ", "ok@2 0.5", "ok@2 0.5"},
      {"-2.5e3 ", "ok@6 -2500", "ok@6 -2500"},
      {"1E-2 ", "ok@4 0.01", "ok@4 0.01"},
      {"+3 ", "ok@2 3", "ok@2 3"},
      {"-.5 ", "ok@3 -0.5", "ok@3 -0.5"},
      {"1.e2 ", "ok@4 100", "ok@4 100"},
      {"+.5e-1,", "ok@6 0.05", "ok@6 0.05"},
      {"-0 ", "ok@2 -0", "ok@2 -0"},
      {"1.5.2 ", "ok@3 1.5", "ok@3 1.5"},
      {"+-1 ", "no:NotANumber@0", "no:NotANumber@0"},
      {"NaN ", "ok@3 NaN", "ok@3 NaN"},
      {"Infinity ", "ok@8 inf", "ok@8 inf"},
      {"inf ", "ok@3 inf", "ok@3 inf"},
      {"1e999 ", "ok@5 inf", "ok@5 inf"},
      {"-1e999 ", "ok@6 -inf", "ok@6 -inf"},
      {"1e-999 ", "ok@6 0", "ok@6 0"},
      {"0.000001e-320 ", "ok@13 0", "ok@13 0"},
      {". ", "no:NotANumber@0", "no:NotANumber@0"},
      {"-inf ", "no:NotANumber@0", "no:NotANumber@0"},
      {"abc ", "no:NotANumber@0", "no:NotANumber@0"},
      {"1e ", "fatal:NotANumber", "fatal:NotANumber"},
      {"1e+x", "fatal:NotANumber", "fatal:NotANumber"},
      {"1.5abc", "ok@3 1.5", "ok@3 1.5"},
      {"12", "more:1", "ok@2 12"},
      {"12.", "more:1", "ok@3 12"},
      {"-", "more:1", "no:NotANumber@0"},
      {"1e", "more:1", "fatal:NotANumber"},
      {"1e5", "more:1", "ok@3 100000"},
      {"in", "more:1", "no:NotANumber@0"},
      {"inf", "more:1", "ok@3 inf"},
      {"", "more:1", "no:NotANumber@0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(num(parse_number(c.text, 0)), c.window) << c.text;
    EXPECT_EQ(num(parse_number_in_text(c.text, 0)), c.in_text) << c.text;
  }
}

// Numbers show as "F" plus their text and text values as "T", after the outcome, in list order.
std::string show_list(std::string_view text) {
  std::vector<LineValue> values;
  Outcome o = parse_value_list(text, values);
  std::string out = show(o);
  for (const auto& v : values) {
    out += v.is_float() ? " F" + platform::number_text(v.as_float())
                        : " T" + std::string(v.as_text());
  }
  return out;
}

TEST(Grammar, ValueLists) {
  // The list ends at the first item it cannot take: a doubled blank, a number glued to letters, or
  // a "{". The position of the outcome marks where. "-inf" is kept as text.
  EXPECT_EQ(show_list("1 abc 2.5"), "ok@9 F1 Tabc F2.5");
  EXPECT_EQ(show_list("1  2"), "ok@1 F1");
  EXPECT_EQ(show_list("1abc 2"), "ok@1 F1");
  EXPECT_EQ(show_list("{x}"), "ok@0");
  EXPECT_EQ(show_list("a\tb"), "ok@3 Ta Tb");
  EXPECT_EQ(show_list("-inf 1"), "ok@6 T-inf F1");
  // The outcome is cut out of the string because the values parsed before the fatal exponent are
  // appended after it.
  EXPECT_EQ(show_list("1 2e").substr(0, 16), "fatal:NotANumber");
  double t[3];
  // Two values are read into t from position 0, ending at position 4.
  EXPECT_EQ(show(parse_value_tuple(" 1 2 3", 0, 2, 2, t)), "ok@4");
  EXPECT_EQ(t[1], 2);
}

TEST(Grammar, LineValueEquality) {
  EXPECT_EQ(LineValue::Float(1), LineValue::Float(1.0));
  // Float values compare like doubles, so NaN never equals itself, and the text "1" never equals
  // the number 1.
  EXPECT_NE(LineValue::Float(NAN), LineValue::Float(NAN));
  EXPECT_EQ(LineValue::Text("a"), LineValue::Text("a"));
  EXPECT_NE(LineValue::Text("1"), LineValue::Float(1));
}

TEST(Grammar, FailureKindNamesAreFixedWords) {
  EXPECT_EQ(failure_kind_name(FailureKind::Mismatch), "Mismatch");
  EXPECT_EQ(failure_kind_name(FailureKind::RejectedLine), "RejectedLine");
  EXPECT_EQ(failure_kind_name(FailureKind::NotANumber), "NotANumber");
}

// Only RejectedLine quotes the text. "VRTX 1 2\nVRTX 2 3\n" quotes both lines, while a second line
// holding a lone "\r" leaves only the first. An incomplete line shows "unknown line", bad UTF-8
// shows "non-utf8 string", and a long line is cut to 100 bytes.
TEST(Grammar, ParserFailedError) {
  auto text_of = [](std::string_view window, Outcome o) {
    return parser_failed_error(window, o).message();
  };
  const Outcome rejected = Outcome::fail(0, FailureKind::RejectedLine);
  EXPECT_EQ(text_of("VRTX 1 2\nVRTX 2 3\n", rejected),
            "invalid syntax: 'Parser failed at/after line/Position `VRTX 1 2\nVRTX 2 3`' ");
  EXPECT_EQ(text_of("VRTX 1 2\nVRTX 2 3\rx\n", rejected),
            "invalid syntax: 'Parser failed at/after line/Position `VRTX 1 2`' ");
  EXPECT_EQ(text_of("VRTX 1 2\nVRTX 2", rejected),
            "invalid syntax: 'Parser failed at/after line/Position `unknown line`' ");
  EXPECT_EQ(text_of("VRTX 1 2", rejected),
            "invalid syntax: 'Parser failed at/after line/Position `unknown line`' ");
  EXPECT_EQ(text_of("\xF6\n", rejected),
            "invalid syntax: 'Parser failed at/after line/Position `non-utf8 string`' ");
  const std::string long_line(150, 'a');
  EXPECT_EQ(text_of(long_line + "\nb\n", rejected),
            "invalid syntax: 'Parser failed at/after line/Position `" + std::string(100, 'a') +
                "`' ");
  // The cut never splits a character: 99 ASCII bytes then a two-byte character.
  const std::string accented = std::string(99, 'a') + "\xC3\xA9" + "zz\n\n";
  // The cut backs off to 99 bytes, because byte 100 would fall inside the two-byte character.
  EXPECT_EQ(text_of(accented, rejected),
            "invalid syntax: 'Parser failed at/after line/Position `" + std::string(99, 'a') +
                "`' ");
  // NeedMore becomes the incomplete-file message, and other failures name only their kind.
  EXPECT_EQ(text_of("x", Outcome::need_more(0, 1)), "The file is incomplete");
  EXPECT_EQ(text_of("x", Outcome::fatal(0, FailureKind::NotANumber)),
            "invalid syntax: 'Parser with message NotANumber' ");
  EXPECT_EQ(text_of("x", Outcome::fail(0, FailureKind::Mismatch)),
            "invalid syntax: 'Parser with message Mismatch' ");
}

}  // namespace
}  // namespace orvex_parsers
