#pragma once
// The lexical rules of GOCAD ASCII text, written as a hand-made streaming
// parser over a byte window.
//
// A window is the part of a file read so far (std::string_view); it may end
// anywhere, inside a line, a token or a number. Every rule reads the window
// from a byte position and returns an Outcome:
//   Match     the rule's value; `pos` is the position after the matched text;
//   NoMatch   `pos` and `kind` say where and why; an enclosing choice tries
//             its next alternative;
//   Fatal     like NoMatch, but no further alternative is tried;
//   NeedMore  the window ended where more bytes could change the outcome;
//             `needed` is the least number of further bytes, 0 when not
//             known. The reader reads more and parses the same line again.
// Texts returned by the rules are views into the window: valid as long as
// the window's bytes stay in place. Nothing here allocates except value
// lists.
//
// Blanks are space and tab only. A line ends with "\n" or "\r\n"; a lone
// "\r" ends no line. Keywords compare byte by byte, case-sensitively.

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvex_parsers/parser_error.hpp"
#include "platform/error_report.hpp"

namespace orvex_parsers {

enum class Status : std::uint8_t { Match, NoMatch, Fatal, NeedMore };

// Why a rule did not match. Each kind has one fixed name (failure_kind_name).
enum class FailureKind : std::uint8_t {
  Mismatch,            // a keyword or fixed character differs; a lone "\r" inside a line
  FailedConversion,    // not a 64-bit integer; an unknown or non-UTF-8 object type word
  RejectedToken,       // a single-token line that is the word END
  BadToken,            // an empty bare token where one is required, or bytes not UTF-8
  BadHexField,         // a hexadecimal colour field that does not start with a hex digit
  NoProgress,          // a repetition matched without advancing
  ShortHexColor,       // fewer than six characters after "#"
  BlanksRequired,      // blanks required, none there
  WhiteSpaceRequired,  // white space required after END
  CharacterRequired,   // a required "{", "}", ":" or "#" is missing
  LineEndingRequired,  // a line ending required, something else follows
  NotANumber,          // no number where one is required; an exponent without digits (Fatal)
  RejectedLine,        // a reader refuses a line it does not accept
};

// The one-word name of a failure kind, shown in reader messages.
std::string_view failure_kind_name(FailureKind kind) noexcept;

// The result of a rule without its value.
struct Outcome {
  Status status = Status::Match;
  FailureKind kind = FailureKind::Mismatch;  // for NoMatch and Fatal
  std::size_t pos = 0;                       // Match: after the text; failures: where
  std::size_t needed = 0;                    // NeedMore: bytes at least, 0 = not stated

  bool matched() const noexcept { return status == Status::Match; }
  bool no_match() const noexcept { return status == Status::NoMatch; }
  // Fatal or NeedMore: an enclosing choice stops at once.
  bool stops_choice() const noexcept {
    return status == Status::Fatal || status == Status::NeedMore;
  }

  static Outcome match(std::size_t pos) noexcept { return {Status::Match, {}, pos, 0}; }
  static Outcome fail(std::size_t pos, FailureKind kind) noexcept {
    return {Status::NoMatch, kind, pos, 0};
  }
  static Outcome fatal(std::size_t pos, FailureKind kind) noexcept {
    return {Status::Fatal, kind, pos, 0};
  }
  static Outcome need_more(std::size_t pos, std::size_t needed = 0) noexcept {
    return {Status::NeedMore, {}, pos, needed};
  }
};

// An Outcome with the rule's value (meaningful only on Match).
template <class T>
struct Parsed : Outcome {
  T value{};

  Parsed() = default;
  Parsed(const Outcome& o) : Outcome(o) {}  // NOLINT: failures pass up as they are
  Parsed(std::size_t at, T v) : Outcome(Outcome::match(at)), value(std::move(v)) {}
};

// ---------------------------------------------------------------------------
// Character classes

inline bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }
// White space after END and SPLIT.
inline bool is_white_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
inline bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
// Stop characters of bare tokens: control characters, Unicode white space, braces.
bool is_bare_token_stop(char32_t c) noexcept;
// Stop characters of brace-block keys: ':', ';', braces and control characters.
bool is_token_stop(char32_t c) noexcept;

// ---------------------------------------------------------------------------
// Lines and blanks

