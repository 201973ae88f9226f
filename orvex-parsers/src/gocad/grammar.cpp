/*
 * Holds the grammar's building blocks. Each parser reads a byte view `w` from position `pos` and
 * returns an Outcome or a Parsed value: a match with the position after it, a failure tagged with
 * a FailureKind, a Fatal failure, or NeedMore with a count of bytes, given when the view ends
 * before the answer is known. Number parsing has a window form and a text form; in the text form
 * the end of the text simply ends the number. Larger rules (runs, value lists) are built from
 * these parsers, and parser_failed_error turns a failed Outcome into the ParserError that callers
 * report.
 */
#include "orvex_parsers/gocad/grammar.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/text.hpp"

namespace orvex_parsers {

namespace {

// The names follow FailureKind's order, so failure_kind_name can index this array by the enum
// value; the static_assert checks that the count reaches RejectedLine.
constexpr std::string_view kFailureKindNames[] = {
    "Mismatch",         "FailedConversion",   "RejectedToken",     "BadToken",
    "BadHexField",      "NoProgress",         "ShortHexColor",     "BlanksRequired",
    "WhiteSpaceRequired", "CharacterRequired", "LineEndingRequired", "NotANumber",
    "RejectedLine",
};
static_assert(std::size(kFailureKindNames) ==
              static_cast<std::size_t>(FailureKind::RejectedLine) + 1);

// C0 controls, DEL, and the C1 range 0x80 to 0x9F.
bool is_control(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Case-insensitive comparison of the bytes at pos with `word`:
// 1 = whole word matched, 0 = differs, -1 = window ended inside a match.
int word_no_case(std::string_view w, std::size_t pos, std::string_view word) noexcept {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (pos + i >= w.size()) return -1;
    // Only the window's byte is lowered, so `word` must be given in lower case, as "nan",
    // "infinity" and "inf" are.
    if (ascii_lower(w[pos + i]) != word[i]) return 0;
  }
  return 1;
}

// Converts a matched decimal number text (sign, digits, '.', exponent).
double convert_decimal(std::string_view t) noexcept {
  const char* b = t.data();
  const char* e = t.data() + t.size();
  // from_chars rejects a leading '+', so it is skipped here.
  if (b != e && *b == '+') ++b;
  double v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v, std::chars_format::general);
  // If from_chars fails, the value is out of range, since the scanner has already checked the
  // text's form.
  if (ec == std::errc()) return v;
  // Out of range: the nearest double is an infinity or a zero. Decide which
  // from the decimal magnitude of the first significant digit.
  const bool negative = *b == '-';
  if (negative) ++b;
  std::int64_t lead = 0;  // power of ten of the first non-zero digit, before the exponent
  bool seen_point = false, found = false;
  std::int64_t int_digits = 0, frac_zeros = 0;
  const char* p = b;
  // Finds the power of ten of the first non-zero digit in the mantissa. For "0.00012", frac_zeros
  // ends at 3 and lead is -4; for "123" lead is 2, set below from the three integer digits.
  for (; p != e && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      seen_point = true;
      continue;
    }
    if (!found) {
      if (*p != '0') {
        found = true;
        if (seen_point) lead = -(frac_zeros + 1);
      } else if (seen_point) {
        ++frac_zeros;
      }
    }
    if (found && !seen_point) ++int_digits;
  }
  if (found && int_digits > 0) lead = int_digits - 1;
  std::int64_t exponent = 0;
  if (p != e) {
    ++p;
    bool eneg = false;
    if (p != e && (*p == '+' || *p == '-')) eneg = *p++ == '-';
    for (; p != e; ++p) {
      // Digits stop adding once the exponent passes a billion, so the int64 cannot overflow while
      // the result keeps its sign.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (eneg) exponent = -exponent;
  }
  // For "123e400", lead + exponent is 2 + 400 > 0, giving infinity. For "0.00012e-400", it is -4 -
  // 400, giving zero.
  const double big = (lead + exponent > 0) ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -big : big;
}

// Shared scanner of both number forms. In the window form (`text` false) the
// window's end inside the number asks for one more byte.
Parsed<double> scan_number(std::string_view w, std::size_t pos, bool text) noexcept {
  const std::size_t n = w.size();
  const std::size_t start = pos;
  std::size_t p = pos;
  auto at_end = [&](std::size_t q) { return q >= n; };
  // An empty number fails in the text form. The window form asks for one more byte.
  if (at_end(p)) {
    return text ? Outcome::fail(p, FailureKind::NotANumber) : Outcome::need_more(p, 1);
  }
  bool sign = false;
  if (w[p] == '+' || w[p] == '-') {
    sign = true;
    ++p;
    if (at_end(p)) {
      return text ? Outcome::fail(start, FailureKind::NotANumber) : Outcome::need_more(p, 1);
    }
  }
  std::size_t q = p;
  while (q < n && is_digit(w[q])) ++q;
  const bool int_digits = q > p;
  // In the window form, digits that run to the view's end may continue past it.
  if (at_end(q) && int_digits && !text) return Outcome::need_more(q, 1);
  bool frac_digits = false;
  std::size_t mantissa_end = q;
  if (q < n && w[q] == '.') {
    std::size_t r = q + 1;
    while (r < n && is_digit(w[r])) ++r;
    frac_digits = r > q + 1;
    // This also covers a lone '.' at the end, as in "-." when the window ends there.
    if (at_end(r) && !text && (int_digits || frac_digits || r == q + 1)) {
      return Outcome::need_more(r, 1);
    }
    if (int_digits || frac_digits) mantissa_end = r;
  }
  // No digits at all: only the words nan, infinity and inf remain, and none may follow a sign.
  if (!int_digits && !frac_digits) {
    if (sign) return Outcome::fail(start, FailureKind::NotANumber);
    // The words, "infinity" before "inf".
    const int nan = word_no_case(w, p, "nan");
    if (nan == 1) return {p + 3, std::numeric_limits<double>::quiet_NaN()};
    const int infinity = word_no_case(w, p, "infinity");
    if (infinity == 1) return {p + 8, std::numeric_limits<double>::infinity()};
    // In the window form, a word cut off by the view's end (for example "infi" at the end) asks
    // for more bytes before "inf" can match short.
    if (!text && (nan == -1 || infinity == -1)) return Outcome::need_more(n, 1);
    const int inf = word_no_case(w, p, "inf");
    if (inf == 1) return {p + 3, std::numeric_limits<double>::infinity()};
    return Outcome::fail(start, FailureKind::NotANumber);
  }
  std::size_t end = mantissa_end;
  if (end < n && (w[end] == 'e' || w[end] == 'E')) {
    std::size_t r = end + 1;
    if (r < n && (w[r] == '+' || w[r] == '-')) ++r;
    if (at_end(r)) {
      // An exponent marker with no digits after it (as in "1.5e" or "2e+x") is Fatal, not a plain
      // mismatch.
      return text ? Outcome::fatal(r, FailureKind::NotANumber) : Outcome::need_more(r, 1);
    }
    if (!is_digit(w[r])) return Outcome::fatal(r, FailureKind::NotANumber);
    while (r < n && is_digit(w[r])) ++r;
    if (at_end(r) && !text) return Outcome::need_more(r, 1);
    end = r;
  }
  return {end, convert_decimal(w.substr(start, end - start))};
}

}  // namespace

