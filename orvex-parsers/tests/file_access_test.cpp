/*
 * Tests open_in_root and RootFolder, which open a file named relative to, or absolutely beneath, a
 * root folder and refuse any file whose canonical path lies outside it. The fixture builds a fresh
 * tree under the temp directory for each test: models/sub/a.ts inside the root, and models2/a.ts
 * and secret.ts outside it. Each test compares the text read, or the ErrorReport message, with an
 * expected string. The cases cover "..", a sibling with a shared prefix, symbolic links, a FIFO, a
 * folder, missing files, a relative root and a very deep root.
 */
#include "orvex_parsers/file_access.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/error_report.hpp"

namespace orvex_parsers {
namespace {

namespace fs = std::filesystem;

class OpenInRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed and test name make each test's folder distinct; remove_all first clears anything
    // left by an earlier run.
    base_ = fs::temp_directory_path() /
            ("orvex_open_in_root_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "models" / "sub");
    fs::create_directories(base_ / "models2");
    write(base_ / "models" / "sub" / "a.ts", "GOCAD TSurf 1\n");
    write(base_ / "models2" / "a.ts", "outside\n");
    write(base_ / "secret.ts", "outside\n");
  }
  void TearDown() override { fs::remove_all(base_); }

  static void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read_all(ByteSource& source) {
    std::string out;
    // A 3-byte buffer forces many short reads; the loop ends when read returns 0.
    char buf[3];
    while (std::size_t n = source.read(buf)) out.append(buf, n);
    return out;
  }
  // Returns the report's message, or "opened" when no report is thrown.
  static std::string message_of(const fs::path& root, const fs::path& file) {
    try {
      open_in_root(root, file);
    } catch (const platform::ErrorReport& e) {
      return e.message();
    }
    return "opened";
  }

