#include "orvex_writers/file_writer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform_testing/colliding_names.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using orvex_writers::FileWriter;
using orvex_writers::OutputFile;
using orvex_writers_test::TempFolder;

std::size_t files_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(FileWriter, NothingOnDiskBeforeTheFirstRequest) {
  TempFolder dir;
  const fs::path folder = dir.path() / "featurefiles" / "0" / "7";
  FileWriter files(folder);
  EXPECT_FALSE(fs::exists(dir.path() / "featurefiles"));
  files.get_or_create_file("a", "usda");
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(FileWriter, RepeatedRequestsShareOneFile) {
  TempFolder dir;
  FileWriter files(dir.path());
  auto first = files.get_or_create_file("Top Surface", "usda");
  first.writer.write("one ");
  auto second = files.get_or_create_file("Top Surface", "usda");
  EXPECT_EQ(&first.writer, &second.writer);
  EXPECT_EQ(second.file_name, "Top_Surface.usda");
  second.writer.write_number(1.5);
  second.writer.put(' ');
  second.writer.write_integer(std::int64_t{-3});
  files.finish();
  EXPECT_EQ(dir.read("Top_Surface.usda"), "one 1.5 -3");
}

TEST(FileWriter, NamesAreChosenPerKeyAndExtension) {
  TempFolder dir;
  dir.write("name.mtl", "old material");
  dir.write("Fault.usda", "old scene");
  FileWriter files(dir.path());
  EXPECT_EQ(files.get_or_create_file("name", "obj").file_name, "name.obj");
  EXPECT_EQ(files.get_or_create_file("name", "mtl").file_name, "name_1.mtl");
  // Names that sanitize alike are different keys with different files.
  EXPECT_EQ(files.get_or_create_file("Top Surface", "usda").file_name, "Top_Surface.usda");
  EXPECT_EQ(files.get_or_create_file("Top_Surface", "usda").file_name, "Top_Surface_1.usda");
  // A file from an earlier run is neither overwritten nor appended to.
  auto fault = files.get_or_create_file("Fault", "usda");
  EXPECT_EQ(fault.file_name, "Fault_1.usda");
  fault.writer.write("new scene");
  files.finish();
  EXPECT_EQ(dir.read("Fault.usda"), "old scene");
  EXPECT_EQ(dir.read("name.mtl"), "old material");
  EXPECT_EQ(dir.read("Fault_1.usda"), "new scene");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"name.obj", "name.obj"},
      {"name.mtl", "name_1.mtl"},
      {"Top Surface.usda", "Top_Surface.usda"},
      {"Top_Surface.usda", "Top_Surface_1.usda"},
      {"Fault.usda", "Fault_1.usda"}};
  EXPECT_EQ(files.registered_files(), expected);
}

TEST(FileWriter, LargeAndSmallWritesKeepTheirOrder) {
  TempFolder dir;
  FileWriter files(dir.path());
  OutputFile& out = files.get_or_create_file("big", "obj").writer;
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    const std::string chunk(static_cast<std::size_t>(i) * 700 + 1, static_cast<char>('a' + i % 26));
    out.write(chunk);
    out.put('\n');
    expected += chunk;
    expected += '\n';
  }
  files.finish();
  EXPECT_EQ(dir.read("big.obj"), expected);
}

// 300 keys written in three rounds: every round passes the open-file limit,
// so files are closed and opened again between their writes.
TEST(FileWriter, ContentSurvivesClosingAndReopening) {
  // Plain names, and names whose library string hashes are all equal, as a
  // model file could choose its object names.
  constexpr std::size_t kKeys = 300;
  std::vector<std::string> plain;
  for (std::size_t k = 0; k < kKeys; ++k) plain.push_back("g" + std::to_string(k));
  for (const std::vector<std::string>& names : {plain, platform_testing::colliding_names(kKeys)}) {
    TempFolder dir;
    FileWriter files(dir.path());
    std::vector<std::string> expected(kKeys);
    for (int round = 0; round < 3; ++round) {
      for (std::size_t k = 0; k < kKeys; ++k) {
        auto file = files.get_or_create_file(names[k], "usda");
        EXPECT_EQ(file.file_name, names[k] + ".usda");
        const std::string text = "round " + std::to_string(round) + " key " + std::to_string(k) + "\n";
        file.writer.write(text);
        expected[k] += text;
        EXPECT_LE(files.open_files(), FileWriter::kMaxOpenFiles);
      }
    }
    files.finish();
    EXPECT_EQ(files.open_files(), 0u);
    EXPECT_EQ(files_in(dir.path()), kKeys);
    for (std::size_t k = 0; k < kKeys; ++k) EXPECT_EQ(dir.read(names[k] + ".usda"), expected[k]);
    const auto registered = files.registered_files();
    ASSERT_EQ(registered.size(), kKeys);
    for (std::size_t k = 0; k < kKeys; ++k) EXPECT_EQ(registered[k].first, names[k] + ".usda");
  }
}

TEST(FileWriter, FullRegistryClosesTheEarliestRegisteredDownTo128) {
  TempFolder dir;
  FileWriter files(dir.path());
  for (int k = 0; k < 256; ++k) files.get_or_create_file("f" + std::to_string(k), "obj").writer.put('x');
  EXPECT_EQ(files.open_files(), 256u);
  files.get_or_create_file("f0", "obj");  // open: nothing happens
  EXPECT_EQ(files.open_files(), 256u);
  files.get_or_create_file("new", "obj");
  EXPECT_EQ(files.open_files(), 129u);
  // The closed files hold their text; the open ones still buffer theirs.
  EXPECT_EQ(dir.read("f127.obj"), "x");
  EXPECT_EQ(dir.read("f128.obj"), "");
  // Opening a closed key again does not close anything below the limit.
  auto again = files.get_or_create_file("f5", "obj");
  EXPECT_EQ(again.file_name, "f5.obj");
  again.writer.put('y');
  EXPECT_EQ(files.open_files(), 130u);
  files.finish();
  EXPECT_EQ(dir.read("f5.obj"), "xy");
}