// The enum value indexes kFailureKindNames. This is valid for every kind up to RejectedLine.
std::string_view failure_kind_name(FailureKind kind) noexcept {
  return kFailureKindNames[static_cast<std::size_t>(kind)];
}

// Bare tokens end at control characters, Unicode white space and braces.
bool is_bare_token_stop(char32_t c) noexcept {
  return is_control(c) || platform::is_unicode_white_space(c) || c == U'{' || c == U'}';
}

// Unlike a bare token, white space does not stop this token; ':' and ';' do.
bool is_token_stop(char32_t c) noexcept {
  return is_control(c) || c == U':' || c == U';' || c == U'{' || c == U'}';
}

// ---------------------------------------------------------------------------

Outcome keyword(std::string_view w, std::size_t pos, std::string_view word) noexcept {
  const std::size_t avail = w.size() - pos;
  // The match is case-sensitive. With nothing available, the whole word is asked for.
  if (avail == 0) return Outcome::need_more(pos, word.size());
  if (avail >= word.size()) {
    if (std::memcmp(w.data() + pos, word.data(), word.size()) == 0) {
      return Outcome::match(pos + word.size());
    }
    return Outcome::fail(pos, FailureKind::Mismatch);
  }
  // A matching prefix cut by the view's end asks for the rest. With "EN" at the end and word
  // "END", that is one byte.
  if (std::memcmp(w.data() + pos, word.data(), avail) == 0) {
    return Outcome::need_more(w.size(), word.size() - avail);
  }
  return Outcome::fail(pos, FailureKind::Mismatch);
}

