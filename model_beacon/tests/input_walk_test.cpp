/*
 * Exercises walk_input_tree and file_extension on real folders built under the system temp
 * directory. Each walk runs with a converter that only notes what it is handed, and the console
 * output is captured. A test can then check the folder records in the result, the files dispatched
 * with their folder, format and parent name, and the messages printed. The cases cover sibling and
 * depth order, empty folders, an output folder nested in the input, symbolic links, deep and wide
 * trees and, off Windows, FIFOs.
 */
#include "input_walk.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/error_report.hpp"
#include "uuid.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace model_beacon {
namespace {

namespace fs = std::filesystem;

// Owns one folder per test, named with a fresh UUID so that separate runs do not share it.
// folder() and file() take paths relative to that root and create any missing parents.
class TempTree {
 public:
  TempTree() {
    root_ = fs::temp_directory_path() / ("mb_walk_" + new_uuid_v4());
    fs::create_directories(root_);
  }
  ~TempTree() {
    // remove_all gets an error_code so that a failed cleanup is ignored instead of throwing from
    // the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }
  fs::path folder(const std::string& relative) const {
    fs::create_directories(root_ / relative);
    return root_ / relative;
  }
  fs::path file(const std::string& relative) const {
    fs::create_directories((root_ / relative).parent_path());
    // Every file gets the two bytes "x\n", which is why file sizes seen by the walk are expected
    // to be 2.
    std::ofstream(root_ / relative) << "x\n";
    return root_ / relative;
  }

 private:
  fs::path root_;
};

struct Seen {
  fs::path folder;
  fs::path file_name;
  std::string_view extension;  // of the file's format
  std::string parent;
  std::optional<std::uint64_t> size;
};

// Walks with a converter that only notes the files it is given.
struct Walk {
  ConversionResult result;
  std::vector<Seen> files;
  std::string printed;
};

Walk walk(const fs::path& input, const fs::path& output) {
  Walk w;
  testing::internal::CaptureStdout();
  try {
    w.result = walk_input_tree(
        input, output,
        [&](const ModelFile& file, std::vector<FeatureRecord>&, std::int64_t&) {
          w.files.push_back(
              {file.folder.path(), file.file_name, file.format->extension, file.parent_folder_name,
               file.size});
        });
  } catch (...) {
    // The capture is ended before rethrowing, so a throwing walk does not leave stdout captured
    // when a later test starts its own capture.
    testing::internal::GetCapturedStdout();
    throw;
  }
  w.printed = testing::internal::GetCapturedStdout();
  return w;
}

// The extension is the text after the last dot unless that dot is the first character. So "..ts"
// gives "ts", "model." gives an empty extension rather than none, and ".hidden" or a name without
// dots gives none.
TEST(FileExtension, AfterTheLastDotUnlessLeading) {
  EXPECT_EQ(file_extension("a.ts"), "ts");
  EXPECT_EQ(file_extension("a.b.obj"), "obj");
  EXPECT_EQ(file_extension("..ts"), "ts");
  EXPECT_EQ(file_extension("model."), "");
  EXPECT_EQ(file_extension("README"), std::nullopt);
  EXPECT_EQ(file_extension(".hidden"), std::nullopt);
  EXPECT_EQ(file_extension(""), std::nullopt);
}

TEST(InputWalk, EmptyInputPrintsTheStartOnly) {
  TempTree tree;
  Walk w = walk(tree.folder("in"), tree.folder("out"));
  EXPECT_EQ(w.printed, "Starting conversion process ...\n");
  EXPECT_TRUE(w.result.records.empty());
  EXPECT_EQ(w.result.geometry_count, 0);
}

// A missing input folder throws a report carrying the OS error text before anything is printed.
// The converter is empty because the walk never reaches a file here.
TEST(InputWalk, MissingInputIsAReportBeforeTheStartMessage) {
  TempTree tree;
  testing::internal::CaptureStdout();
  try {
    walk_input_tree(tree.root() / "missing", tree.root() / "out", {});
    ADD_FAILURE() << "expected a report";
  } catch (const platform::ErrorReport& report) {
    EXPECT_EQ(report.message(), "No such file or directory (os error 2)");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Only folders below the input get records. A file directly in the input is not dispatched, a
// first-level folder is a "modelElementRoot" with parent "0", and deeper folders are
// "modelElement" with the name of the folder above as parent.
TEST(InputWalk, FolderRecordsAndFileDispatch) {
  TempTree tree;
  fs::path in = tree.folder("in");
  tree.file("in/top.ts");                 // directly in the input folder: ignored
  tree.file("in/A/B/deep.pl");
  tree.file("in/A/README");               // no extension: reported
  tree.file("in/A/.hidden");              // leading dot only: reported
  tree.file("in/A/notes.txt");            // other extensions: silent
  // "model.TS" is not dispatched because format lookup is case-sensitive. Like "model.", it prints
  // nothing, unlike names with no extension at all.
  tree.file("in/A/model.TS");
  tree.file("in/A/model.");
  tree.file("in/A/grid.sg");
  Walk w = walk(in, tree.root() / "out");

  std::map<std::string, FeatureRecord> folders;
  for (const FeatureRecord& r : w.result.records) folders[r.name.str()] = r;
  ASSERT_EQ(w.result.records.size(), 2u);
  EXPECT_EQ(w.result.records[0].name, "A");  // a folder comes before what it holds
  EXPECT_EQ(folders["A"].class_type, "modelElementRoot");
  EXPECT_EQ(folders["A"].parent, "0");
  EXPECT_EQ(folders["A"].abbr, "A");
  EXPECT_EQ(folders["A"].shape_type, ShapeType::Any);
  EXPECT_TRUE(folders["A"].object_props.empty());
  EXPECT_EQ(folders["B"].class_type, "modelElement");
  EXPECT_EQ(folders["B"].parent, "A");

  // A's listing is handled whole before B's.
  ASSERT_EQ(w.files.size(), 2u);
  EXPECT_EQ(w.files[0].file_name, "grid.sg");
  EXPECT_EQ(w.files[0].folder, in / "A");
  EXPECT_EQ(w.files[0].extension, "sg");
  // A file's parent is the name of the folder that holds it, not of the folder above that one.
  EXPECT_EQ(w.files[0].parent, "A");
  EXPECT_EQ(w.files[1].file_name, "deep.pl");
  EXPECT_EQ(w.files[1].extension, "pl");
  EXPECT_EQ(w.files[1].parent, "B");

  EXPECT_NE(w.printed.find("Can't identify file without extension: " + (in / "A" / "README").string() + "\n"),
            std::string::npos);
  EXPECT_NE(w.printed.find("Can't identify file without extension: " + (in / "A" / ".hidden").string() + "\n"),
            std::string::npos);
  EXPECT_EQ(w.printed.find("notes.txt"), std::string::npos);
  EXPECT_EQ(w.printed.find("model."), std::string::npos);
}

// The directory listing order is not fixed, so the test reads it first. Records follow that order,
// while files come last-listed first. With a listing of A then B, the records are A, B and the
// files are b.ts, then a.ts.
TEST(InputWalk, SiblingsComeFirstAndTheLastListedIsWalkedFirst) {
  TempTree tree;
  fs::path in = tree.folder("in");
  tree.file("in/A/a.ts");
  tree.file("in/B/b.ts");
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(in)) listed.push_back(entry.path().filename());
  Walk w = walk(in, tree.root() / "out");
  ASSERT_EQ(w.result.records.size(), 2u);
  EXPECT_EQ(w.result.records[0].name, listed[0]);
  EXPECT_EQ(w.result.records[1].name, listed[1]);
  ASSERT_EQ(w.files.size(), 2u);
  EXPECT_EQ(w.files[0].parent, listed[1]);
  EXPECT_EQ(w.files[1].parent, listed[0]);
}

// Empty folders are let go as soon as they are listed: each keeps its
// record, in its place among its siblings', and the folders walked after
// them are walked as before.
TEST(InputWalk, EmptyFoldersKeepTheirRecordsAndPlaces) {
  TempTree tree;
  fs::path in = tree.folder("in");
  tree.file("in/A/a.ts");
  tree.folder("in/E");
  tree.folder("in/B/F");
  tree.file("in/B/b.ts");
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(in)) listed.push_back(entry.path().filename());
  Walk w = walk(in, tree.root() / "out");
  ASSERT_EQ(w.result.records.size(), 4u);
  // With A, E and B listed at the top, the first three records follow that listing. F is found
  // only when B is walked, so it comes fourth with parent B.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(w.result.records[i].name, listed[i]);
  EXPECT_EQ(w.result.records[3].name, "F");
  EXPECT_EQ(w.result.records[3].parent, "B");
  std::map<std::string, std::string> parents;
  for (const Seen& f : w.files) parents[f.file_name.string()] = f.parent;
  EXPECT_EQ(parents, (std::map<std::string, std::string>{{"a.ts", "A"}, {"b.ts", "B"}}));
}

TEST(InputWalk, OutputFolderInsideTheInputIsSkippedWhateverItsSpelling) {
  TempTree tree;
  fs::path in = tree.folder("in");
  tree.file("in/A/out/featurefiles/0/0/x.obj");
  tree.file("in/A/keep/k.ts");
  // The output folder is given plainly, with a ".." detour, and relative to the current directory.
  // Each spelling must be recognised as the same folder, so the out/featurefiles tree inside it is
  // neither recorded nor dispatched.
  for (fs::path output : {in / "A" / "out", in / "A" / ".." / "A" / "out",
                          fs::relative(in / "A" / "out")}) {
    SCOPED_TRACE(output.string());
    Walk w = walk(in, output);
    std::vector<std::string> names;
    for (const FeatureRecord& r : w.result.records) names.push_back(r.name.str());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "keep"}));
    ASSERT_EQ(w.files.size(), 1u);
    EXPECT_EQ(w.files[0].file_name, "k.ts");
  }
}