// Exact keyword at pos; NeedMore(missing bytes) when the window ends inside it.
Outcome keyword(std::string_view w, std::size_t pos, std::string_view word) noexcept;
// The bytes up to the line ending; pos stays at the line ending.
Parsed<std::string_view> line_content(std::string_view w, std::size_t pos) noexcept;
// Exactly one "\n" or "\r\n".
Outcome line_ending(std::string_view w, std::size_t pos) noexcept;
// line_content, then line_ending.
Parsed<std::string_view> skip_line(std::string_view w, std::size_t pos) noexcept;
// One or more blanks.
Outcome blanks(std::string_view w, std::size_t pos) noexcept;
// Zero or more blanks; a non-blank byte must follow within the window.
Outcome optional_blanks(std::string_view w, std::size_t pos) noexcept;

// ---------------------------------------------------------------------------
// Tokens

using StopTest = bool (*)(char32_t) noexcept;

// A run of UTF-8 characters up to a stop character or the end of the window
// (never NeedMore). Bytes that are not UTF-8 are BadToken.
Parsed<std::string_view> take_bare_token(std::string_view w, std::size_t pos, StopTest stop,
                                         bool may_be_empty) noexcept;
// A double-quoted token (any bytes up to the next quote, quotes excluded),
// else a bare token that may be empty.
Parsed<std::string_view> parse_quoted(std::string_view w, std::size_t pos) noexcept;
// Blanks, then a quoted token or a bare token of at least one character.
Parsed<std::string_view> parse_blank_separated(std::string_view w, std::size_t pos) noexcept;

// ---------------------------------------------------------------------------
// Numbers

// A run of digits and signs that must be a signed 64-bit integer ("1-2" is
// one run and no integer). A run reaching the window end needs 1 more byte.
Parsed<std::int64_t> parse_integer(std::string_view w, std::size_t pos) noexcept;
// A floating-point number that needs a following character (window form):
// [+-] digits [. digits] | [+-] . digits, optional exponent; or, unsigned,
// "nan", "infinity", "inf" in any case. An exponent marker without digits is
// Fatal.
Parsed<double> parse_number(std::string_view w, std::size_t pos) noexcept;
// The same over a delimited text: digits may run to its end.
Parsed<double> parse_number_in_text(std::string_view text, std::size_t pos) noexcept;

// Up to `max` times: blanks, then an integer, stored in out[0..]. Stops at
// the first attempt that does not match; with fewer than `min` integers the
// run fails with that attempt's outcome. `out` has room for `max` values.
// The value is the count read.
Parsed<std::size_t> parse_integer_run(std::string_view w, std::size_t pos, std::size_t min,
                                      std::size_t max, std::int64_t* out) noexcept;
// The same with numbers in text.
Parsed<std::size_t> parse_value_tuple(std::string_view text, std::size_t pos, std::size_t min,
                                      std::size_t max, double* out) noexcept;

// A value of a property value list: a number or a text token.
struct LineValue {
  std::variant<double, std::string_view> value;  // index 0 Float, 1 Text

  static LineValue Float(double v) noexcept { return {v}; }
  static LineValue Text(std::string_view t) noexcept { return {t}; }
  bool is_float() const noexcept { return value.index() == 0; }
  double as_float() const noexcept { return std::get<0>(value); }
  std::string_view as_text() const noexcept { return std::get<1>(value); }
  // Floats equal numerically (NaN equals nothing), texts by bytes.
  friend bool operator==(const LineValue&, const LineValue&) = default;
};

// Values separated by exactly one space or tab; appends them to `out`.
// Whatever follows the list in `text` is left unread.
Outcome parse_value_list(std::string_view text, std::vector<LineValue>& out);

// ---------------------------------------------------------------------------
// Messages

// The reader error for a failed rule over `window`: NeedMore gives
// IncompleteFile; NoMatch of kind RejectedLine names the rejected line
// ("Parser failed at/after line/Position `...`"); anything else names the
// failure kind ("Parser with message ...").
ParserError parser_failed_error(std::string_view window, const Outcome& outcome);

// An error report with a message and the raising statement's location.
platform::ErrorReport gocad_error(std::string message,
                                  std::source_location loc = std::source_location::current());

}  // namespace orvex_parsers
