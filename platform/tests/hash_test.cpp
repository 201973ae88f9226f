#include "platform/hash.hpp"

#include <gtest/gtest.h>

namespace {

using platform::fnv1a;
using platform::fnv1a_add;

TEST(Fnv1a, WordsAreTheirBytesLowestFirst) {
  // The bytes 01 02 ... 08 give the reference value of byte-wise FNV-1a.
  EXPECT_EQ(fnv1a(0x0807060504030201ULL), 0x7eb5108b368a78edULL);
  EXPECT_EQ(fnv1a(0), 0xa8c7f832281a39c5ULL);
  static_assert(fnv1a_add(fnv1a(1), 2) == 0x7717980363c8e066ULL);
}

}  // namespace
