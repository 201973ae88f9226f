/*
 * Supplies the reading pieces the OBJ and MTL parsers work with. MemoryInput hands out a view in
 * pieces, and LineReader cuts lines out of a window that fill() compacts, doubles and refills from
 * a ByteInput. line_text makes non-UTF-8 lines Latin-1. space_length, skip_space and token_end
 * share one idea of white space: an ASCII table, with a Unicode check for higher bytes. Tokens
 * splits text on that white space. parse_number tries an exact fast path before from_chars, and
 * parse_reference and parse_u8 read integers.
 */
#include "line_reader.hpp"

#include "platform/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace obj_loader {

std::optional<std::size_t> MemoryInput::read(std::span<char> out) {
  // Each call takes what fits and drops it from the view, so successive calls walk through the
  // bytes; once the view is empty the result is 0, which LineReader takes as the end.
  const std::size_t n = std::min(out.size(), bytes_.size());
  if (n > 0) std::memcpy(out.data(), bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

// The floor of 16 keeps the capacity above zero, so doubling in fill() always makes room.
LineReader::LineReader(ByteInput& input, std::size_t initial_capacity)
    : input_(input),
      buffer_(new char[std::max<std::size_t>(initial_capacity, 16)]),
      capacity_(std::max<std::size_t>(initial_capacity, 16)) {}

bool LineReader::fill() {
  if (begin_ > 0) {
    // Unconsumed bytes move to the front; scanned_ counts from begin_, so it stays valid across
    // the move.
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // After compaction a full window means one unfinished line fills it, and reading into zero room
  // would look like the end of the input.
  if (end_ == capacity_) {
    // One line fills the whole window: grow it.
    if (capacity_ > std::numeric_limits<std::size_t>::max() / 2) {
      failed_ = true;
      return false;
    }
    std::unique_ptr<char[]> bigger(new char[capacity_ * 2]);
    std::memcpy(bigger.get(), buffer_.get(), end_);
    buffer_ = std::move(bigger);
    capacity_ *= 2;
  }
  const std::optional<std::size_t> got =
      input_.read(std::span<char>(buffer_.get() + end_, capacity_ - end_));
  // A count above the room offered is treated as a failure, so end_ never passes the capacity.
  if (!got || *got > capacity_ - end_) {
    failed_ = true;
    return false;
  }
  // A read of 0 marks the end; next() then hands out any unterminated remainder as the last line.
  if (*got == 0) at_end_ = true;
  end_ += *got;
  return true;
}

bool LineReader::next(std::string_view& line) {
  if (failed_) return false;
  for (;;) {
    const char* base = buffer_.get();
    // The search resumes past scanned_, so bytes searched before a fill are not searched again.
    const char* from = base + begin_ + scanned_;
    const void* lf = std::memchr(from, '\n', end_ - begin_ - scanned_);
    if (lf != nullptr) {
      const char* stop = static_cast<const char*>(lf);
      std::size_t length = static_cast<std::size_t>(stop - (base + begin_));
      // "ab\r\n" yields "ab"; a lone "\r" elsewhere in the line is kept.
      if (length > 0 && stop[-1] == '\r') --length;
      line = std::string_view(base + begin_, length);
      begin_ = static_cast<std::size_t>(stop - base) + 1;
      scanned_ = 0;
      ++line_number_;
      return true;
    }
    scanned_ = end_ - begin_;
    if (at_end_) {
      // Input ending in a line feed gives no trailing empty line: "a\nb\n" and "a\nb" both give
      // "a" and "b".
      if (begin_ == end_) return false;
      line = std::string_view(base + begin_, end_ - begin_);
      begin_ = end_;
      scanned_ = 0;
      ++line_number_;
      return true;
    }
    if (!fill()) return false;
  }
}

namespace {

// Whether every byte is below 0x80, eight at a time.
bool is_ascii(std::string_view bytes) noexcept {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  std::uint64_t high = 0;
  // OR-ing every word keeps any byte's top bit; one byte at 0x80 or above sets a bit the mask
  // catches.
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    high |= word;
  }
  for (; p < end; ++p) high |= static_cast<unsigned char>(*p);
  return (high & 0x8080808080808080ull) == 0;
}

constexpr std::array<bool, 128> kAsciiSpace = [] {
  std::array<bool, 128> table{};
  for (char c : {'\t', '\n', '\v', '\f', '\r', ' '}) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

}  // namespace

std::string_view line_text(std::string_view bytes, std::string& scratch) {
  // The cheap ASCII check spares most lines the full UTF-8 validation. A lone byte 0xE9 is not
  // UTF-8 and becomes U+00E9, the two bytes C3 A9.
  if (is_ascii(bytes) || platform::is_utf8(bytes)) return bytes;
  scratch.clear();
  for (char c : bytes) platform::append_utf8(scratch, static_cast<unsigned char>(c));
  return scratch;
}

std::size_t space_length(const char* p, const char* end) noexcept {
  const auto c = static_cast<unsigned char>(*p);
  // A malformed multi-byte sequence counts as no space, so it stays inside a token.
  if (c < 0x80) return kAsciiSpace[c] ? 1 : 0;
  const platform::Utf8Unit unit =
      platform::next_utf8_unit(std::string_view(p, static_cast<std::size_t>(end - p)));
  return unit.kind == platform::Utf8Unit::Kind::Valid &&
                 platform::is_unicode_white_space(unit.code_point)
             ? unit.length
             : 0;
}

const char* skip_space(const char* p, const char* end) noexcept {
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (!kAsciiSpace[c]) break;
      ++p;
    } else {
      const std::size_t n = space_length(p, end);
      if (n == 0) break;
      p += n;
    }
  }
  return p;
}

const char* token_end(const char* p, const char* end) noexcept {
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (kAsciiSpace[c]) break;
    } else if (space_length(p, end) != 0) {
      break;
    }
    ++p;
  }
  return p;
}

