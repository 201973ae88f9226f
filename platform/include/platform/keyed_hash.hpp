#pragma once
// A keyed hash for tables whose keys come from input files: names, ids and
// index triples that a file chooses. The key is drawn once per run from the
// operating system's random source, so a file cannot be written to make its
// keys collide (a fixed hash such as the C++ library's string hash or FNV-1a
// can be inverted offline, and a file whose keys all collide turns each
// insert and lookup into a walk of one chain). The hash is SipHash-1-3, as in
// Python's `str` and Rust's `HashMap`.
//
// Tables use it through the functors at the end (KeyedTextHash, KeyedHash,
// KeyedWordsHash) and the KeyedTextMap they make, or through
// platform/probed_table.hpp for open addressing.

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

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
template <int kCompressionRounds, int kFinalRounds>
struct SipState {
  std::uint64_t v0, v1, v2, v3;

  constexpr explicit SipState(const HashKey& key) noexcept
      : v0(key.k0 ^ 0x736f6d6570736575ull),
        v1(key.k1 ^ 0x646f72616e646f6dull),
        v2(key.k0 ^ 0x6c7967656e657261ull),
        v3(key.k1 ^ 0x7465646279746573ull) {}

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
  // One 8-byte block of the message, as a little-endian number.
  constexpr void block(std::uint64_t m) noexcept {
    v3 ^= m;
    for (int i = 0; i < kCompressionRounds; ++i) round();
    v0 ^= m;
  }
  // The last block: the message's remaining `tail` bytes (fewer than 8, as
  // a little-endian number) with the message's length in the top byte.
  constexpr std::uint64_t finish(std::uint64_t tail, std::size_t length) noexcept {
    block(tail | (static_cast<std::uint64_t>(length) << 56));
    v2 ^= 0xff;
    for (int i = 0; i < kFinalRounds; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

// Up to 8 bytes at `p` as a little-endian number.
inline std::uint64_t load_le(const unsigned char* p, std::size_t n) noexcept {
  std::uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, p, n);
  } else {
    for (std::size_t i = 0; i < n; ++i) value |= std::uint64_t{p[i]} << (8 * i);
  }
  return value;
}
}  // namespace detail

// SipHash-c-d under `key` of the 8·N bytes of `words`, each word as its
// eight bytes, lowest first.
template <int kCompressionRounds, int kFinalRounds, std::size_t N>
constexpr std::uint64_t sip_hash_words(const HashKey& key,
                                       const std::array<std::uint64_t, N>& words) noexcept {
  detail::SipState<kCompressionRounds, kFinalRounds> s(key);
  for (const std::uint64_t word : words) s.block(word);
  return s.finish(0, 8 * N);
}

// SipHash-c-d of the eight bytes of `value` (little-endian) under `key`.
template <int kCompressionRounds, int kFinalRounds>
constexpr std::uint64_t sip_hash(const HashKey& key, std::uint64_t value) noexcept {
  return sip_hash_words<kCompressionRounds, kFinalRounds>(key, std::array<std::uint64_t, 1>{value});
}

// SipHash-c-d of a byte string under `key`.
template <int kCompressionRounds, int kFinalRounds>
std::uint64_t sip_hash_bytes(const HashKey& key, std::string_view bytes) noexcept {
  detail::SipState<kCompressionRounds, kFinalRounds> s(key);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.block(detail::load_le(p + i, 8));
  return s.finish(detail::load_le(p + whole, bytes.size() - whole), bytes.size());
}

// The hash of the tables: SipHash-1-3, of one 64-bit word, of a few words,
// or of text.
constexpr std::uint64_t keyed_hash(const HashKey& key, std::uint64_t value) noexcept {
  return sip_hash<1, 3>(key, value);
}
template <std::size_t N>
constexpr std::uint64_t keyed_hash_words(const HashKey& key,
                                         const std::array<std::uint64_t, N>& words) noexcept {
  return sip_hash_words<1, 3>(key, words);
}
inline std::uint64_t keyed_hash_text(const HashKey& key, std::string_view text) noexcept {
  return sip_hash_bytes<1, 3>(key, text);
}

// Hash functors for the standard unordered containers, each holding the
// run's key.

// Text keys. Transparent: a table of std::string is searched with a
// std::string_view (with std::equal_to<> as the table's equality) without
// making a string.
struct KeyedTextHash {
  using is_transparent = void;
  HashKey key = run_hash_key();
  std::size_t operator()(std::string_view text) const noexcept {
    return static_cast<std::size_t>(keyed_hash_text(key, text));
  }
};

// A table keyed by text that a file chooses (names, keywords), searched with
// a std::string_view without making a string. `Text` is std::string_view
// where the keys point into text that outlives the table.
template <class Value, class Text = std::string>
using KeyedTextMap = std::unordered_map<Text, Value, KeyedTextHash, std::equal_to<>>;

// Integer and enumeration keys.
template <class T>
  requires std::integral<T> || std::is_enum_v<T>
struct KeyedHash {
  HashKey key = run_hash_key();
  std::size_t operator()(T value) const noexcept {
    return static_cast<std::size_t>(keyed_hash(key, static_cast<std::uint64_t>(value)));
  }
};

// Small fixed-size keys: `Words` turns a key into a std::array of 64-bit
// words that are equal exactly when the keys are (floating-point members
// canonicalised first where the table's equality does so).
template <class T, class Words>
struct KeyedWordsHash {
  HashKey key = run_hash_key();
  std::size_t operator()(const T& value) const noexcept {
    return static_cast<std::size_t>(keyed_hash_words(key, Words{}(value)));
  }
};

}  // namespace platform
