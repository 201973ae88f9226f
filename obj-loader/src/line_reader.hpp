#pragma once
// Reading OBJ and MTL text: lines out of a growing window over the input,
// the text of a line (UTF-8, or Latin-1 when the bytes are not UTF-8), white
// space as the formats count it, and numbers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "obj_loader/byte_input.hpp"

namespace obj_loader {

// Splits the input into lines. The window starts at `initial_capacity` bytes
// and doubles whenever one line does not fit, so a line of any length is read
// whole; only complete lines are handed out, and the rest is moved to the
// front of the window before more is read.
class LineReader {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 18;

  explicit LineReader(ByteInput& input, std::size_t initial_capacity = kDefaultCapacity);

  // The next line without its line feed and a carriage return before it;
  // false at the end of the input or when reading failed (see failed()).
  bool next(std::string_view& line);
  bool failed() const noexcept { return failed_; }
  // The 1-based number of the line last handed out.
  std::uint64_t line_number() const noexcept { return line_number_; }

 private:
  bool fill();

  ByteInput& input_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;    // first byte not yet handed out
  std::size_t end_ = 0;      // end of the bytes read
  std::size_t scanned_ = 0;  // bytes from begin_ known to hold no line feed
  bool at_end_ = false;
  bool failed_ = false;
  std::uint64_t line_number_ = 0;
};

// The text of a line: the bytes themselves when they are valid UTF-8, else
// every byte as the character of that code (Latin-1) encoded as UTF-8 into
// `scratch`, whose storage is reused from line to line.
std::string_view line_text(std::string_view bytes, std::string& scratch);

// The length of the white-space character at p (tab, line feed, vertical tab,
// form feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), or 0.
std::size_t space_length(const char* p, const char* end) noexcept;

const char* skip_space(const char* p, const char* end) noexcept;
// The end of the token starting at p.
const char* token_end(const char* p, const char* end) noexcept;
// `text` without white space at either end.
std::string_view trim(std::string_view text) noexcept;

// Splits a text into tokens at white space.
class Tokens {
 public:
  explicit Tokens(std::string_view text) noexcept
      : p_(text.data()), end_(text.data() + text.size()) {}
  // The next token, or false when only white space is left.
  bool next(std::string_view& token) noexcept;
  // What follows the last token handed out, untrimmed.
  std::string_view rest() const noexcept { return {p_, static_cast<std::size_t>(end_ - p_)}; }

 private:
  const char* p_;
  const char* end_;
};

// A number at p, which must end at `end` or at white space: an optional sign,
// decimal digits with at most one point and at least one digit, an optional
// exponent; or inf, infinity or nan in any letter case with an optional sign.
// A value too large for a double reads as an infinity, one too small as
// zero. Returns the end of the number, or nullptr when the token is no number.
const char* parse_number(const char* p, const char* end, double& out) noexcept;
bool parse_number(std::string_view token, double& out) noexcept;

// A reference number: an optional sign and decimal digits within 64 bits.
bool parse_reference(std::string_view token, std::int64_t& out) noexcept;

// An optional '+' and decimal digits with a value up to 255.
bool parse_u8(std::string_view token, std::uint8_t& out) noexcept;

}  // namespace obj_loader
