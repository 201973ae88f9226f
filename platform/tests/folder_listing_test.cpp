/*
 * Builds a scratch folder with a file, a link to it, a link to a sub-folder, a named pipe and a
 * real sub-folder. It then checks that read_folder_entries types each entry by itself without
 * following links. It also checks that open_sub_folder descends only into real folders, and that
 * read_entry_facts describes a link rather than its target. All calls go through the one
 * descriptor from open_folder.
 */
#include "platform/folder_listing.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(FolderListing, EntriesByTheirOwnTypeAndSubFoldersByName) {
  // The process id keeps parallel runs apart. remove_all first clears what a failed earlier run
  // left, because a failing ASSERT returns before the cleanup at the end.
  const fs::path base = fs::temp_directory_path() / ("folder_listing_" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "sub" / "inner");
  std::ofstream(base / "file.ts") << "x";
  fs::create_directory_symlink(base / "sub", base / "folder_link");
  fs::create_symlink(base / "file.ts", base / "file_link");
  ASSERT_EQ(::mkfifo((base / "pipe").c_str(), 0600), 0);

  std::error_code error;
  const platform::OpenFile folder = platform::open_folder(base, error);
  ASSERT_TRUE(folder.valid());
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::read_folder_entries(folder, entries, error)) << error.message();
  // Entries come back in no set order, so they are sorted by name to line up with the expected
  // list, which is written in that order.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  using T = platform::EntryType;
  const std::vector<std::pair<std::string, T>> expected = {
      {"file.ts", T::RegularFile}, {"file_link", T::Link}, {"folder_link", T::Link},
      {"pipe", T::Other},          {"sub", T::Folder}};
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(entries[i].type, expected[i].second) << entries[i].name;
  }
  // Read again from the same descriptor: the whole listing once more.
  std::vector<platform::FolderEntry> again;
  ASSERT_TRUE(platform::read_folder_entries(folder, again, error));
  EXPECT_EQ(again.size(), entries.size());

  const platform::OpenFile sub = platform::open_sub_folder(folder, "sub", error);
  ASSERT_TRUE(sub.valid()) << error.message();
  std::vector<platform::FolderEntry> inner;
  ASSERT_TRUE(platform::read_folder_entries(sub, inner, error));
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].name, "inner");
  EXPECT_EQ(inner[0].type, T::Folder);

  // A link is not a sub-folder, nor is a file.
  EXPECT_FALSE(platform::open_sub_folder(folder, "folder_link", error).valid());
  // For the link only the fact that an error is set is checked, not which code.
  EXPECT_TRUE(error);
  EXPECT_FALSE(platform::open_sub_folder(folder, "file.ts", error).valid());
  EXPECT_EQ(error, std::errc::not_a_directory);

  platform::FileFacts facts;
  ASSERT_TRUE(platform::read_entry_facts(folder, "folder_link", facts, error));
  // The facts are those of the link itself, not of the folder it points to.
  EXPECT_FALSE(facts.is_directory);
  ASSERT_TRUE(platform::read_entry_facts(folder, "file.ts", facts, error));
  EXPECT_TRUE(facts.is_regular);
  // One byte: the "x" written when the folder was built.
  EXPECT_EQ(facts.size, 1u);
  EXPECT_FALSE(platform::read_entry_facts(folder, "missing", facts, error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  fs::remove_all(base);
}

}  // namespace
