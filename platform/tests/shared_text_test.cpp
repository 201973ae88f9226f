#include "platform/shared_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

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

// It stands in for a std::string where one is read: comparisons with each
// kind of text, byte order, concatenation, iteration and both conversions.
TEST(SharedText, ReadsAsItsText) {
  const SharedText text("name");
  const std::string& as_string = text;
  const std::string_view as_view = text;
  EXPECT_EQ(&as_string, &text.str());
  EXPECT_EQ(as_view.data(), text.data());
  EXPECT_STREQ(text.c_str(), "name");
  EXPECT_STREQ(SharedText().c_str(), "");
  EXPECT_EQ(std::string(text.begin(), text.end()), "name");
  EXPECT_EQ(std::count(text.begin(), text.end(), 'n'), 1);

  EXPECT_TRUE(text == std::string_view("name"));
  EXPECT_TRUE(std::string("name") == text);
  EXPECT_TRUE("name" == text);
  EXPECT_TRUE(SharedText("a") < SharedText("b"));
  EXPECT_TRUE(SharedText("a") < "b");
  EXPECT_TRUE(std::string("b") > SharedText("a"));
  EXPECT_TRUE(SharedText("ab") > std::string_view("a"));
  // Byte order: a high byte sorts after ASCII.
  EXPECT_TRUE(SharedText("z") < SharedText("\xc3\xa9"));
  EXPECT_EQ(SharedText() <=> SharedText(""), std::strong_ordering::equal);

  std::string moved("<");
  EXPECT_EQ(std::move(moved) + text + '>', "<name>");
  EXPECT_EQ("\"" + text + "\"", "\"name\"");
  EXPECT_EQ(text + std::string("s") + SharedText("!"), "names!");
  EXPECT_EQ('[' + text + ']', "[name]");
  EXPECT_EQ(text + text, "namename");
}

}  // namespace