std::string_view trim(std::string_view text) noexcept {
  return platform::trim_unicode_white_space(text);
}

bool Tokens::next(std::string_view& token) noexcept {
  const char* start = skip_space(p_, end_);
  if (start == end_) {
    // Moving p_ to the end leaves rest() empty once no token is left.
    p_ = end_;
    return false;
  }
  p_ = token_end(start, end_);
  token = std::string_view(start, static_cast<std::size_t>(p_ - start));
  return true;
}

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The plain form of nearly every number in OBJ files: a sign, at most 19
// digits with an optional point, no exponent, ending at `end` or at an ASCII
// blank. When the digits make an integer below 2^53 and at most 22 of them
// follow the point, integer and power of ten are exact doubles and their
// quotient is the correctly rounded value, as from_chars gives it. Returns
// nullptr for every other text, which the general reading then takes.
const char* parse_plain_number(const char* p, const char* end, double& out) noexcept {
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  std::uint64_t digits = 0;
  int count = 0;
  int fraction = 0;
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) break;
    // At most 19 digits pass the check below, and 19 digits stay under 10^19, so this never
    // overflows 64 bits.
    digits = 10 * digits + digit;
    ++count;
  }
  if (p < end && *p == '.') {
    for (++p; p < end; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      if (digit > 9) break;
      digits = 10 * digits + digit;
      ++count;
      ++fraction;
    }
  }
  // "." alone has no digit and goes to the general reading; "-12.5" gives 125 with one fraction
  // digit, 125 / 10 = 12.5, then -12.5.
  if (count == 0 || count > 19 || fraction > 22 || digits > (std::uint64_t{1} << 53)) {
    return nullptr;
  }
  // Only space or tab may end the fast form; other white space and exponents fall to from_chars.
  if (p < end && !(*p == ' ' || *p == '\t')) return nullptr;
  double value = static_cast<double>(digits);
  if (fraction > 0) value /= kPowersOfTen[fraction];
  out = negative ? -value : value;
  return p;
}

}  // namespace

const char* parse_number(const char* p, const char* end, double& out) noexcept {
  if (const char* plain = parse_plain_number(p, end, out)) return plain;
  const char* start = p;
  // from_chars takes no leading '+', so it is skipped here, but "+-1" and "++1" are refused.
  if (p < end && *p == '+') {
    ++p;
    if (p < end && (*p == '-' || *p == '+')) return nullptr;
  }
  const std::from_chars_result r = std::from_chars(p, end, out, std::chars_format::general);
  if (r.ptr == p) return nullptr;
  // The number must end at the end or at white space: "1x" is no number.
  if (r.ptr < end && space_length(r.ptr, end) == 0) return nullptr;
  // "nan(chars)" is not a number here.
  if (r.ptr[-1] == ')') return nullptr;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: strtod gives the infinity or the
    // zero of the right sign.
    std::string copy(start, r.ptr);
    out = std::strtod(copy.c_str(), nullptr);
  } else if (r.ec != std::errc()) {
    return nullptr;
  }
  return r.ptr;
}

bool parse_number(std::string_view token, double& out) noexcept {
  const char* end = token.data() + token.size();
  // The whole token must be the number; an empty token is refused before any parse.
  return !token.empty() && parse_number(token.data(), end, out) == end;
}

// The same rule as platform::parse_i64, written out for the face lines, the
// loader's hottest path.
bool parse_reference(std::string_view token, std::int64_t& out) noexcept {
  const char* p = token.data();
  const char* end = p + token.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // A sign with no digits is refused.
  if (p == end) return false;
  // Accumulated negatively, so that the lowest value fits.
  std::int64_t value = 0;
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_sub_overflow(value, static_cast<std::int64_t>(digit), &value)) {
      return false;
    }
  }
  if (!negative) {
    // "9223372036854775808" accumulates to the lowest value, which has no positive counterpart, so
    // it is refused; with a '-' it is accepted.
    if (value == std::numeric_limits<std::int64_t>::min()) return false;
    value = -value;
  }
  out = value;
  return true;
}

bool parse_u8(std::string_view token, std::uint8_t& out) noexcept {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  const std::optional<std::uint64_t> value = platform::parse_u64(token);
  // "+7" reads as 7, and "256" is refused.
  if (!value || *value > 255) return false;
  out = static_cast<std::uint8_t>(*value);
  return true;
}

}  // namespace obj_loader
