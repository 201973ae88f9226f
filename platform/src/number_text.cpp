#include "platform/number_text.hpp"

#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace platform {
namespace {

// Powers of ten that doubles hold exactly, as doubles; and as integers up
// to the largest below 2^64.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr std::uint64_t kIntegerPowersOfTen[] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull};

// The number of decimal digits of `value` (1 for 0).
inline int decimal_digits(std::uint64_t value) noexcept {
  // From the bit length (1233 / 4096 ~ log10 2): the count or one less.
  const int guess = (static_cast<int>(std::bit_width(value)) * 1233) >> 12;
  return guess + (guess == 0 || value >= kIntegerPowersOfTen[guess] ? 1 : 0);
}

// The eight decimal digits of `value` < 10^8, leading zeros included, one a
// byte (0 to 9), the first in the lowest byte. The halves, the quarters and
// the digits are split in all lanes of the word at once: n / 100 is
// (n * 10486) >> 20 for n < 10^4, and n / 10 is (n * 103) >> 10 for n < 100.
inline std::uint64_t eight_digits(std::uint64_t value) noexcept {
  std::uint64_t word = (value / 10000) | ((value % 10000) << 32);
  const std::uint64_t hundreds = ((word * 10486) >> 20) & 0x0000007F0000007Full;
  word = hundreds | ((word - hundreds * 100) << 16);
  const std::uint64_t tens = ((word * 103) >> 10) & 0x000F000F000F000Full;
  return tens | ((word - tens * 10) << 8);
}

inline constexpr std::uint64_t kZeroDigits = 0x3030303030303030ull;  // "00000000"

// Stores the eight bytes of `word`, the lowest first, at `out`.
inline void store_bytes(char* out, std::uint64_t word) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &word, 8);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(word >> (8 * i));
  }
}

// Room for 24 bytes at `out` (eight at a time are stored).
inline char* write_unsigned(char* out, std::uint64_t value) noexcept {
  if (value < 100000000) {
    const std::uint64_t digits = eight_digits(value);
    // The leading zeros are the low zero bytes; 0 keeps one.
    const int skipped = digits == 0 ? 7 : std::countr_zero(digits) / 8;
    store_bytes(out, (digits + kZeroDigits) >> (8 * skipped));
    return out + 8 - skipped;
  }
  out = write_unsigned(out, value / 100000000);
  store_bytes(out, eight_digits(value % 100000000) + kZeroDigits);
  return out + 8;
}

// The whole number nearest to 0 <= x < 2^52, ties to even (the rounding
// mode's, as nearbyint): adding 2^52 leaves no fraction bits.
inline double nearest_whole(double x) noexcept {
#if FLT_EVAL_METHOD == 0
  constexpr double kNoFraction = 4503599627370496.0;  // 2^52
  return (x + kNoFraction) - kNoFraction;
#else
  return std::nearbyint(x);
#endif
}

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
//
// m's integer part is a's, n = floor(a): m / 10^K >= n + 1 would read back
// as at least n + 1 (a double), and m / 10^K < n is at least 10^-K below n,
// more than half an ulp of n, so it would read back below n.
char* write_short_decimal(char* out, double a) noexcept {
  if (!(a < 1e15)) return nullptr;
  const auto whole = static_cast<std::uint64_t>(a);
  const int integer_digits = whole == 0 ? 0 : decimal_digits(whole);
  const int fraction_digits = 15 - integer_digits;
  const auto m =
      static_cast<std::uint64_t>(nearest_whole(a * kPowersOfTen[fraction_digits]));
  // The quotient of two exact doubles is rounded as from_chars rounds.
  if (static_cast<double>(m) / kPowersOfTen[fraction_digits] != a) return nullptr;
  std::uint64_t fraction = m - whole * kIntegerPowersOfTen[fraction_digits];
  out = write_unsigned(out, whole);
  if (fraction == 0) return out;
  // The fraction's digits moved to the front of sixteen, so that its zeros
  // at the end are the words' high zero bytes.
  fraction *= kIntegerPowersOfTen[16 - fraction_digits];
  const std::uint64_t first = eight_digits(fraction / 100000000);
  *out = '.';
  store_bytes(out + 1, first + kZeroDigits);
  if (fraction % 100000000 == 0) return out + 9 - std::countl_zero(first) / 8;
  const std::uint64_t second = eight_digits(fraction % 100000000);
  store_bytes(out + 9, second + kZeroDigits);
  return out + 17 - std::countl_zero(second) / 8;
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
  auto magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  return write_unsigned(out, magnitude);
}
char* write_integer(char* out, std::uint64_t value) { return write_unsigned(out, value); }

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
