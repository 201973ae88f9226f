#pragma once
// Small text helpers shared by the readers: UTF-8 checks with the standard
// decoding-error texts, lossy decoding for messages, strict integer parsing
// with the standard integer-error texts, and quoting for debugging forms.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex_parsers::utils {

// Decodes one UTF-8 character at p (n bytes available). Returns its length
// (1 to 4) and stores the code point, or 0 when the bytes at p do not start
// a complete, valid character (overlong forms and surrogates are invalid).
std::size_t decode_utf8(const char* p, std::size_t n, char32_t& code_point) noexcept;

struct Utf8Error {
  std::size_t valid_up_to = 0;
  // Length of the invalid sequence, or empty when the input ends inside one.
  std::optional<std::size_t> error_len;
};

std::optional<Utf8Error> check_utf8(std::string_view bytes) noexcept;
inline bool is_utf8(std::string_view bytes) noexcept { return !check_utf8(bytes); }

// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::string utf8_error_message(const Utf8Error& error);

// Throws an ErrorReport with the decoding error's text when the bytes are not UTF-8.
void require_utf8(std::string_view bytes);

// The bytes with each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The longest prefix of at most max_bytes that does not end inside a UTF-8
// character (a character cut by the limit is left out whole).
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept;

// A signed 64-bit decimal integer: an optional '+' or '-' and one or more
// digits, nothing else.
std::optional<std::int64_t> parse_i64(std::string_view text) noexcept;

// The same, but failing with an ErrorReport carrying the standard integer
// error text ("invalid digit found in string", "cannot parse integer from
// empty string", "number too large to fit in target type", "number too small
// to fit in target type").
std::int64_t parse_i64_or_raise(std::string_view text);

// Text in double quotes with escapes (\", \\, \n, \r, \t, \u{..} for other
// control characters); invalid UTF-8 shows as U+FFFD.
std::string debug_quoted(std::string_view text);

// Bytes as a bracketed list of decimal numbers: "[110, 97]".
std::string byte_list(std::string_view bytes);

}  // namespace orvex_parsers::utils