// Gives the line's text without its ending; the position returned sits on the CR or LF.
Parsed<std::string_view> line_content(std::string_view w, std::size_t pos) noexcept {
  const char* base = w.data();
  const std::size_t n = w.size() - pos;
  if (n == 0) return Outcome::need_more(pos);
  const char* start = base + pos;
  const void* lf = std::memchr(start, '\n', n);
  const std::size_t limit = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : n;
  // A CR is looked for only before the first LF, so a CR on a later line cannot end this one.
  const void* cr = std::memchr(start, '\r', limit);
  if (cr) {
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(cr) - start);
    // A CR as the last byte may be half of a CRLF, so more input is needed.
    if (pos + at + 1 == w.size()) return Outcome::need_more(w.size());
    // A CR not followed by LF fails the line.
    if (w[pos + at + 1] != '\n') return Outcome::fail(pos, FailureKind::Mismatch);
    return {pos + at, w.substr(pos, at)};
  }
  // With no LF in view, the line may go on, so NeedMore is returned even for a last line that
  // lacks an ending.
  if (!lf) return Outcome::need_more(w.size());
  return {pos + limit, w.substr(pos, limit)};
}

Outcome line_ending(std::string_view w, std::size_t pos) noexcept {
  if (pos >= w.size()) return Outcome::need_more(pos, 1);
  if (w[pos] == '\n') return Outcome::match(pos + 1);
  if (w[pos] == '\r') {
    // A trailing CR asks for two bytes counted from `pos`, enough for the CRLF.
    if (pos + 1 >= w.size()) return Outcome::need_more(pos, 2);
    if (w[pos + 1] == '\n') return Outcome::match(pos + 2);
  }
  return Outcome::fail(pos, FailureKind::LineEndingRequired);
}

// Returns the line's text and the position after its LF or CRLF.
Parsed<std::string_view> skip_line(std::string_view w, std::size_t pos) noexcept {
  auto content = line_content(w, pos);
  if (!content.matched()) return content;
  Outcome end = line_ending(w, content.pos);
  if (!end.matched()) return end;
  return {end.pos, content.value};
}

Outcome blanks(std::string_view w, std::size_t pos) noexcept {
  if (pos >= w.size()) return Outcome::need_more(pos, 1);
  if (!is_blank(w[pos])) return Outcome::fail(pos, FailureKind::BlanksRequired);
  std::size_t p = pos + 1;
  while (p < w.size() && is_blank(w[p])) ++p;
  // Requires at least one blank. Blanks that reach the view's end ask for more, since more blanks
  // or the next item may follow.
  if (p >= w.size()) return Outcome::need_more(p, 1);
  return Outcome::match(p);
}

