/*
 * Runs the path and file helpers in a scratch tree. canonical_path must give fs::canonical's path
 * and error for every kind of link and bad path. open_beneath and open_beneath_by_walk must treat
 * absolute links alike. A file opened beneath a folder can be handed to a stdio stream. The
 * fixture gives each test its own tree and removes it afterwards.
 */
#include "platform/open_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class OpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id and the test name, so tests and concurrent runs do
    // not share a tree.
    base_ = fs::temp_directory_path() /
            ("open_file_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "root" / "a" / "b");
    std::ofstream(base_ / "root" / "a" / "b" / "file.txt", std::ios::binary) << "inside";
    // secret.txt lies outside root, as the target of a link that leaves it.
    std::ofstream(base_ / "secret.txt", std::ios::binary) << "outside";
  }
  void TearDown() override { fs::remove_all(base_); }

  // Reads at most 64 bytes and trims the string to the count fread returned.
  static std::string content(std::FILE* stream) {
    std::string text(64, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    return text;
  }

  fs::path base_;
};

// The kernel's name of what a path leads to is the library's canonical path,
// and a path that leads nowhere fails with the same system error.
TEST_F(OpenFileTest, CanonicalPathIsTheLibrarysInOneLookup) {
  const fs::path root = base_ / "root";
  fs::create_symlink("b/file.txt", root / "a" / "relative");
  fs::create_symlink(root / "a" / "b", root / "absolute_folder");
  fs::create_symlink("../../secret.txt", root / "a" / "out");
  fs::create_symlink("loop", root / "loop");
  fs::create_symlink("nowhere", root / "dangling");
  const fs::path old = fs::current_path();
  // The relative paths in the list resolve from base_; only EXPECTs follow, so the old directory
  // is restored after the loop.
  fs::current_path(base_);
  // The list covers trailing separators, "." and "..", relative and absolute links, a link out of
  // root, a path through a file, a self-referring link and a dangling one. Each must give both the
  // same path and the same error code.
  for (const fs::path& path :
       {root / "a" / "b" / "file.txt", root / "a" / "b", root / "a" / "b" / "",
        root / "a" / "." / ".." / "a" / "b" / "file.txt", root / "a" / "relative",
        root / "absolute_folder" / "file.txt", root / "a" / "out", fs::path("root/a/b"),
        fs::path("./root//a/../a/relative"), root / "a" / "b" / "file.txt" / "",
        root / "missing", root / "a" / "missing" / "..", root / "a" / "b" / "file.txt" / "x",
        root / "loop", root / "dangling"}) {
    SCOPED_TRACE(path.string());
    std::error_code expected_error;
    const fs::path expected = fs::canonical(path, expected_error);
    std::error_code error;
    const fs::path found = platform::canonical_path(path, error);
    EXPECT_EQ(error, expected_error);
    EXPECT_EQ(found, expected);
  }
  fs::current_path(old);
}

TEST_F(OpenFileTest, CanonicalPathOfADeepFolder) {
  fs::path deep = base_ / "root";
  // 300 nested "d" folders; the ".." followed by "d" lands back on the deepest one.
  for (int i = 0; i < 300; ++i) deep /= "d";
  fs::create_directories(deep);
  std::error_code error;
  EXPECT_EQ(platform::canonical_path(deep / ".." / "d", error), fs::canonical(deep));
  EXPECT_FALSE(error);
}

// Without the folder's canonical path an absolute link is refused even when
// it names a place inside; with it, it is followed.
TEST_F(OpenFileTest, AbsoluteLinksNeedTheCanonicalFolder) {
  const fs::path root = base_ / "root";
  fs::create_symlink(root / "a" / "b" / "file.txt", root / "absolute_in");
  fs::create_symlink("a/b/file.txt", root / "relative_in");
  std::error_code error;
  const platform::OpenFile folder = platform::open_folder(root, error);
  ASSERT_TRUE(folder.valid()) << error.message();
  // Both implementations run the same checks, so they must agree on the error code as well as the
  // result.
  for (const bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "walk" : "openat2");
    const auto open = [&](const char* name, std::string_view canonical) {
      return walk ? platform::open_beneath_by_walk(folder, name, canonical, error)
                  : platform::open_beneath(folder, name, canonical, error);
    };
    EXPECT_TRUE(open("relative_in", {}).valid());
    // An empty canonical view means none is known, and the absolute link is then refused with
    // cross_device_link.
    EXPECT_FALSE(open("absolute_in", {}).valid());
    EXPECT_EQ(error, std::errc::cross_device_link);
    EXPECT_TRUE(open("absolute_in", fs::canonical(root).native()).valid()) << error.message();
  }
}

TEST_F(OpenFileTest, FoldersAndStreams) {
  std::error_code error;
  EXPECT_FALSE(platform::open_folder(base_ / "secret.txt", error).valid());
  EXPECT_EQ(error, std::errc::not_a_directory);
  EXPECT_FALSE(platform::open_folder(base_ / "missing", error).valid());
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);

  const platform::OpenFile folder = platform::open_folder(base_ / "root" / "a", error);
  ASSERT_TRUE(folder.valid());
  // The name may span several components below the folder.
  platform::OpenFile file = platform::open_beneath(folder, "b/file.txt", {}, error);
  ASSERT_TRUE(file.valid());
  // The stream takes over the descriptor and leaves file invalid; the stream is closed with
  // fclose.
  std::FILE* stream = platform::open_read_stream(std::move(file), error);
  ASSERT_NE(stream, nullptr) << error.message();
  EXPECT_FALSE(file.valid());
  // Six bytes, the length of "inside".
  EXPECT_EQ(platform::stream_file_size(stream), 6u);
  EXPECT_EQ(content(stream), "inside");
  std::fclose(stream);
}

}  // namespace
