#pragma once
// Names whose C++ library string hash is one and the same value, for tests
// that fill a table with keys a hostile file would choose. The library's hash
// (libstdc++ on a 64-bit machine) is a MurmurHash64A variant with a fixed
// seed; for 16-byte names each block's mixing can be undone, so for any first
// block the second block that reaches a given state is found by arithmetic,
// and kept when all its bytes are name bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform_testing {

namespace detail {
inline constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ull;
inline constexpr std::uint64_t kSeed = 0xc70f6907ull;

constexpr std::uint64_t shift_mix(std::uint64_t v) noexcept { return v ^ (v >> 47); }
constexpr std::uint64_t inverse(std::uint64_t odd) noexcept {
  std::uint64_t x = odd;  // Newton's iteration doubles the correct low bits
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}
// What one 8-byte block adds to the state, and back.
constexpr std::uint64_t block_mix(std::uint64_t w) noexcept { return shift_mix(w * kMul) * kMul; }
constexpr std::uint64_t block_unmix(std::uint64_t d) noexcept {
  return shift_mix(d * inverse(kMul)) * inverse(kMul);
}
constexpr char kNameBytes[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.";
constexpr bool is_name_byte(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}
}  // namespace detail

// `count` distinct 16-byte names of letters, digits, '_' and '.', whose
// library string hashes (std::hash<std::string>) are all equal. The same
// names on every call.
inline std::vector<std::string> colliding_names(std::size_t count) {
  using namespace detail;
  std::vector<std::string> names;
  std::uint64_t target = 0;  // the state after both blocks, before the final mixing
  for (std::uint64_t n = 0; names.size() < count; ++n) {
    char first[8];
    std::uint64_t digits = n;
    for (char& c : first) {
      c = kNameBytes[digits % 64];
      digits /= 64;
    }
    std::uint64_t w1;
    std::memcpy(&w1, first, 8);
    const std::uint64_t state = ((kSeed ^ (16 * kMul)) ^ block_mix(w1)) * kMul;
    if (names.empty()) target = (state ^ block_mix(0x3030303030303030ull)) * kMul;  // "00000000"
    const std::uint64_t w2 = block_unmix((target * inverse(kMul)) ^ state);
    char second[8];
    std::memcpy(second, &w2, 8);
    bool ok = true;
    for (const char c : second) ok = ok && is_name_byte(static_cast<unsigned char>(c));
    if (ok) names.push_back(std::string(first, 8) + std::string(second, 8));
  }
  return names;
}

}  // namespace platform_testing
