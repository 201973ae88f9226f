#include "open_folders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error_report.hpp"
#include "temp_folder.hpp"

namespace model_beacon {
namespace {

namespace fs = std::filesystem;
namespace op = orvex_parsers;

// A scratch folder, removed with everything below it.
class Scratch : public test_support::TempFolder {
 public:
  Scratch() : test_support::TempFolder("mb_open_folders_") {}
};

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_all(op::FileSource source) {
  std::string text;
  char buffer[256];
  while (const std::size_t n = source.read(buffer)) text.append(buffer, n);
  return text;
}

// What opening `file` below `root` gives: the file's text, or the report.
std::string outcome(const op::RootFolder& root, const fs::path& file) {
  try {
    return read_all(root.open(file));
  } catch (const platform::ErrorReport& report) {
    return "report: " + report.message();
  }
}

// A chain of folders "d" below `top`, each with its own file "s.ts" naming
// its depth, as the walk meets them.
std::vector<FolderPath> make_chain(const fs::path& top, int depth) {
  std::vector<FolderPath> chain;
  FolderPath folder(top);
  fs::path path = top;
  for (int i = 0; i < depth; ++i) {
    folder = folder.child("d");
    path /= "d";
    fs::create_directory(path);
    write_file(path / "s.ts", "depth " + std::to_string(i + 1));
    chain.push_back(folder);
  }
  return chain;
}

// Down a chain, each folder is opened inside the one above it, held from the
// file before: one open by path in all. The last few stay held, the first
// ones went, and the roots' paths are those of the folders.
TEST(OpenFolders, AChainIsOpenedFolderByFolder) {
  Scratch scratch;
  const std::vector<FolderPath> chain = make_chain(scratch.path(), 300);
  OpenFolders folders(8);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const op::RootFolder root = folders.open(chain[i]);
    ASSERT_EQ(outcome(root, "s.ts"), "depth " + std::to_string(i + 1));
    ASSERT_EQ(root.path(), chain[i].path());
  }
  OpenFolders::Counts counts = folders.counts();
  EXPECT_EQ(counts.by_path, 1u);
  EXPECT_EQ(counts.beneath, chain.size() - 1);
  EXPECT_EQ(counts.fallback, 0u);
  EXPECT_TRUE(folders.holds(chain.back()));
  EXPECT_TRUE(folders.holds(chain[chain.size() - 8]));
  EXPECT_FALSE(folders.holds(chain[chain.size() - 9]));
  EXPECT_FALSE(folders.holds(chain.front()));

