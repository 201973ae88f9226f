#include "platform/shared_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::SharedText;

TEST(SharedText, CopiesShareOneTextAndCompareByContent) {
  const SharedText name(std::string(1000, 'n'));
  const SharedText copy = name;
  EXPECT_TRUE(copy.shares_with(name));
  EXPECT_EQ(copy.data(), name.data());
  EXPECT_EQ(copy.size(), 1000u);

  const SharedText same(std::string(1000, 'n'));
  EXPECT_FALSE(same.shares_with(name));
  EXPECT_EQ(same, name);
  EXPECT_EQ(SharedText("a"), "a");
  EXPECT_EQ(SharedText("a"), std::string("a"));
  EXPECT_FALSE(SharedText("a") == "b");

  // An empty text holds nothing, however it was made.
  EXPECT_TRUE(SharedText().empty());
  EXPECT_TRUE(SharedText(std::string()).empty());
  EXPECT_TRUE(SharedText("").shares_with(SharedText()));
  EXPECT_EQ(SharedText().str(), "");
  EXPECT_EQ(SharedText().view(), "");
}

}  // namespace