  fs::path base_;
};

TEST_F(OpenInRoot, OpensRelativeAndAbsolutePathsBelowTheRoot) {
  FileSource relative = open_in_root(base_ / "models", "sub/a.ts");
  EXPECT_EQ(read_all(relative), "GOCAD TSurf 1\n");
  FileSource absolute = open_in_root(base_ / "models", base_ / "models" / "sub" / "a.ts");
  EXPECT_EQ(read_all(absolute), "GOCAD TSurf 1\n");
}

// After 5 bytes are read, read_at(6) gives "TSurf 1". Offset 14 is the file's size and a huge
// offset is far past it; both return 0. The final read still starts at byte 5, so read_at did not
// move the read position.
TEST_F(OpenInRoot, ReadsAtOffsetsWithoutMovingTheReadPosition) {
  FileSource file = open_in_root(base_ / "models", "sub/a.ts");
  char first[5];
  ASSERT_EQ(file.read(first), 5u);
  char part[7];
  ASSERT_EQ(file.read_at(6, part), 7u);
  EXPECT_EQ(std::string(part, 7), "TSurf 1");
  EXPECT_EQ(file.read_at(14, part), 0u);
  EXPECT_EQ(file.read_at(std::uint64_t{1} << 40, part), 0u);
  EXPECT_EQ(read_all(file), " TSurf 1\n");
}

TEST_F(OpenInRoot, RelativeRootIsComparedInCanonicalForm) {
  const fs::path old = fs::current_path();
  fs::current_path(base_);
  EXPECT_EQ(message_of("models", "sub/a.ts"), "opened");
  EXPECT_EQ(message_of("./models/../models", "sub/./a.ts"), "opened");
  fs::current_path(old);
}

TEST_F(OpenInRoot, RefusesPathsLeavingTheRoot) {
  const fs::path root = base_ / "models";
  const std::string canonical_secret = fs::canonical(base_ / "secret.ts").string();
  // The message names the canonical target and the root exactly as it was passed.
  EXPECT_EQ(message_of(root, "../secret.ts"),
            "Requested a non-local path: " + canonical_secret + " is not a subdirectory of " +
                root.string());
  // A sibling folder whose name starts with the root's name is not below it.
  EXPECT_EQ(message_of(root, "../models2/a.ts"),
            "Requested a non-local path: " + fs::canonical(base_ / "models2" / "a.ts").string() +
                " is not a subdirectory of " + root.string());
}

TEST_F(OpenInRoot, RefusesSymbolicLinkPointingOut) {
  const fs::path root = base_ / "models";
  // The link itself lies inside the root, but its target does not, and the target is what is
  // checked.
  fs::create_symlink(base_ / "secret.ts", root / "link.ts");
  EXPECT_EQ(message_of(root, "link.ts"),
            "Requested a non-local path: " + fs::canonical(base_ / "secret.ts").string() +
                " is not a subdirectory of " + root.string());
}

TEST_F(OpenInRoot, MissingFileAndFolderMessages) {
  const fs::path root = base_ / "models";
  try {
    open_in_root(root, "missing.ts");
    FAIL();
  } catch (const platform::ErrorReport& e) {
    EXPECT_EQ(e.message(), "Failed to canonicalize `" + (root / "missing.ts").string() + "`");
    ASSERT_EQ(e.causes().size(), 1u);
    // The cause carries the OS error text; error 2 is ENOENT (no such file or directory) on POSIX.
    EXPECT_NE(e.causes()[0].find("(os error 2)"), std::string::npos);
  }
  // A folder inside the root is refused as "invalid file", with its canonical path.
  EXPECT_EQ(message_of(root, "sub"),
            "invalid file : '" + fs::canonical(root / "sub").string() + "'");
}

// A root held open opens and refuses what open_in_root does, with the same
// reports, whichever way each name is resolved: beneath the root's
// descriptor in one step, or by the checks in their order.
TEST_F(OpenInRoot, RootFolderOpensAndRefusesAsOpenInRoot) {
  const fs::path root = base_ / "models";
  const std::string canonical_root = fs::canonical(root).string();
  fs::create_symlink(fs::canonical(root / "sub" / "a.ts"), root / "absolute_in.ts");
  fs::create_symlink("sub/a.ts", root / "relative_in.ts");
  fs::create_symlink("../secret.ts", root / "relative_out.ts");
  fs::create_symlink(base_ / "secret.ts", root / "absolute_out.ts");
  // The named pipe gets the same "invalid file" report as the folder.
  ASSERT_EQ(::mkfifo((root / "pipe.ts").c_str(), 0600), 0);
  const std::string secret = fs::canonical(base_ / "secret.ts").string();
  const std::string non_local =
      "Requested a non-local path: " + secret + " is not a subdirectory of " + root.string();
  const std::string opened_text = "opened GOCAD TSurf 1\n";
  struct Case {
    fs::path file;
    std::string expected;
  };
  const Case cases[] = {
      {"sub/a.ts", opened_text},
      {"sub/../sub/./a.ts", opened_text},
      {"../models/sub/a.ts", opened_text},
      {root / "sub" / "a.ts", opened_text},
      {"absolute_in.ts", opened_text},
      {"relative_in.ts", opened_text},
      {"relative_out.ts", non_local},
      {"absolute_out.ts", non_local},
      {"../secret.ts", non_local},
      {base_ / "secret.ts", non_local},
      {"sub", "invalid file : '" + canonical_root + "/sub'"},
      {"pipe.ts", "invalid file : '" + canonical_root + "/pipe.ts'"},
      {"missing.ts", "Failed to canonicalize `" + (root / "missing.ts").string() + "`"},
      {"sub/a.ts/", "Failed to canonicalize `" + (root / "sub/a.ts/").string() + "`"},
  };
  const RootFolder held(root);
  EXPECT_EQ(held.path(), root);
  for (const Case& c : cases) {
    // Each case is opened both through the held root and through open_in_root, and both must give
    // the same text or message.
    for (const bool reuse : {false, true}) {
      SCOPED_TRACE(c.file.string() + (reuse ? " (held root)" : ""));
      std::string got;
      try {
        FileSource source = reuse ? held.open(c.file) : open_in_root(root, c.file);
        got = "opened " + read_all(source);
      } catch (const platform::ErrorReport& e) {
        got = e.message();
      }
      EXPECT_EQ(got, c.expected);
    }
    // Opened beneath the root in one step, a file is named by its canonical
    // path; what that step leaves is what the checks resolve.
    if (std::optional<RootFolder::OpenedBeneath> opened = held.open_beneath(c.file)) {
      EXPECT_EQ(c.expected, opened_text) << c.file;
      EXPECT_EQ(opened->canonical, fs::canonical(root / c.file).string()) << c.file;
      EXPECT_EQ("opened " + read_all(opened->source), opened_text) << c.file;
    } else {
      // open_beneath may decline absolute names, refused names, names starting with "..", and the
      // absolute link pointing inside; those go through the checks instead.
      EXPECT_TRUE(c.file.is_absolute() || c.expected != opened_text ||
                  c.file.native().starts_with("..") || c.file == "absolute_in.ts")
          << c.file;
    }
  }
}

// A root hundreds of folders deep: the same files and the same reports.
TEST_F(OpenInRoot, DeepRoot) {
  fs::path root = base_ / "models";
  // The root is 500 nested "d" folders below models.
  for (int i = 0; i < 500; ++i) root /= "d";
  fs::create_directories(root);
  write(root / "a.ts", "deep\n");
  fs::create_symlink(base_ / "secret.ts", root / "out.ts");
  const RootFolder held(root);
  FileSource deep = held.open("a.ts");
  EXPECT_EQ(read_all(deep), "deep\n");
  // The size is the 5 bytes of "deep\n".
  EXPECT_EQ(deep.size(), 5u);
  EXPECT_EQ(message_of(root, "out.ts"), "Requested a non-local path: " +
                                            fs::canonical(base_ / "secret.ts").string() +
                                            " is not a subdirectory of " + root.string());
  // "../d/a.ts" climbs out of the last "d" and back into it, so it stays beneath the root and
  // opens.
  EXPECT_EQ(message_of(root, "../d/a.ts"), "opened");
  EXPECT_EQ(message_of(root, "missing.ts"),
            "Failed to canonicalize `" + (root / "missing.ts").string() + "`");
}

}  // namespace
}  // namespace orvex_parsers
