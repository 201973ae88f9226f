#include "platform/open_file_limit.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace {

TEST(OpenFileLimit, SoftLimitIsRaisedToTheHardLimit) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // Start from a low soft limit, as a desktop terminal gives.
  const rlim_t low = before.rlim_max < 256 ? before.rlim_max : 256;
  const rlimit lowered{low, before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  ASSERT_EQ(platform::open_file_limit(), low);

  const std::uint64_t raised = platform::raise_open_file_limit();
  EXPECT_EQ(raised, platform::open_file_limit());
  if (before.rlim_max != RLIM_INFINITY) {
    EXPECT_EQ(raised, before.rlim_max);
  } else {
    EXPECT_GT(raised, low);
  }
  // A second call changes nothing.
  EXPECT_EQ(platform::raise_open_file_limit(), raised);
  ::setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
