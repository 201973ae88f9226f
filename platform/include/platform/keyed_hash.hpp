#pragma once
// A keyed hash for tables whose keys come from input files. The key is drawn
// once per run from the operating system's random source, so a file cannot
// be written to make its keys collide. The hash is SipHash of one 64-bit word.

#include <cstdint>

namespace platform {

struct HashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// The key of this run, read from the operating system's random source on
// first use (thread-safe).
const HashKey& run_hash_key();

namespace detail {
constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept {
  return (x << b) | (x >> (64 - b));
}
struct SipState {
  std::uint64_t v0, v1, v2, v3;
  constexpr void round() noexcept {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};
}  // namespace detail

// SipHash-c-d of the eight bytes of `value` (little-endian) under `key`.
template <int kCompressionRounds, int kFinalRounds>
constexpr std::uint64_t sip_hash(const HashKey& key, std::uint64_t value) noexcept {
  detail::SipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
                     key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
  const auto block = [&s](std::uint64_t m) {
    s.v3 ^= m;
    for (int i = 0; i < kCompressionRounds; ++i) s.round();
    s.v0 ^= m;
  };
  block(value);
  // The final block: no further bytes, the length (8) in the top byte.
  block(std::uint64_t{8} << 56);
  s.v2 ^= 0xff;
  for (int i = 0; i < kFinalRounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The hash of the tables: SipHash-1-3.
constexpr std::uint64_t keyed_hash(const HashKey& key, std::uint64_t value) noexcept {
  return sip_hash<1, 3>(key, value);
}

}  // namespace platform
