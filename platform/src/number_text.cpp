#include "platform/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace platform {
namespace {

// Powers of ten that doubles hold exactly, as doubles and as integers.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr std::uint64_t kIntegerPowersOfTen[] = {
    1ull,           10ull,           100ull,           1000ull,
    10000ull,       100000ull,       1000000ull,       10000000ull,
    100000000ull,   1000000000ull,   10000000000ull,   100000000000ull,
    1000000000000ull, 10000000000000ull, 100000000000000ull, 1000000000000000ull};

// The shortest fixed text of a positive finite `a` below 1e15 when it has at
// most K fraction digits, K = 15 - (digits of its integer part): together at
// most 15 significant digits. Returns nullptr when `a` needs more, and the
// caller falls back to to_chars.
//
// Why this is the text to_chars gives. Let X = a * 10^K exactly (X < 10^15)
// and s its rounded product. A text with K fraction digits is an integer m
// over 10^K; it reads back as `a` when m / 10^K lies in a's rounding
// interval, whose width is at most ulp(a) <= 2^-52 a, so |m - X| < 0.12 and
// |X - s| <= ulp(s) / 2 < 0.07: such an m is the nearest integer to s, and
// there is at most one. The quotient m / 10^K of two exact doubles is
// rounded like from_chars rounds the text, so the comparison below is the
// read-back itself. A text with fewer fraction digits is also one with K
// (zeros appended): the only candidate with at most K digits is m, and its
// shortest form drops m's trailing zeros. A text with more than K fraction
// digits is longer, as its integer part has as many digits (an integer part
// one digit shorter would put a power of ten, itself a double, inside a's
// interval, making `a` that power and m exact). Subnormal `a` gives m = 0
// and fails the comparison.
char* write_short_decimal(char* out, double a) noexcept {
  int integer_digits = 0;
  while (integer_digits < 16 && a >= kPowersOfTen[integer_digits]) ++integer_digits;
  if (integer_digits == 16) return nullptr;
  const int fraction_digits = 15 - integer_digits;
  const double scaled = std::nearbyint(a * kPowersOfTen[fraction_digits]);
  if (scaled / kPowersOfTen[fraction_digits] != a) return nullptr;
  const auto m = static_cast<std::uint64_t>(scaled);
  const std::uint64_t unit = kIntegerPowersOfTen[fraction_digits];
  out = std::to_chars(out, out + 16, m / unit).ptr;
  std::uint64_t fraction = m % unit;
  if (fraction == 0) return out;
  int digits = fraction_digits;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --digits;
  }
  *out++ = '.';
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return out + digits;
}

// The same text as to_chars in fixed format without precision: the short
// path above where it applies.
char* write_double_fixed(char* out, double value) noexcept {
  if (value != 0.0) {
    char* start = out;
    if (value < 0) *start++ = '-';
    if (char* end = write_short_decimal(start, std::fabs(value))) return end;
  }
  return std::to_chars(out, out + kMaxNumberText, value, std::chars_format::fixed).ptr;
}

template <typename F>
char* write_float(char* out, F value) {
  if (std::isnan(value)) {
    std::memcpy(out, "NaN", 3);
    return out + 3;
  }
  if (std::isinf(value)) {
    if (std::signbit(value)) {
      std::memcpy(out, "-inf", 4);
      return out + 4;
    }
    std::memcpy(out, "inf", 3);
    return out + 3;
  }
  // to_chars in fixed format without precision gives the shortest text that
  // reads back exactly, and it keeps the sign of negative zero.
  if constexpr (std::is_same_v<F, double>) {
    return write_double_fixed(out, value);
  } else {
    return std::to_chars(out, out + kMaxNumberText, value, std::chars_format::fixed).ptr;
  }
}

}  // namespace

char* write_number(char* out, double value) { return write_float(out, value); }
char* write_number(char* out, float value) { return write_float(out, value); }

char* write_integer(char* out, std::int64_t value) {
  return std::to_chars(out, out + 24, value).ptr;
}
char* write_integer(char* out, std::uint64_t value) {
  return std::to_chars(out, out + 24, value).ptr;
}

void append_number(std::string& out, double value) {
  char buffer[kMaxNumberText];
  out.append(buffer, write_number(buffer, value));
}

void append_number(std::string& out, float value) {
  char buffer[kMaxNumberText];
  out.append(buffer, write_number(buffer, value));
}

std::string number_text(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

std::string number_text(float value) {
  std::string out;
  append_number(out, value);
  return out;
}

}  // namespace platform