// Like blanks, but zero blanks also match.
Outcome optional_blanks(std::string_view w, std::size_t pos) noexcept {
  std::size_t p = pos;
  while (p < w.size() && is_blank(w[p])) ++p;
  if (p >= w.size()) return Outcome::need_more(p, 1);
  return Outcome::match(p);
}

// ---------------------------------------------------------------------------

Parsed<std::string_view> take_bare_token(std::string_view w, std::size_t pos, StopTest stop,
                                         bool may_be_empty) noexcept {
  const std::size_t n = w.size();
  std::size_t p = pos;
  while (p < n) {
    const auto b = static_cast<unsigned char>(w[p]);
    // ASCII bytes are tested against `stop` directly. Other bytes are decoded as a full UTF-8
    // character first.
    if (b < 0x80) {
      if (stop(b)) break;
      ++p;
      continue;
    }
    // One character: the lead byte and up to three continuation bytes.
    std::size_t q = p + 1;
    while (q < n && (static_cast<unsigned char>(w[q]) & 0xC0) == 0x80) {
      // A lead byte with more than three continuation bytes is never valid UTF-8.
      if (q - p == 4) return Outcome::fail(pos, FailureKind::BadToken);
      ++q;
    }
    const platform::Utf8Unit unit = platform::next_utf8_unit(w.substr(p, q - p));
    // The collected bytes must decode as exactly one valid character, or the token fails as a
    // whole.
    if (unit.kind != platform::Utf8Unit::Kind::Valid || unit.length != q - p) {
      return Outcome::fail(pos, FailureKind::BadToken);
    }
    if (stop(unit.code_point)) break;
    p = q;
  }
  // A token that reaches the view's end matches up to there. An empty token fails unless
  // `may_be_empty` allows it.
  if (p == pos && !may_be_empty) return Outcome::fail(pos, FailureKind::BadToken);
  return {p, w.substr(pos, p - pos)};
}

Parsed<std::string_view> parse_quoted(std::string_view w, std::size_t pos) noexcept {
  if (pos >= w.size()) return Outcome::need_more(pos, 1);
  // The quoted text is returned without its quotes and with no escapes; the first '"' after the
  // opening one closes it.
  if (w[pos] == '"') {
    const std::size_t from = pos + 1;
    const void* close =
        from < w.size() ? std::memchr(w.data() + from, '"', w.size() - from) : nullptr;
    // With no closing quote in view, more bytes are asked for.
    if (!close) return Outcome::need_more(w.size());
    const auto at = static_cast<std::size_t>(static_cast<const char*>(close) - w.data());
    return {at + 1, w.substr(from, at - from)};
  }
  return take_bare_token(w, pos, is_bare_token_stop, true);
}

Parsed<std::string_view> parse_blank_separated(std::string_view w, std::size_t pos) noexcept {
  Outcome b = blanks(w, pos);
  if (!b.matched()) return b;
  // blanks matched, so it stopped before the view's end, which makes b.pos a readable byte.
  if (w[b.pos] == '"') return parse_quoted(w, b.pos);
  return take_bare_token(w, b.pos, is_bare_token_stop, false);
}

// ---------------------------------------------------------------------------

Parsed<std::int64_t> parse_integer(std::string_view w, std::size_t pos) noexcept {
  const std::size_t n = w.size();
  std::size_t p = pos;
  // Common case in one pass: an optional sign and at most 18 digits, which
  // cannot overflow, ending at a byte that is neither digit nor sign.
  const bool negative = p < n && w[p] == '-';
  // The sign is read only when a byte is present, so an empty view falls to the general case and
  // asks for more.
  if (p < n && (w[p] == '-' || w[p] == '+')) ++p;
  const std::size_t digits_start = p;
  std::int64_t v = 0;
  while (p < n && is_digit(w[p]) && p - digits_start < 18) v = v * 10 + (w[p++] - '0');
  // The fast path needs a byte after the digits that is neither a digit nor a sign. A 19th digit,
  // a sign (as in "12-3") or the view's end sends the number to the general case.
  if (p < n && p > digits_start && !is_digit(w[p]) && w[p] != '+' && w[p] != '-') {
    return {p, negative ? -v : v};
  }
  // General case: the longest run of digits and signs.
  p = pos;
  while (p < n && (is_digit(w[p]) || w[p] == '+' || w[p] == '-')) ++p;
  // A run that reaches the view's end may go on, so the result waits for more bytes.
  if (p >= n) return Outcome::need_more(p, 1);
  auto parsed = platform::parse_i64(w.substr(pos, p - pos));
  if (!parsed) return Outcome::fail(pos, FailureKind::FailedConversion);
  return {p, *parsed};
}

