/*
 * Tests the request guard of the hosting stage. It covers which methods pass, how a raw request
 * target is percent-decoded or refused, how open_guard_target resolves a decoded path under a
 * ServedRoot to an opened file, and which Content-Type a file name gets. GuardTargetTest builds a
 * tree with files, folders with and without index.html, and links that point inside and outside
 * the root. A found target is checked by device and inode, not by path text.
 */
#include "hosting_guard.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using model_beacon::decode_request_path;

// Method names are matched case-sensitively, so "get" and the empty string are refused.
TEST(HostingGuard, OnlyGetAndHeadAreAllowed) {
  for (const char* method : {"GET", "HEAD"}) EXPECT_TRUE(model_beacon::is_allowed_method(method));
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "get", "TRACE", ""}) {
    EXPECT_FALSE(model_beacon::is_allowed_method(method)) << method;
  }
}

// The query is cut off before decoding, so "/../" after '?' is harmless. %2f alone decodes to a
// slash and passes, but a ".." segment is refused whether written raw, percent-encoded in any
// case, or produced by a decoded slash. Names that merely contain dots, and "." segments, pass.
// Backslashes, NUL, bad or cut escapes, and targets not starting with '/' are refused.
TEST(HostingGuard, DecodesPathsAndRejectsEscapes) {
  struct Case {
    const char* raw;
    const char* decoded;  // nullptr: answered with 404
  };
  const Case cases[] = {
      {"/", "/"},
      {"/api/features", "/api/features"},
      {"/api/features?x=1&y=/../z", "/api/features"},
      {"/featurefiles/0/0/My%20Model.usda", "/featurefiles/0/0/My Model.usda"},
      {"/a%2fb", "/a/b"},
      {"/dots/..name/x..", "/dots/..name/x.."},
      {"/./here", "/./here"},
      {"/..", nullptr},
      {"/../etc/passwd", nullptr},
      {"/featurefiles/../api/features", nullptr},
      {"/a/..", nullptr},
      {"/%2e%2e/x", nullptr},
      {"/%2E%2e/x", nullptr},
      {"/.%2e/x", nullptr},
      {"/a%2f..%2fb", nullptr},
      {"/a%00b", nullptr},
      {"/a%5cb", nullptr},
      {"/a%5Cb", nullptr},
      {"/a\\b", nullptr},
      {"/..\\x", nullptr},
      {"/bad%zz", nullptr},
      {"/cut%2", nullptr},
      {"/cut%", nullptr},
      {"", nullptr},
      {"*", nullptr},
      {"relative/path", nullptr},
      {"?/x", nullptr},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_request_path(c.raw);
    if (c.decoded == nullptr) {
      EXPECT_FALSE(decoded.has_value()) << c.raw << " -> " << decoded.value_or("");
    } else {
      ASSERT_TRUE(decoded.has_value()) << c.raw;
      EXPECT_EQ(*decoded, c.decoded) << c.raw;
    }
  }
  // A NUL inside the raw target itself.
  EXPECT_FALSE(decode_request_path(std::string_view("/a\0b", 4)).has_value());
}

class GuardTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs apart, and remove_all clears what an earlier crashed
    // run left behind.
    base_ = fs::temp_directory_path() / ("hosting_guard_" + std::to_string(getpid()));
    fs::remove_all(base_);
    root_ = base_ / "out";
    fs::create_directories(root_ / "api");
    fs::create_directories(root_ / "featurefiles" / "0" / "0");
    fs::create_directories(root_ / "with_index");
    fs::create_directories(root_ / "without_index");
    // An index.html that is a folder must not count as a folder index.
    fs::create_directories(root_ / "index_is_folder" / "index.html");
    write(root_ / "api" / "features", "{}");
    write(root_ / "featurefiles" / "0" / "0" / "m.usda", "#usda 1.0\n");
    write(root_ / "with_index" / "index.html", "<p>hi</p>");
    write(base_ / "secret.txt", "outside");
    // link_out and dir_link_out lead outside the root, and link_in stays inside it. without_index
    // holds only a .bak link to the outside file. The index.html under featurefiles points outside
    // the root.
    fs::create_symlink(base_ / "secret.txt", root_ / "link_out");
    fs::create_symlink(base_, root_ / "dir_link_out");
    fs::create_symlink(root_ / "api" / "features", root_ / "link_in");
    fs::create_symlink(base_ / "secret.txt", root_ / "without_index" / "index.html.bak");
    fs::create_directories(base_ / "outdir");
    write(base_ / "outdir" / "index.html", "outside index");
    fs::create_symlink(base_ / "outdir" / "index.html", root_ / "featurefiles" / "index.html");
    // canonical needs the path to exist, so it runs after the tree is built; the tests then use
    // the resolved root.
    root_ = fs::canonical(root_);
  }
  void TearDown() override { fs::remove_all(base_); }

  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path base_;
  fs::path root_;
};

