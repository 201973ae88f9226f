#pragma once
// 64-bit FNV-1a over whole 64-bit words, each fed as its eight bytes, lowest
// byte first.

#include <cstdint>

namespace platform {

inline constexpr std::uint64_t kFnv1aOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1aPrime = 0x100000001b3ULL;

constexpr std::uint64_t fnv1a_add(std::uint64_t hash, std::uint64_t value) noexcept {
  for (int i = 0; i < 8; ++i) {
    hash ^= (value >> (8 * i)) & 0xFFU;
    hash *= kFnv1aPrime;
  }
  return hash;
}

constexpr std::uint64_t fnv1a(std::uint64_t value) noexcept {
  return fnv1a_add(kFnv1aOffsetBasis, value);
}

}  // namespace platform
