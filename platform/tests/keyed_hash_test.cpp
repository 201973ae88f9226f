// The keyed hash: published SipHash-2-4 values pin the rounds and the byte
// order of words and text alike, the run's key is drawn once, and the
// functors spread names that the library's own string hash sends to one
// value.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/keyed_hash.hpp"
#include "platform_testing/colliding_names.hpp"

namespace {

// Key bytes 00..0f, as in the published values.
constexpr platform::HashKey kKey{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};

TEST(KeyedHash, MatchesThePublishedSipHashValuesAndKeepsItsKey) {
  // Message bytes 00..07: one word.
  static_assert(platform::sip_hash<2, 4>(kKey, 0x0706050403020100ull) == 0x93f5f5799a932462ull);
  // The empty message and bytes 00..0e, as text; 00..0f as two words.
  std::string bytes;
  for (char c = 0; c < 16; ++c) bytes.push_back(c);
  const auto sip24 = [&bytes](std::size_t length) {
    return platform::sip_hash_bytes<2, 4>(kKey, std::string_view(bytes).substr(0, length));
  };
  EXPECT_EQ(sip24(0), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ(sip24(15), 0xa129ca6149be45e5ull);
  EXPECT_EQ(sip24(8), 0x93f5f5799a932462ull);
  EXPECT_EQ(platform::keyed_hash_words(kKey, std::array<std::uint64_t, 2>{0x0706050403020100ull,
                                                                          0x0f0e0d0c0b0a0908ull}),
            platform::keyed_hash_text(kKey, bytes));

  EXPECT_NE(platform::keyed_hash(kKey, 1), platform::keyed_hash(kKey, 2));
  const platform::HashKey& run = platform::run_hash_key();
  EXPECT_EQ(&run, &platform::run_hash_key());
  EXPECT_FALSE(run.k0 == 0 && run.k1 == 0);
  // Another key gives other values.
  EXPECT_NE(platform::keyed_hash(run, 1), platform::keyed_hash(kKey, 1));
  EXPECT_NE(platform::keyed_hash_text(run, "name"), platform::keyed_hash_text(kKey, "name"));
}

TEST(KeyedHash, SpreadsNamesThatCollideUnderTheLibraryHash) {
  const std::vector<std::string> names = platform_testing::colliding_names(300);
  const std::size_t library = std::hash<std::string>{}(names.front());
  std::unordered_set<std::string> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), names.size());
  std::unordered_set<std::size_t> keyed;
  const platform::KeyedTextHash hash;
  for (const std::string& name : names) {
    ASSERT_EQ(name.size(), 16u);
    EXPECT_EQ(std::hash<std::string>{}(name), library) << name;
    keyed.insert(hash(name));
  }
  EXPECT_EQ(keyed.size(), names.size());

  // A table of strings searched by view: the transparent functor finds each
  // name without making a string.
  std::unordered_set<std::string, platform::KeyedTextHash, std::equal_to<>> table(names.begin(),
                                                                                names.end());
  for (const std::string& name : names) EXPECT_TRUE(table.contains(std::string_view(name)));
  EXPECT_FALSE(table.contains(std::string_view("absent")));
}

}  // namespace
