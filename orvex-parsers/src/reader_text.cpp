/*
 * UTF-8 checking, decoding, lossy repair and safe truncation are all built on one step decoder,
 * and differ only in what they do when a step fails. Strict signed integer parsing, escaped
 * quoting and byte lists round out the helpers used for reader messages.
 */
#include "reader_text.hpp"

#include <charconv>

#include "platform/error_report.hpp"

namespace orvex_parsers::utils {

namespace {

// Continuation bytes have 10 as their top two bits.
bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Like decode_utf8, but on failure tells whether the input ended inside an
// otherwise valid sequence (incomplete) and how many bytes the invalid
// sequence spans.
struct Step {
  std::size_t len;       // > 0: valid character of this length
  std::size_t bad_len;   // when len == 0 and !incomplete: bytes of the invalid sequence
  bool incomplete;
  char32_t cp;
};

// Needs n >= 1. Lead bytes C0, C1 and F5 and above are rejected as one bad byte. The narrowed
// second-byte ranges reject overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF
// (F4): ED A0 fails with bad_len 1.
Step step(const unsigned char* p, std::size_t n) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {1, 0, false, b0};
  std::size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false, 0};
  }
  for (std::size_t i = 1; i < need; ++i) {
    // The input is incomplete only when every byte so far was valid and the input ran out.
    if (i >= n) return {0, 0, true, 0};
    const unsigned char b = p[i];
    const bool ok = (i == 1) ? (b >= lo && b <= hi) : is_cont(b);
    // bad_len counts the lead and the good bytes before the bad one, so decoding restarts at the
    // bad byte: E2 82 41 gives bad_len 2, and 41 is decoded next.
    if (!ok) return {0, i, false, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {need, 0, false, cp};
}

}  // namespace

std::size_t decode_utf8(const char* p, std::size_t n, char32_t& code_point) noexcept {
  if (n == 0) return 0;
  Step s = step(reinterpret_cast<const unsigned char*>(p), n);
  // Incomplete and invalid input are not told apart here, and code_point is left untouched.
  if (s.len == 0) return 0;
  code_point = s.cp;
  return s.len;
}

std::optional<Utf8Error> check_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    Step s = step(p + i, n - i);
    if (s.len == 0) {
      Utf8Error e;
      e.valid_up_to = i;
      // An incomplete tail leaves error_len empty: "ab" followed by E2 82 gives valid_up_to 2 and
      // no length.
      if (!s.incomplete) e.error_len = s.bad_len;
      return e;
    }
    i += s.len;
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
  if (auto e = check_utf8(bytes)) throw platform::ErrorReport(utf8_error_message(*e));
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<char>(p[i]));
      ++i;
      continue;
    }
    Step s = step(p + i, n - i);
    if (s.len > 0) {
      out.append(bytes.substr(i, s.len));
      i += s.len;
    } else {
      // Each invalid sequence becomes one U+FFFD, and an incomplete tail becomes a single U+FFFD
      // that ends the loop.
      out.append("\xEF\xBF\xBD");
      i += s.incomplete ? (n - i) : s.bad_len;
    }
  }
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  // Step back over continuation bytes to the start of the character the
  // limit falls into; keep it only when it ends exactly at the limit.
  std::size_t start = cut;
  // Example: "a€" (61 E2 82 AC) with max_bytes 2 steps back from index 2 to the lead byte at 1.
  // That character needs 3 bytes, so 1 + 3 > 2 and the cut falls at 1, leaving "a".
  while (start > 0 && is_cont(static_cast<unsigned char>(text[start])) && cut - start < 4) {
    --start;
  }
  if (start < cut) {
    char32_t cp;
    std::size_t len = decode_utf8(text.data() + start, text.size() - start, cp);
    // If the character at `start` does not decode, the cut stays at max_bytes.
    if (len != 0 && start + len > cut) cut = start;
  }
  return text.substr(0, cut);
}

// Every character is checked first, so from_chars never sees spaces or other text. A leading '+'
// is removed because from_chars does not accept it; a lone sign gives nullopt, and so does a value
// outside int64.
std::optional<std::int64_t> parse_i64(std::string_view text) noexcept {
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  if (i == text.size()) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  }
  if (text[0] == '+') text.remove_prefix(1);
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::int64_t parse_i64_or_raise(std::string_view text) {
  if (auto v = parse_i64(text)) return *v;
  if (text.empty()) throw platform::ErrorReport("cannot parse integer from empty string");
  // Called only after parse_i64 failed. A lone sign or any non-digit gives the invalid-digit text;
  // otherwise the value is out of range, on the side its sign shows: twenty 9s is too large.
  std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  bool digits = i < text.size();
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') digits = false;
  }
  if (!digits) throw platform::ErrorReport("invalid digit found in string");
  throw platform::ErrorReport(text[0] == '-' ? "number too small to fit in target type"
                                             : "number too large to fit in target type");
}

std::string debug_quoted(std::string_view text) {
  const std::string s = utf8_lossy(text);
  std::string out = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (u >= 0x10) out += hex[u >> 4];
          out += hex[u & 0xF];
          out += "}";
        } else {
          out += c;
        }
    }
  }
  out += "\"";
  return out;
}

// An empty input gives "[]".
std::string byte_list(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  out += "]";
  return out;
}

}  // namespace orvex_parsers::utils
