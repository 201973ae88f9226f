#pragma once
// Byte text as the program meets it: UTF-8 that need not be valid, hex
// digits, decimal integers, Unicode white space and the quoted debugging
// form of a text.
//
// Invalid UTF-8 follows one rule everywhere: a walk over the bytes stops at
// each maximal subpart (the longest run that starts a character without
// completing it, at least one byte), and lossy forms replace each such
// subpart by one U+FFFD.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// ------------------------------------------------------------------ UTF-8

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// The unit at the start of a non-empty byte text: one character, or one
// maximal subpart that is not a character.
struct Utf8Unit {
  enum class Kind : std::uint8_t {
    Valid,      // a character (no overlong form, no surrogate, at most U+10FFFF)
    Invalid,    // a subpart that a following byte breaks off
    Truncated,  // a subpart that the end of the text cuts off
  };
  Kind kind = Kind::Valid;
  std::size_t length = 0;  // 1 to 4
  char32_t code_point = 0;  // only for Valid
};
Utf8Unit next_utf8_unit(std::string_view bytes) noexcept;

// Length of the character at the start of `bytes`, or 0 when they do not
// start with a complete, valid one.
std::size_t utf8_length(std::string_view bytes) noexcept;

// Where a text stops being UTF-8: the valid prefix's length and the length of
// the invalid subpart, which is empty when the text ends inside a character.
struct Utf8Error {
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> error_len;
};
std::optional<Utf8Error> check_utf8(std::string_view bytes) noexcept;
inline bool is_utf8(std::string_view bytes) noexcept { return !check_utf8(bytes); }

// The decoding error's text, naming the subpart's length and index.
std::string utf8_error_message(const Utf8Error& error);
// Throws an ErrorReport with the decoding error's text when the bytes are not UTF-8.
void require_utf8(std::string_view bytes);

std::string utf8_lossy(std::string_view bytes);
std::u32string decode_utf8_lossy(std::string_view bytes);
void append_utf8(std::string& out, char32_t code_point);

// The longest prefix of at most max_bytes that does not end inside a
// character (a character cut by the limit is left out whole).
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept;

// Bytes as a bracketed list of decimal numbers: "[110, 97]".
std::string byte_list(std::string_view bytes);

// ------------------------------------------------------------ white space

// The characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c) noexcept;
// `text` without the Unicode white space at either end.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;

// -------------------------------------------------------------------- hex

inline constexpr std::string_view kHexDigits = "0123456789abcdef";

// The value of a hexadecimal digit (either case); -1 for any other byte.
int hex_digit_value(char c) noexcept;
// Two characters as an unsigned byte in base 16, read as an unsigned integer
// text is read: two hex digits, or '+' and one hex digit.
std::optional<std::uint8_t> parse_hex_byte(char first, char second) noexcept;
// Lower-case hex digits: as few as the value needs, or exactly two.
void append_hex(std::string& out, std::uint64_t value);
void append_hex_byte(std::string& out, std::uint8_t value);

// --------------------------------------------------------------- integers

enum class IntegerError : std::uint8_t { Empty, InvalidDigit, PositiveOverflow, NegativeOverflow };
// The fixed text of each IntegerError, in enumerator order.
inline constexpr std::string_view kIntegerErrorTexts[] = {
    "cannot parse integer from empty string",
    "invalid digit found in string",
    "number too large to fit in target type",
    "number too small to fit in target type",
};
inline std::string_view integer_error_text(IntegerError error) noexcept {
  return kIntegerErrorTexts[static_cast<std::size_t>(error)];
}

// A signed 64-bit decimal integer: an optional '+' or '-', then one or more
// digits, nothing else.
std::optional<std::int64_t> parse_i64(std::string_view text) noexcept;
// The same, failing with an ErrorReport carrying integer_error_text.
std::int64_t parse_i64_or_raise(std::string_view text);
// An unsigned 64-bit integer: one or more digits of `base` (2 to 16), no
// sign, nothing else.
std::optional<std::uint64_t> parse_u64(std::string_view text, int base = 10) noexcept;

// ---------------------------------------------------------- debug quoting

// How debug_quoted shows bytes that are not UTF-8.
enum class InvalidUtf8 : std::uint8_t {
  Replace,      // each maximal subpart as U+FFFD (texts)
  EscapeBytes,  // each byte as \u{..}, its code unit (operating-system strings)
};

// The text in double quotes: \" \\ \t \r \n and \0 escaped, the other control
// characters and DEL as \u{..} in lower-case hex; other characters as they are.
std::string debug_quoted(std::string_view text, InvalidUtf8 invalid = InvalidUtf8::Replace);

}  // namespace platform
