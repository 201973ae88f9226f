/*
 * Checks and repairs UTF-8 text. decode_one accepts one well-formed sequence at a position, and
 * is_valid_utf8 requires the whole text to be such sequences back to back. decode_utf8_lossy turns
 * each byte that starts no sequence into U+FFFD and goes on from the next byte.
 * utf8_or_replacement returns valid input unchanged and otherwise re-encodes the lossy decoding
 * with append_utf8.
 */
#include "text.hpp"

namespace model_beacon {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one well-formed sequence at `i` (shortest form, no surrogates, at
// most U+10FFFF). Returns its length, or 0 when the bytes there are not one.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // The lead byte's pattern gives the length and the smallest value that length may encode. For
  // example, C0 80 decodes to 0, which is below 0x80, so it is refused as an overlong form.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as no sequence.
  if (s.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char b = byte(i + k);
    // Every byte after the lead must have the form 10xxxxxx, and each adds six bits.
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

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

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  char32_t c = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = decode_one(bytes, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  char32_t c = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = decode_one(bytes, i, c);
    if (n == 0) {
      out.push_back(kReplacement);
      // Only one byte is skipped, so the next byte is tried as a new start. For example, E2 82 41
      // gives U+FFFD, U+FFFD, then 'A'.
      i += 1;
    } else {
      out.push_back(c);
      i += n;
    }
  }
  return out;
}

std::string utf8_or_replacement(std::string_view bytes) {
  // Valid text is copied as it is, without decoding.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (char32_t c : decode_utf8_lossy(bytes)) append_utf8(out, c);
  return out;
}

}  // namespace model_beacon