TEST(FileWriter, ClosedFileDeletedMeanwhileFailsWithoutReplacement) {
  TempFolder dir;
  FileWriter files(dir.path());
  files.get_or_create_file("gone", "usda").writer.write("text");
  files.finish();
  fs::remove(dir.path() / "gone.usda");
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      files.get_or_create_file("gone", "usda");
      FAIL() << "expected a report";
    } catch (const platform::ErrorReport& report) {
      EXPECT_NE(report.message().find("(os error "), std::string::npos) << report.message();
    }
    EXPECT_EQ(files.open_files(), 0u);
  }
  EXPECT_EQ(files_in(dir.path()), 0u);
}

// A name is measured as its file would be named: sanitized, with its
// extension. One byte past what file systems take fails as creating the file
// would, however long the name; a name of many bytes that sanitizes short is
// written.
TEST(FileWriter, NamesPastTheLongestFileNameFailAsTheSystemWould) {
  TempFolder dir;
  FileWriter files(dir.path());
  const std::string at_limit(255 - 5, 'a');  // + ".usda"
  EXPECT_EQ(files.get_or_create_file(at_limit, "usda").file_name, at_limit + ".usda");
  std::string euros;  // three bytes each, one "_" each
  for (int i = 0; i < 250; ++i) euros += "\xE2\x82\xAC";
  EXPECT_EQ(files.get_or_create_file(euros, "usda").file_name, std::string(250, '_') + ".usda");
  for (const std::string& name : {std::string(251, 'b'), std::string(5'000'000, 'c')}) {
    try {
      files.get_or_create_file(name, "usda");
      FAIL() << "expected a report for a name of " << name.size() << " bytes";
    } catch (const platform::ErrorReport& report) {
      EXPECT_NE(report.message().find("(os error " + std::to_string(ENAMETOOLONG) + ")"),
                std::string::npos)
          << report.message();
    }
  }
  files.finish();
  EXPECT_EQ(files_in(dir.path()), 2u);
}

TEST(FileWriter, DropWritesOutWhatIsBuffered) {
  TempFolder dir;
  {
    FileWriter files(dir.path());
    files.get_or_create_file("kept", "mtl").writer.write("buffered");
    FileWriter moved = std::move(files);
  }
  EXPECT_EQ(dir.read("kept.mtl"), "buffered");
}

// Write errors: a registered file is replaced by a link to /dev/full, which
// accepts the opening but refuses every write with "no space left".
class FileWriterOnFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  }
  // Registers "<name>.obj", closes it and makes its file a link to /dev/full.
  void make_full(FileWriter& files, const std::string& name) {
    files.get_or_create_file(name, "obj");
    files.finish();
    fs::remove(dir.path() / (name + ".obj"));
    fs::create_symlink("/dev/full", dir.path() / (name + ".obj"));
  }
  static void expect_no_space(const platform::ErrorReport& report) {
    EXPECT_NE(report.message().find("(os error 28)"), std::string::npos) << report.message();
  }
  TempFolder dir;
};

TEST_F(FileWriterOnFullDisk, BufferWriteOutReportsTheError) {
  FileWriter files(dir.path());
  make_full(files, "full");
  OutputFile& out = files.get_or_create_file("full", "obj").writer;
  try {
    for (int i = 0; i < 10'000; ++i) out.write("0123456789");
    FAIL() << "expected a report";
  } catch (const platform::ErrorReport& report) {
    expect_no_space(report);
  }
  // The lost write is reported again when the file is closed.
  try {
    files.finish();
    FAIL() << "expected a report";
  } catch (const platform::ErrorReport& report) {
    expect_no_space(report);
  }
}

TEST_F(FileWriterOnFullDisk, FinishReportsTheFinalWriteOut) {
  FileWriter files(dir.path());
  make_full(files, "full");
  files.get_or_create_file("fine", "obj").writer.write("kept");
  files.get_or_create_file("full", "obj").writer.write("lost");
  try {
    files.finish();
    FAIL() << "expected a report";
  } catch (const platform::ErrorReport& report) {
    expect_no_space(report);
  }
  EXPECT_EQ(files.open_files(), 0u);
  EXPECT_EQ(dir.read("fine.obj"), "kept");
}

TEST_F(FileWriterOnFullDisk, ClosingToMakeRoomReportsTheError) {
  FileWriter files(dir.path());
  make_full(files, "full");
  files.get_or_create_file("full", "obj").writer.write("lost");
  for (int k = 1; k < 256; ++k) files.get_or_create_file("f" + std::to_string(k), "obj");
  EXPECT_EQ(files.open_files(), 256u);
  try {
    files.get_or_create_file("one more", "obj");
    FAIL() << "expected a report";
  } catch (const platform::ErrorReport& report) {
    expect_no_space(report);
  }
  // Every file due for closing was closed; nothing was registered.
  EXPECT_EQ(files.open_files(), 128u);
  EXPECT_EQ(files.registered_files().size(), 256u);
}

}  // namespace