TEST(InputWalk, LinksAreNeitherFollowedNorConverted) {
  TempTree tree;
  fs::path in = tree.folder("in");
  tree.file("in/A/real.ts");
  std::error_code error;
  fs::create_directory_symlink(in / "A", in / "A" / "loop", error);
  // Where a directory link cannot be made, for example without the needed permission, the test is
  // skipped rather than failed.
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  fs::create_directory_symlink(in / "A", in / "linked", error);
  fs::create_symlink(in / "A" / "real.ts", in / "A" / "alias.ts", error);
  Walk w = walk(in, tree.root() / "out");
  // The loop link inside A, the folder link at the top and the file link alias.ts are all passed
  // over, leaving one record and one file.
  ASSERT_EQ(w.result.records.size(), 1u);
  EXPECT_EQ(w.result.records[0].name, "A");
  ASSERT_EQ(w.files.size(), 1u);
  EXPECT_EQ(w.files[0].file_name, "real.ts");
}

// Folders nested hundreds deep, and more folders side by side than the walk
// keeps open: every folder and file is found, with its parent and its path.
TEST(InputWalk, DeepAndWideTrees) {
  TempTree tree;
  const fs::path in = tree.folder("in");
  fs::path chain = in;
  for (int i = 0; i < 300; ++i) {
    chain /= "c" + std::to_string(i);
    // tree.file takes a path relative to the temp root, so each chain folder's file is created as
    // "in/c0/.../s.ts".
    tree.file(fs::relative(chain / "s.ts", tree.root()).string());
  }
  for (int i = 0; i < 150; ++i) {
    tree.file("in/wide/w" + std::to_string(i) + "/inner/s.ts");
  }
  Walk w = walk(in, tree.root() / "out");

  std::map<std::string, std::string> parents;
  for (const FeatureRecord& r : w.result.records) parents[r.name.str()] = r.parent.str();
  // 300 chain folders, the folder "wide", 150 folders w0 to w149 and one "inner" under each make
  // 601 records.
  EXPECT_EQ(w.result.records.size(), 300u + 1u + 150u + 150u);
  EXPECT_EQ(parents["c0"], "0");
  EXPECT_EQ(parents["c299"], "c298");
  EXPECT_EQ(parents["w149"], "wide");

  std::map<std::string, Seen> files;
  // Files are keyed by their folder path relative to the input, because all 150 wide files share
  // the parent name "inner".
  for (const Seen& f : w.files) files[fs::relative(f.folder, in).string()] = f;
  ASSERT_EQ(files.size(), 450u);
  fs::path expected = in;
  for (int i = 0; i < 300; ++i) {
    expected /= "c" + std::to_string(i);
    const auto found = files.find(fs::relative(expected, in).string());
    ASSERT_NE(found, files.end()) << i;
    EXPECT_EQ(found->second.folder, expected);
    EXPECT_EQ(found->second.parent, "c" + std::to_string(i));
    EXPECT_EQ(found->second.size, 2u);
  }
  for (int i = 0; i < 150; ++i) {
    const std::string folder = "wide/w" + std::to_string(i) + "/inner";
    ASSERT_TRUE(files.count(folder)) << folder;
    EXPECT_EQ(files[folder].parent, "inner");
    EXPECT_EQ(files[folder].size, 2u);
  }
}

#ifndef _WIN32
// A FIFO is never opened as a model file, but like any other file without an
// extension it is named on the console.
TEST(InputWalk, SpecialFilesAreNamedWithoutExtensionButNeverConverted) {
  TempTree tree;
  fs::path in = tree.folder("in");
  tree.folder("in/A");
  for (const char* name : {"PIPE", "pipe.ts"}) {
    if (::mkfifo((in / "A" / name).c_str(), 0600) != 0) GTEST_SKIP() << "no FIFOs here";
  }
  Walk w = walk(in, tree.root() / "out");
  EXPECT_TRUE(w.files.empty());
  // The output is exactly the start line plus one report. PIPE has no extension, while pipe.ts has
  // a known extension yet is neither dispatched nor reported.
  EXPECT_EQ(w.printed, "Starting conversion process ...\nCan't identify file without extension: " +
                           (in / "A" / "PIPE").string() + "\n");
}
#endif

}  // namespace
}  // namespace model_beacon