namespace {

// Numbers that start with a digit, '.' or a sign go straight to from_chars,
// which accepts exactly the decimal forms of the grammar; what it stops at
// then decides between a match, an exponent without digits (Fatal) and the
// window's end (NeedMore in the window form). Words and failures take the
// full scanner.
Parsed<double> fast_number(std::string_view w, std::size_t pos, bool text) noexcept {
  const std::size_t n = w.size();
  if (pos >= n) return scan_number(w, pos, text);
  // from_chars takes a '-' but no '+'.
  const std::size_t from = w[pos] == '+' ? pos + 1 : pos;
  const std::size_t p = (w[pos] == '+' || w[pos] == '-') ? pos + 1 : pos;
  // Anything other than a digit or '.' after the sign (a word, or a failure) goes to the full
  // scanner.
  if (p >= n || !(is_digit(w[p]) || w[p] == '.')) return scan_number(w, pos, text);
  double v = 0;
  const char* first = w.data() + from;
  auto [ptr, ec] = std::from_chars(first, w.data() + n, v, std::chars_format::general);
  // from_chars rejects forms such as "." or "-.x". The scanner then gives the right failure or
  // NeedMore.
  if (ec == std::errc::invalid_argument) return scan_number(w, pos, text);
  const auto end = static_cast<std::size_t>(ptr - w.data());
  // If from_chars stops at the view's end, at an exponent marker it could not take (as in "1e"),
  // or at a '.', the scanner decides the outcome.
  if (end >= n || w[end] == 'e' || w[end] == 'E' || w[end] == '.') {
    return scan_number(w, pos, text);
  }
  // Out of range: convert_decimal picks infinity or zero, so "1e999" gives infinity.
  if (ec != std::errc()) v = convert_decimal(w.substr(pos, end - pos));
  return {end, v};
}

}  // namespace

// The window form: a number reaching the view's end asks for more bytes.
Parsed<double> parse_number(std::string_view w, std::size_t pos) noexcept {
  return fast_number(w, pos, false);
}

// The text form: the text's end ends the number.
Parsed<double> parse_number_in_text(std::string_view text, std::size_t pos) noexcept {
  return fast_number(text, pos, true);
}

namespace {

// Up to `max` times: blanks, then one `item`, stored in out[0..].
template <class T, class Item>
Parsed<std::size_t> blank_separated_run(std::string_view w, std::size_t pos, std::size_t min,
                                        std::size_t max, T* out, Item item) noexcept {
  std::size_t count = 0;
  std::size_t p = pos;
  while (count < max) {
    Outcome b = blanks(w, p);
    // The item is tried only after blanks matched. Otherwise the blanks' own outcome stands for
    // it.
    Parsed<T> v = b.matched() ? item(w, b.pos) : Parsed<T>(b);
    if (v.stops_choice()) return Outcome(v);
    if (!v.matched()) {
      // Fewer than `min` items makes the run fail. Past `min`, the run ends at the last item,
      // leaving any blanks after it unread. `out` must have room for `max` items.
      if (count < min) return Outcome(v);
      break;
    }
    out[count++] = v.value;
    p = v.pos;
  }
  return {p, count};
}

}  // namespace

