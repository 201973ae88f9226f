/*
 * Checks that ServedRoot opens files only beneath its root folder. The fixture builds a temporary
 * tree with a file inside the root, a file beside it, and symbolic links that lead inside,
 * outside, into a loop or through /proc. open_beneath and open_beneath_by_walk must then give the
 * same answer for every path. Opened files are read through read_file_part and inspected through
 * read_file_facts, and the tree is rebuilt for each test and removed after it.
 */
#include "platform/served_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class ServedRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs side by side apart. Removing first clears what an earlier run
    // left, since create_symlink fails when the link already exists.
    base_ = fs::temp_directory_path() / ("served_file_" + std::to_string(getpid()));
    fs::remove_all(base_);
    root_ = base_ / "out";
    fs::create_directories(root_ / "a" / "b");
    write(root_ / "a" / "b" / "file.txt", "inside");
    write(base_ / "secret.txt", "outside");
    // Relative links resolve from the folder holding them: relative_in and folder_in stay inside
    // the root, while relative_out climbs to base_.
    fs::create_symlink("b/file.txt", root_ / "a" / "relative_in");
    fs::create_symlink("../a/b", root_ / "a" / "folder_in");
    fs::create_symlink(root_ / "a" / "b" / "file.txt", root_ / "absolute_in");
    fs::create_symlink("../secret.txt", root_ / "relative_out");
    fs::create_symlink(base_ / "secret.txt", root_ / "absolute_out");
    fs::create_symlink(base_, root_ / "folder_out");
    fs::create_symlink("loop", root_ / "loop");
    // Through /proc/self/root this link reaches the file system root, outside the served folder,
    // by a path with no .. in it.
    fs::create_symlink("/proc/self/root/etc/hostname", root_ / "magic");
  }
  void TearDown() override { fs::remove_all(base_); }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  static std::string content(const platform::OpenFile& file) {
    // Reads at most 64 bytes from offset 0 and keeps only the bytes actually read.
    std::string text(64, '\0');
    const platform::PartResult part = platform::read_file_part(file, 0, text.data(), text.size());
    text.resize(part.bytes);
    return text;
  }

  fs::path base_;
  fs::path root_;
};

TEST_F(ServedRootTest, OpensOnlyBeneathTheRoot) {
  const platform::ServedRoot root(root_);
  struct Case {
    const char* path;
    const char* content;  // nullptr: refused
  };
  // Accepted: a leading slash, doubled slashes, dot parts and a .. that stays inside. Refused,
  // with error set: a trailing slash after a file, a .. above the root, links leading out, a link
  // loop and a missing name.
  const Case cases[] = {
      {"a/b/file.txt", "inside"},
      {"/a/b/file.txt", "inside"},
      {"a//b/./file.txt", "inside"},
      {"a/relative_in", "inside"},
      {"a/folder_in/file.txt", "inside"},
      {"absolute_in", "inside"},
      {"a/../a/b/file.txt", "inside"},
      {"a/b/file.txt/", nullptr},
      {"relative_out", nullptr},
      {"absolute_out", nullptr},
      {"folder_out/secret.txt", nullptr},
      {"../secret.txt", nullptr},
      {"a/../../secret.txt", nullptr},
      {"loop", nullptr},
      {"magic", nullptr},
      {"missing", nullptr},
  };
  // Every case goes through both ways of opening, and the two must agree.
  for (const bool walk : {false, true}) {
    for (const auto& c : cases) {
      std::error_code error;
      const platform::OpenFile file = walk ? root.open_beneath_by_walk(c.path, error) : root.open_beneath(c.path, error);
      if (c.content == nullptr) {
        EXPECT_FALSE(file.valid()) << c.path << (walk ? " (walk)" : "");
        EXPECT_TRUE(error) << c.path;
      } else {
        ASSERT_TRUE(file.valid()) << c.path << (walk ? " (walk)" : "") << ": " << error.message();
        EXPECT_EQ(content(file), c.content) << c.path;
      }
    }
  }
}

TEST_F(ServedRootTest, FoldersAndFactsAndFifos) {
  const platform::ServedRoot root(root_);
  // Made once before the loop so both ways of opening see it; opening it must not block while
  // waiting for a writer.
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  for (const bool walk : {false, true}) {
    std::error_code error;
    platform::FileFacts facts;
    // An empty path opens the root folder itself.
    platform::OpenFile folder = walk ? root.open_beneath_by_walk("", error) : root.open_beneath("", error);
    ASSERT_TRUE(folder.valid());
    ASSERT_TRUE(platform::read_file_facts(folder, facts));
    EXPECT_TRUE(facts.is_directory);
    platform::OpenFile file = walk ? root.open_beneath_by_walk("a/b/file.txt", error) : root.open_beneath("a/b/file.txt", error);
    ASSERT_TRUE(platform::read_file_facts(file, facts));
    EXPECT_TRUE(facts.is_regular);
    // Six bytes, the length of "inside".
    EXPECT_EQ(facts.size, 6u);
    // A FIFO opens without waiting for a writer and is not a regular file.
    platform::OpenFile fifo = walk ? root.open_beneath_by_walk("fifo", error) : root.open_beneath("fifo", error);
    ASSERT_TRUE(fifo.valid());
    ASSERT_TRUE(platform::read_file_facts(fifo, facts));
    EXPECT_FALSE(facts.is_regular);
  }
}

TEST(ServedRoot, MissingFolderIsReported) {
  EXPECT_THROW(platform::ServedRoot("/nonexistent/served/root"), std::exception);
}

}  // namespace
