#include "folder_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace model_beacon {
namespace {

namespace fs = std::filesystem;

// The path made from the parts is the one the library's joins make, for every
// way of writing the first folder.
TEST(FolderPath, JoinsAsThePathLibraryDoes) {
  for (const fs::path& first :
       {fs::path("in"), fs::path("in/"), fs::path("./in//"), fs::path("/abs/in"), fs::path("/"),
        fs::path("."), fs::path("..")}) {
    SCOPED_TRACE(first.string());
    const FolderPath top(first);
    EXPECT_EQ(top.path().native(), first.native());
    EXPECT_EQ(top.length(), first.native().size());
    const FolderPath a = top.child("A");
    const FolderPath b = a.child("B b");
    EXPECT_EQ(a.path().native(), (first / "A").native());
    EXPECT_EQ(b.path().native(), (first / "A" / "B b").native());
    EXPECT_EQ(b.length(), (first / "A" / "B b").native().size());
    EXPECT_EQ(top.path().native(), first.native());  // a child leaves its parent as it was
  }
}

// A chain far deeper than any real tree shares each name once and goes
// without a deep recursion.
TEST(FolderPath, LongChains) {
  FolderPath folder(fs::path("in"));
  std::string expected = "in";
  for (int i = 0; i < 100000; ++i) {
    folder = folder.child("d");
    expected += "/d";
  }
  EXPECT_EQ(folder.length(), expected.size());
  EXPECT_EQ(folder.path().native(), expected);
  const FolderPath copy = folder.child("e");
  folder = FolderPath();  // the chain stays, held by the copy
  EXPECT_EQ(copy.length(), expected.size() + 2);
  folder = copy;
  folder = FolderPath(fs::path("other"));  // the copy still holds it
  EXPECT_EQ(copy.path().native(), expected + "/e");
}

TEST(FolderPath, LongChainsGoWithoutRecursion) {
  FolderPath folder(fs::path("in"));
  for (int i = 0; i < 1000000; ++i) folder = folder.child("d");
  folder = FolderPath(fs::path("other"));
  EXPECT_EQ(folder.path().native(), "other");
}

}  // namespace
}  // namespace model_beacon
