/*
 * Byte-level text helpers: UTF-8 decoding, checking and repair, white-space trimming, hex, integer
 * parsing and debug quoting. next_utf8_unit is the one decoder, and the other routines step
 * through text with it. Each step yields a Valid unit with its length and code point, an Invalid
 * unit covering the bytes before the first bad one, or a Truncated unit that ran off the end.
 * Lossy routines turn each non-valid unit into one replacement character.
 */
#include "platform/text.hpp"

#include <charconv>

#include "platform/error_report.hpp"

namespace platform {

namespace {

bool is_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// Calls visit(unit, start) for each unit of the text, in order.
template <class Visit>
void for_each_utf8_unit(std::string_view bytes, Visit&& visit) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Unit unit = next_utf8_unit(bytes.substr(i));
    visit(unit, i);
    i += unit.length;
  }
}

}  // namespace

// ------------------------------------------------------------------ UTF-8

Utf8Unit next_utf8_unit(std::string_view bytes) noexcept {
  // bytes must not be empty, because the first byte is read unchecked. The second-byte bounds
  // exclude overlong forms, surrogates and values past U+10FFFF, so Valid means well-formed UTF-8.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const unsigned char lead = p[0];
  if (lead < 0x80) return {Utf8Unit::Kind::Valid, 1, lead};
  std::size_t need = 0;
  char32_t code_point = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Continuation bytes, C0, C1 and F5 and above cannot start a character.
    return {Utf8Unit::Kind::Invalid, 1, 0};
  }
  for (std::size_t i = 1; i < need; ++i) {
    // Truncated counts the bytes present: E2 82 at the end of the text gives length 2.
    if (i >= n) return {Utf8Unit::Kind::Truncated, i, 0};
    const unsigned char b = p[i];
    const bool fits = i == 1 ? (b >= low && b <= high) : is_continuation(b);
    // The bad byte is not counted, so it starts the next unit: E2 41 gives Invalid of length 1,
    // then 'A'.
    if (!fits) return {Utf8Unit::Kind::Invalid, i, 0};
    // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    code_point = (code_point << 6) | (b & 0x3F);
  }
  return {Utf8Unit::Kind::Valid, need, code_point};
}

// Returns the length of the first character if it is valid, and 0 otherwise, including for empty
// text.
std::size_t utf8_length(std::string_view bytes) noexcept {
  if (bytes.empty()) return 0;
  const Utf8Unit unit = next_utf8_unit(bytes);
  return unit.kind == Utf8Unit::Kind::Valid ? unit.length : 0;
}

// ASCII bytes are skipped without calling the decoder. valid_up_to is the offset of the first bad
// unit. error_len is that unit's length when it is Invalid, and nullopt when the text ends
// mid-sequence.
std::optional<Utf8Error> check_utf8(std::string_view bytes) noexcept {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Unit unit = next_utf8_unit(bytes.substr(i));
    switch (unit.kind) {
      case Utf8Unit::Kind::Valid: i += unit.length; break;
      case Utf8Unit::Kind::Invalid: return Utf8Error{i, unit.length};
      case Utf8Unit::Kind::Truncated: return Utf8Error{i, std::nullopt};
    }
  }
  return std::nullopt;
}

std::string utf8_error_message(const Utf8Error& error) {
  if (error.error_len) {
    return "invalid utf-8 sequence of " + std::to_string(*error.error_len) +
           " bytes from index " + std::to_string(error.valid_up_to);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(error.valid_up_to);
}

void require_utf8(std::string_view bytes) {
  if (auto error = check_utf8(bytes)) throw ErrorReport(utf8_error_message(*error));
}

// Valid text is copied as is. Otherwise each Invalid or Truncated unit becomes one replacement
// character, so 61 FF 62 gives 'a', the replacement character, then 'b'.
std::string utf8_lossy(std::string_view bytes) {
  if (is_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for_each_utf8_unit(bytes, [&](const Utf8Unit& unit, std::size_t at) {
    if (unit.kind == Utf8Unit::Kind::Valid) {
      out.append(bytes.substr(at, unit.length));
    } else {
      out.append(kReplacementCharacter);
    }
  });
  return out;
}

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  for_each_utf8_unit(bytes, [&](const Utf8Unit& unit, std::size_t) {
    out.push_back(unit.kind == Utf8Unit::Kind::Valid ? unit.code_point : U'\uFFFD');
  });
  return out;
}

// The byte count is chosen by the value's range. For example, U+00E9 gives 0xC0 | (0xE9 >> 6) =
// C3, then 0x80 | (0xE9 & 0x3F) = A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Returns the longest prefix of at most max_bytes that does not split a character. For "a"
// followed by C3 A9 with max_bytes 2: text[2] is a continuation byte, so start steps back to 1.
// The character there is 2 bytes long and ends past 2, so cut moves to 1 and only "a" is kept.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  // Step back over continuation bytes to the start of the character the
  // limit falls into; keep it only when it ends exactly at the limit.
  std::size_t start = cut;
  while (start > 0 && is_continuation(static_cast<unsigned char>(text[start])) &&
         cut - start < 4) {
    --start;
  }
  if (start < cut) {
    const std::size_t length = utf8_length(text.substr(start));
    if (length != 0 && start + length > cut) cut = start;
  }
  return text.substr(0, cut);
}