  // A folder held is handed out again; one let go is opened again.
  EXPECT_EQ(outcome(folders.open(chain.back()), "s.ts"), "depth 300");
  EXPECT_EQ(folders.counts().held, 1u);
  EXPECT_EQ(outcome(folders.open(chain[10]), "s.ts"), "depth 11");
  counts = folders.counts();
  EXPECT_EQ(counts.by_path + counts.beneath, chain.size() + 1);
}

// Folders side by side, each with one folder of files, deep in a chain whose
// last folder's own file came first, as the walk meets them: that folder
// stays held, and each folder below it is opened by name inside it.
TEST(OpenFolders, FoldersSideBySideAreOpenedBelowTheirHeldParent) {
  Scratch scratch;
  const std::vector<FolderPath> chain = make_chain(scratch.path(), 50);
  fs::path bottom = chain.back().path();
  OpenFolders folders(8);
  ASSERT_EQ(outcome(folders.open(chain.back()), "s.ts"), "depth 50");
  constexpr int kWide = 100;
  for (int i = 0; i < kWide; ++i) {
    const std::string name = "w" + std::to_string(i);
    fs::create_directories(bottom / name / "x");
    write_file(bottom / name / "x" / "s.ts", name);
    const FolderPath inner = chain.back().child(name).child("x");
    ASSERT_EQ(outcome(folders.open(inner), "s.ts"), name);
  }
  const OpenFolders::Counts counts = folders.counts();
  EXPECT_EQ(counts.by_path, 1u);
  EXPECT_EQ(counts.beneath, kWide + 0u);
}

// Folders far from any held one are each opened by their own path once,
// as a root without the cache opens them, not by the paths of folders
// above them.
TEST(OpenFolders, FoldersApartAreOpenedByTheirOwnPaths) {
  Scratch scratch;
  OpenFolders folders(4);
  constexpr int kApart = 20;
  for (int i = 0; i < kApart; ++i) {
    const std::string name = "x" + std::to_string(i);
    fs::create_directories(scratch.path() / name / "a" / "b" / "c");
    write_file(scratch.path() / name / "a" / "b" / "c" / "s.ts", name);
    const FolderPath inner = FolderPath(scratch.path()).child(name).child("a").child("b").child("c");
    ASSERT_EQ(outcome(folders.open(inner), "s.ts"), name);
    EXPECT_TRUE(folders.holds(inner));
    EXPECT_FALSE(folders.holds(inner.parent()));
  }
  const OpenFolders::Counts counts = folders.counts();
  EXPECT_EQ(counts.by_path, kApart + 0u);
  EXPECT_EQ(counts.beneath + counts.held + counts.fallback, 0u);
}

// A folder that is gone, or is a link now, since the walk met it is opened
// as a root without the cache opens it, by its path, and is not held: the
// same text, or the same report.
TEST(OpenFolders, AFolderChangedSinceTheWalkOpensAsByItsPath) {
  Scratch scratch;
  const std::vector<FolderPath> chain = make_chain(scratch.path(), 6);
  fs::create_directory(scratch.path() / "elsewhere");
  write_file(scratch.path() / "elsewhere" / "s.ts", "elsewhere");
  OpenFolders folders;
  ASSERT_EQ(outcome(folders.open(chain[3]), "s.ts"), "depth 4");

  const fs::path changed = chain[4].path();
  fs::remove_all(changed);
  EXPECT_EQ(outcome(folders.open(chain[4]), "s.ts"),
            outcome(op::RootFolder(chain[4].path()), "s.ts"));
  EXPECT_EQ(folders.counts().fallback, 1u);
  EXPECT_FALSE(folders.holds(chain[4]));

  fs::create_directory_symlink(scratch.path() / "elsewhere", changed);
  EXPECT_EQ(outcome(folders.open(chain[4]), "s.ts"),
            outcome(op::RootFolder(chain[4].path()), "s.ts"));
  EXPECT_EQ(folders.counts().fallback, 2u);
  EXPECT_FALSE(folders.holds(chain[4]));
}

// Threads going down, up and across a chain through a cache of two folders:
// held folders are let go while other threads still read through them, and
// roots outlive the cache's hold on their folders.
TEST(OpenFolders, ThreadsShareTheHeldFolders) {
  Scratch scratch;
  const std::vector<FolderPath> chain = make_chain(scratch.path(), 60);
  OpenFolders folders(2);
  std::vector<std::string> failures(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::size_t> order(chain.size());
      std::iota(order.begin(), order.end(), std::size_t{0});
      if (t == 1) std::reverse(order.begin(), order.end());
      if (t >= 2) std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
      // The last few roots are read only after later ones were opened.
      std::deque<std::pair<std::unique_ptr<op::RootFolder>, std::size_t>> kept;
      auto check = [&](const op::RootFolder& root, std::size_t i) {
        const std::string expected = "depth " + std::to_string(i + 1);
        const std::string found = outcome(root, "s.ts");
        if (found != expected && failures[t].empty()) failures[t] = found + " for " + expected;
      };
      for (const std::size_t i : order) {
        // A root is neither copied nor moved: made in place.
        kept.emplace_back(std::unique_ptr<op::RootFolder>(new op::RootFolder(folders.open(chain[i]))), i);
        check(*kept.back().first, i);
        if (kept.size() > 3) {
          check(*kept.front().first, kept.front().second);
          kept.pop_front();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  const OpenFolders::Counts counts = folders.counts();
  EXPECT_EQ(counts.fallback, 0u);
  EXPECT_EQ(counts.held + counts.beneath + counts.by_path, 4 * chain.size());
}

}  // namespace
}  // namespace model_beacon
