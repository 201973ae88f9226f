// The keyed hash: the published SipHash-2-4 value pins the rounds, and the
// run's key is drawn once.

#include <gtest/gtest.h>

#include "platform/keyed_hash.hpp"

namespace {

TEST(KeyedHash, MatchesThePublishedSipHashValueAndKeepsItsKey) {
  // Key bytes 00..0f, message bytes 00..07.
  constexpr platform::HashKey key{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
  static_assert(platform::sip_hash<2, 4>(key, 0x0706050403020100ull) == 0x93f5f5799a932462ull);
  EXPECT_NE(platform::keyed_hash(key, 1), platform::keyed_hash(key, 2));
  const platform::HashKey& run = platform::run_hash_key();
  EXPECT_EQ(&run, &platform::run_hash_key());
  EXPECT_FALSE(run.k0 == 0 && run.k1 == 0);
  // Another key gives other values.
  EXPECT_NE(platform::keyed_hash(run, 1), platform::keyed_hash(key, 1));
}

}  // namespace