// Lists decimal byte values: "ab" gives [97, 98].
std::string byte_list(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  out += "]";
  return out;
}

// ------------------------------------------------------------ white space

bool is_unicode_white_space(char32_t c) noexcept {
  // The Unicode White_Space set.
  switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A);
  }
}

// Trimming stops at the first invalid sequence from either end.
std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  while (!text.empty()) {
    const Utf8Unit unit = next_utf8_unit(text);
    if (unit.kind != Utf8Unit::Kind::Valid || !is_unicode_white_space(unit.code_point)) break;
    text.remove_prefix(unit.length);
  }
  while (!text.empty()) {
    // The last character starts at most three continuation bytes before the end.
    std::size_t start = text.size() - 1;
    // If the unit found does not end exactly at the end of the text, the tail is not one valid
    // character and trimming stops.
    while (start > 0 && text.size() - start < 4 &&
           is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    const Utf8Unit unit = next_utf8_unit(text.substr(start));
    if (unit.kind != Utf8Unit::Kind::Valid || start + unit.length != text.size() ||
        !is_unicode_white_space(unit.code_point)) {
      break;
    }
    text.remove_suffix(unit.length);
  }
  return text;
}

// -------------------------------------------------------------------- hex

int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '+' in the first place means there is no high digit, so "+7" gives 7 and "4F" gives 0x4F.
std::optional<std::uint8_t> parse_hex_byte(char first, char second) noexcept {
  const int low = hex_digit_value(second);
  if (low < 0) return std::nullopt;
  if (first == '+') return static_cast<std::uint8_t>(low);
  const int high = hex_digit_value(first);
  if (high < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

// Digits are stored lowest first and appended in reverse, with no leading zeros. 16 places cover
// any 64-bit value, and 0 still gives one digit. For example, 0x1F stores F then 1 and appends 1
// then F.
void append_hex(std::string& out, std::uint64_t value) {
  char digits[16];
  std::size_t count = 0;
  do {
    digits[count++] = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count > 0) out += digits[--count];
}

void append_hex_byte(std::string& out, std::uint8_t value) {
  out += kHexDigits[value >> 4];
  out += kHexDigits[value & 0xF];
}

// --------------------------------------------------------------- integers

namespace {

// The text is checked before from_chars so that each failure gets its own kind. An empty string is
// Empty. A lone sign or any non-digit, as in "+-5", is InvalidDigit. An out-of-range value
// overflows in the direction of its sign.
std::optional<IntegerError> i64_error(std::string_view text, std::int64_t& value) noexcept {
  if (text.empty()) return IntegerError::Empty;
  const bool negative = text[0] == '-';
  std::string_view digits = text;
  if (text[0] == '+' || text[0] == '-') digits.remove_prefix(1);
  if (digits.empty()) return IntegerError::InvalidDigit;
  for (char c : digits) {
    if (c < '0' || c > '9') return IntegerError::InvalidDigit;
  }
  // from_chars takes a '-' but no '+'.
  const std::string_view number = text[0] == '+' ? digits : text;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) {
    return negative ? IntegerError::NegativeOverflow : IntegerError::PositiveOverflow;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> parse_i64(std::string_view text) noexcept {
  std::int64_t value = 0;
  if (i64_error(text, value)) return std::nullopt;
  return value;
}

std::int64_t parse_i64_or_raise(std::string_view text) {
  std::int64_t value = 0;
  if (const auto error = i64_error(text, value)) {
    throw ErrorReport(std::string(integer_error_text(*error)));
  }
  return value;
}

// A leading '-' is refused rather than wrapped. The whole text must be digits of base, so "12x"
// gives nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view text, int base) noexcept {
  if (text.empty() || text[0] == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// ---------------------------------------------------------- debug quoting

std::string debug_quoted(std::string_view text, InvalidUtf8 invalid) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for_each_utf8_unit(text, [&](const Utf8Unit& unit, std::size_t at) {
    if (unit.kind != Utf8Unit::Kind::Valid) {
      if (invalid == InvalidUtf8::Replace) {
        out += kReplacementCharacter;
        return;
      }
      for (char byte : text.substr(at, unit.length)) {
        out += "\\u{";
        append_hex(out, static_cast<unsigned char>(byte));
        out += '}';
      }
      return;
    }
    if (unit.length > 1) {
      out.append(text.substr(at, unit.length));
      return;
    }
    const char c = text[at];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += "\\u{";
          append_hex(out, static_cast<unsigned char>(c));
          out += '}';
        } else {
          out += c;
        }
    }
  });
  out += '"';
  return out;
}

}  // namespace platform
