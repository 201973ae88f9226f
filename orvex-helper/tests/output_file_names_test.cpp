#include "orvex_helper/output_file_names.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace orvex_helper;

// A fresh folder below the system temp folder, removed at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("orvex_helper_test_" + std::to_string(rd()) +
                                         std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void touch(const std::string& name) const { std::ofstream(path_ / name) << "x"; }

 private:
  fs::path path_;
};

NameFunction numbered(std::string name) {
  return [name = std::move(name)](std::uint64_t n) { return numbered_name(name, n); };
}

TEST(SanitizeFileName, Table) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Top Surface", "Top_Surface"},
      {"a/b\\c:d", "a_b_c_d"},
      {"Horizon (2)", "Horizon__2_"},
      {"D\xC3\xA9p\xC3\xB4t", "D_p_t"},                // two-byte letters
      {"rock\xF0\x9F\xAA\xA8", "rock_"},                // four-byte emoji
      {"\xE2\x82\xAC", "_"},                            // three-byte euro sign
      {"[x]+y-1.0", "[x]+y-1.0"},                       // unchanged
      {"a_b@c", "a_b@c"},
      {"", ""},
      {"..", ".."},
      {"tab\there\x7F", "tab_here_"},
      // Each maximal run of bytes that is no character becomes one underscore.
      {"D\xE9p\xF4t", "D_p_t"},                         // Latin-1
      {"\x80\xBF", "__"},                               // stray continuation bytes
      {"\xC3", "_"},                                    // truncated sequence
      {"\xE2\x82", "_"},                                // truncated three-byte sequence
      {"\xE2\x82x", "_x"},                              // broken three-byte sequence
      {"\xC0\xAF", "__"},                               // overlong slash
      {"\xED\xA0\x80", "___"},                          // encoded surrogate
      {"\xF4\x90\x80\x80", "____"},                     // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
    EXPECT_EQ(sanitized_length(c.in), c.out.size()) << c.in;
  }
}

TEST(NumberedName, ZeroKeepsTheName) {
  EXPECT_EQ(numbered_name("Fault", 0), "Fault");
  EXPECT_EQ(numbered_name("Fault", 12), "Fault_12");
  EXPECT_EQ(numbered_name("", 3), "_3");
  EXPECT_EQ(numbered_name("F", UINT64_MAX), "F_18446744073709551615");
}

TEST(FindFreeFileName, FirstFreeNumberFromTheStart) {
  TempFolder dir;
  EXPECT_EQ(find_free_file_name(dir.path(), numbered("Fault"), "usda", 0), 0u);
  dir.touch("Fault_1.usda");
  EXPECT_EQ(find_free_file_name(dir.path(), numbered("Fault"), "usda", 0), 0u);  // gap first
  dir.touch("Fault.usda");
  EXPECT_EQ(find_free_file_name(dir.path(), numbered("Fault"), "usda", 0), 2u);
  EXPECT_EQ(find_free_file_name(dir.path(), numbered("Fault"), "obj", 0), 0u);
  EXPECT_EQ(find_free_file_name(dir.path(), numbered("Fault"), "usda", 1), 2u);
  // The search is made on the sanitized candidate.
  dir.touch("Top_Surface.usda");
  EXPECT_EQ(find_free_file_name(dir.path(), numbered("Top Surface"), "usda", 0), 1u);
  // A folder that does not exist has every name free.
  EXPECT_EQ(find_free_file_name(dir.path() / "missing", numbered("Fault"), "usda", 0), 0u);
}

// The search also ends when the numbers run out, which reaches the same report
// as the end after a million candidates without a million metadata queries.
TEST(FindFreeFileName, GivesUpWhenEveryCandidateExists) {
  TempFolder dir;
  dir.touch("same.usda");
  const NameFunction always_same = [](std::uint64_t n) { return n == 0 ? "Top Name" : "same"; };
  dir.touch("Top_Name.usda");
  try {
    find_free_file_name(dir.path(), always_same, "usda", UINT64_MAX - 5);
    FAIL() << "expected a report";
  } catch (const platform::ErrorReport& report) {
    EXPECT_EQ(report.message(),
              "No valid filename for path '" + dir.path().string() + "' and file `Top Name` found");
    EXPECT_TRUE(report.causes().empty());
  }
}

TEST(ChooseFilePath, CreatesTheFolderAndNumbersTakenNames) {
  TempFolder dir;
  const fs::path folder = dir.path() / "featurefiles" / "0" / "3";
  const auto name_of = numbered("");
  // An empty name gives ".usda", then "_1.usda", "_2.usda".
  for (const char* expected : {".usda", "_1.usda", "_2.usda"}) {
    const fs::path path = choose_file_path(folder, name_of, "usda");
    EXPECT_EQ(path, folder / expected);
    EXPECT_FALSE(fs::exists(path));
    std::ofstream(path) << "";
  }
}

TEST(ChooseFilePath, DanglingLinkHoldsItsName) {
  // The name of a link whose target is missing is taken all the same: an
  // exclusive create of it fails, so the choice moves past it.
  TempFolder dir;
  std::error_code ec;
  fs::create_symlink(dir.path() / "missing", dir.path() / "Fault.usda", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  EXPECT_EQ(choose_file_path(dir.path(), numbered("Fault"), "usda"), dir.path() / "Fault_1.usda");
}

TEST(ChooseFilePath, FolderThatCannotBeCreatedIsAnOsError) {
  TempFolder dir;
  dir.touch("blocker");
  try {
    choose_file_path(dir.path() / "blocker" / "sub", numbered("x"), "usda");
    FAIL() << "expected a report";
  } catch (const platform::ErrorReport& report) {
    EXPECT_NE(report.message().find("(os error "), std::string::npos) << report.message();
  }
  // A file standing where the folder should be: the system's own error of the
  // folder creation.
  try {
    choose_file_path(dir.path() / "blocker", numbered("x"), "usda");
    FAIL() << "expected a report";
  } catch (const platform::ErrorReport& report) {
    EXPECT_EQ(report.message(), platform::os_error_message(EEXIST));
  }
}

TEST(FileHelperError, MessagesAndDebugForms) {
  const auto missing = FileHelperError::no_valid_filename_found("/out/0", "Fa\"ult");
  EXPECT_EQ(missing.message(), "No valid filename for path '/out/0' and file `Fa\"ult` found");
  EXPECT_EQ(missing.debug_form(),
            "NoValidFilenameFound { base_path: \"/out/0\", name: \"Fa\\\"ult\" }");
  const auto thread = FileHelperError::thread_failed();
  EXPECT_EQ(thread.message(), "A thread panicked while holding a lock");
  EXPECT_EQ(thread.debug_form(), "ThreadFailed");
  const auto invalid = FileHelperError::invalid_argument("port", "x");
  EXPECT_EQ(invalid.message(), "Argument 'port' has value 'x' which is not supported");
  EXPECT_EQ(invalid.debug_form(), "InvalidArgument { argument: \"port\", value: \"x\" }");
  // Paths need not be UTF-8: their bytes show as escapes.
  EXPECT_EQ(FileHelperError::no_valid_filename_found("/out/\xFF", "a\tb").debug_form(),
            "NoValidFilenameFound { base_path: \"/out/\\u{ff}\", name: \"a\\tb\" }");
}

}  // namespace