// The same file: one device and inode.
bool same_file(const model_beacon::GuardTarget& target, const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && target.facts.device == info.st_dev && target.facts.inode == info.st_ino;
}

// Repeated slashes and "." segments collapse. A folder with index.html serves it with or without a
// trailing slash. A trailing slash or an extra segment after a file gives 404. Links that leave
// the root give 404. link_in resolves to api/features and is still flagged as the feature index.
TEST_F(GuardTargetTest, FilesFoldersAndLinks) {
  const platform::ServedRoot root(root_);
  struct Case {
    const char* decoded;
    const char* target;  // nullptr: 404
    bool feature_index;
  };
  const Case cases[] = {
      {"/api/features", "/api/features", true},
      {"/featurefiles/0/0/m.usda", "/featurefiles/0/0/m.usda", false},
      {"/featurefiles//0/./0/m.usda", "/featurefiles/0/0/m.usda", false},
      {"/with_index", "/with_index/index.html", false},
      {"/with_index/", "/with_index/index.html", false},
      {"/with_index/index.html", "/with_index/index.html", false},
      {"/without_index", nullptr, false},
      {"/without_index/", nullptr, false},
      {"/index_is_folder", nullptr, false},
      {"/", nullptr, false},
      {"/missing", nullptr, false},
      {"/api/features/", nullptr, false},
      {"/api/features/x", nullptr, false},
      {"/link_out", nullptr, false},
      {"/dir_link_out/secret.txt", nullptr, false},
      {"/featurefiles", nullptr, false},  // its index.html points outside
      {"/link_in", "/api/features", true},
  };
  for (const auto& c : cases) {
    const auto target = model_beacon::open_guard_target(root, c.decoded);
    if (c.target == nullptr) {
      EXPECT_EQ(target.status, model_beacon::GuardStatus::NotFound) << c.decoded;
      // A NotFound result carries no open file.
      EXPECT_FALSE(target.file.valid()) << c.decoded;
    } else {
      ASSERT_EQ(target.status, model_beacon::GuardStatus::Found) << c.decoded;
      EXPECT_TRUE(same_file(target, root_.string() + c.target)) << c.decoded;
      EXPECT_EQ(target.is_feature_index, c.feature_index) << c.decoded;
    }
  }
}

// "/" alone is 404 in the shared tree; once index.html exists at the root it is served, and the
// target's name is that file's.
TEST_F(GuardTargetTest, RootIndexIsServedWhenPresent) {
  write(root_ / "index.html", "root");
  const auto target = model_beacon::open_guard_target(platform::ServedRoot(root_), "/");
  ASSERT_EQ(target.status, model_beacon::GuardStatus::Found);
  EXPECT_TRUE(same_file(target, root_ / "index.html"));
  EXPECT_EQ(target.name, "index.html");
}

// Extensions match case-insensitively. "features" is JSON only when flagged as the feature index
// and otherwise octet-stream, as is any unknown extension.
TEST(HostingGuard, ContentTypes) {
  struct Case {
    const char* name;
    bool feature_index;
    const char* type;
  };
  const Case cases[] = {
      {"m.usda", false, "model/vnd.usda"}, {"m.obj", false, "model/obj"},   {"m.mtl", false, "model/mtl"},
      {"M.USDA", false, "model/vnd.usda"}, {"index.html", false, "text/html"}, {"features", true, "application/json"},
      {"features", false, "application/octet-stream"}, {"x.bin", false, "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(model_beacon::content_type_of(c.name, c.feature_index), c.type) << c.name;
}

}  // namespace