Parsed<std::size_t> parse_integer_run(std::string_view w, std::size_t pos, std::size_t min,
                                      std::size_t max, std::int64_t* out) noexcept {
  return blank_separated_run(w, pos, min, max, out, parse_integer);
}

Parsed<std::size_t> parse_value_tuple(std::string_view text, std::size_t pos, std::size_t min,
                                      std::size_t max, double* out) noexcept {
  return blank_separated_run(text, pos, min, max, out, parse_number_in_text);
}

namespace {

// One value of a value list: a number in text, else a bare text token.
Parsed<LineValue> list_value(std::string_view text, std::size_t pos) noexcept {
  Parsed<double> number = parse_number_in_text(text, pos);
  // A number is tried first, so "12" becomes a Float and never Text. Text is used only when no
  // number matches.
  if (number.matched()) return {number.pos, LineValue::Float(number.value)};
  // A Fatal number such as "1e" stops here and is not taken as text.
  if (number.stops_choice()) return Outcome(number);
  auto token = take_bare_token(text, pos, is_bare_token_stop, false);
  if (!token.matched()) return Outcome(token);
  return {token.pos, LineValue::Text(token.value)};
}

}  // namespace

Outcome parse_value_list(std::string_view text, std::vector<LineValue>& out) {
  std::size_t p = 0;
  Parsed<LineValue> first = list_value(text, p);
  if (first.status == Status::Fatal) return first;
  // A first value that fails without being Fatal gives an empty list, matched at 0.
  if (!first.matched()) return Outcome::match(0);
  if (first.pos == p) return Outcome::fail(p, FailureKind::NoProgress);
  out.push_back(first.value);
  p = first.pos;
  // One blank byte is stepped over before each further value. The list ends at the first value
  // that does not parse, and the match position is the end of the last value taken.
  while (p < text.size() && is_blank(text[p])) {
    Parsed<LineValue> next = list_value(text, p + 1);
    if (next.status == Status::Fatal) return next;
    if (!next.matched()) break;
    if (next.pos == p + 1) return Outcome::fail(p + 1, FailureKind::NoProgress);
    out.push_back(next.value);
    p = next.pos;
  }
  return Outcome::match(p);
}

// ---------------------------------------------------------------------------

ParserError parser_failed_error(std::string_view window, const Outcome& outcome) {
  // A parse that ran out of input reports IncompleteFile.
  if (outcome.status == Status::NeedMore) return ParserError::IncompleteFile{};
  // For a rejected line, the message quotes that line and the one after it, when both are complete
  // UTF-8 lines.
  if (outcome.status == Status::NoMatch && outcome.kind == FailureKind::RejectedLine) {
    std::string text;
    auto first = line_content(window, outcome.pos);
    if (!first.matched()) {
      text = "unknown line";
    } else if (!platform::is_utf8(first.value)) {
      text = "non-utf8 string";
    } else {
      text.assign(first.value);
      Outcome end = line_ending(window, first.pos);
      auto second = end.matched() ? line_content(window, end.pos)
                                  : Parsed<std::string_view>(end);
      // If the following line is cut off, the quote gives "unknown line" instead of the first
      // line.
      if (second.status == Status::NeedMore || end.status == Status::NeedMore) {
        text = "unknown line";
      } else if (second.matched() && platform::is_utf8(second.value)) {
        text += "\n";
        text.append(second.value);
      }
    }
    // The quoted text is cut by platform::utf8_prefix to a limit of 100.
    text = std::string(platform::utf8_prefix(text, 100));
    return ParserError::InvalidSyntax{"Parser failed at/after line/Position `" + text + "`"};
  }
  // For any other failure, the message names only the failure kind.
  return ParserError::InvalidSyntax{"Parser with message " +
                                    std::string(failure_kind_name(outcome.kind))};
}

// The report carries `loc`, the source location passed in with the message.
platform::ErrorReport gocad_error(std::string message, std::source_location loc) {
  return platform::ErrorReport(std::move(message), loc);
}

}  // namespace orvex_parsers
