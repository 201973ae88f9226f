/*
 * Tests the feature index from record to file. new_uuid_v4 produces the ids. make_folder_feature
 * and make_geometry_feature build the records. render_feature_index turns them into compact JSON
 * text, and write_feature_index puts that text on disk. Several tests compare the rendered text
 * with nlohmann::json's dump of the tree that serialize_feature builds, so the record-by-record
 * writer and the tree must agree byte for byte. File tests run in a per-test temporary folder and
 * capture stdout to check the printed line.
 */
#include "feature_index.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/error_report.hpp"
#include "temp_folder.hpp"
#include "uuid.hpp"

namespace model_beacon {
namespace {

namespace fs = std::filesystem;
using orvex_geometry::Color;
using orvex_geometry::kDefaultColor;
using orvex_parsers::FeatureClass;

// Reads in binary so the bytes come back unchanged; a file that cannot be opened gives an empty
// string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder for each test, removed after it.
class TempFolder : public test_support::TempFolder {
 public:
  TempFolder() : test_support::TempFolder("mb_index_") {}
};

TEST(Uuid, LowerCaseVersion4TextAndNewEachCall) {
  // Checks the 8-4-4-4-12 layout: hyphens at 8, 13, 18 and 23, lower-case hex everywhere else, so
  // upper-case digits fail.
  auto well_formed = [](const std::string& id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
      bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
      bool hex = (id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f');
      if (hyphen ? id[i] != '-' : !hex) return false;
    }
    // Index 14 is the version digit and must be '4'; index 19 is the variant digit, which RFC 4122
    // limits to 8, 9, a or b.
    return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
  };
  // The set keeps only distinct ids, so a size of 50 after 50 calls shows that no call repeated an
  // id.
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = new_uuid_v4();
    EXPECT_TRUE(well_formed(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(GeometryFeature, ColourIdAndShape) {
  struct Case {
    Color colour;
    std::int64_t number;
    FeatureClass feature_class;
    const char* red;
    const char* green;
    const char* blue;
    const char* id;
    ShapeType shape;
  };
  // The colour's first component never appears among the properties; the next three become red,
  // green and blue. Values print in shortest form: 1.0f gives "1", 128/255 as a float gives
  // "0.5019608", and -0.0f keeps its sign as "-0".
  const Case cases[] = {
      {kDefaultColor, 0, FeatureClass::Surfaces, "0.8", "0.8", "0.8", "0", ShapeType::Tin},
      {{1.0f, 1.0f, 0.5f, 0.25f}, 17, FeatureClass::Lines, "1", "0.5", "0.25", "17", ShapeType::Line},
      {{0.5f, 128.0f / 255.0f, 0.0f, -0.0f}, -3, FeatureClass::SGrids, "0.5019608", "0", "-0", "-3",
       ShapeType::SGrid},
  };
  for (const Case& c : cases) {
    FeatureRecord record = make_geometry_feature("Top", c.colour, "Folder", c.number,
                                                 c.feature_class);
    EXPECT_EQ(record.class_type, "feature");
    EXPECT_EQ(record.name, "Top");
    EXPECT_EQ(record.parent, "Folder");
    // A geometry feature's parentName stays empty; only parent carries the folder name.
    EXPECT_EQ(record.parent_name, "");
    EXPECT_EQ(record.shape_type, c.shape);
    // abbr is a fresh 36-character UUID text, so only its length can be checked here.
    EXPECT_EQ(record.abbr.size(), 36u);
    ASSERT_EQ(record.object_props.size(), 4u);
    // The property order is fixed: the three colour channels, then the id as an INT.
    const ObjectProp expected[] = {{"color_red", "FLOAT", c.red},
                                   {"color_green", "FLOAT", c.green},
                                   {"color_blue", "FLOAT", c.blue},
                                   {"id", "INT", c.id}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(record.object_props[i].name, expected[i].name);
      EXPECT_EQ(record.object_props[i].type, expected[i].type);
      EXPECT_EQ(record.object_props[i].value, expected[i].value);
    }
  }
}

// The 26 bytes are {"data":[],"success":true} with no whitespace at all.
TEST(FeatureIndex, EmptyIndexIs26Bytes) {
  EXPECT_EQ(render_feature_index({}), R"({"data":[],"success":true})");
  EXPECT_EQ(render_feature_index({}).size(), 26u);
}

// Keys come out in alphabetical order with no spaces. A root folder becomes modelElementRoot with
// parent "0" whatever parent it was given. A non-root folder becomes modelElement and keeps its
// parent. Both use their name as abbr and shapeType "any".
TEST(FeatureIndex, RecordsAreCompactWithSortedKeys) {
  std::vector<FeatureRecord> records;
  records.push_back(make_folder_feature("A", true, "ignored"));
  records.push_back(make_folder_feature("B", false, "A"));
  FeatureRecord geometry = make_geometry_feature("s", kDefaultColor, "B", 0, FeatureClass::Surfaces);
  // The geometry's abbr is random, so it is copied before the move in order to splice it into the
  // expected text.
  std::string abbr = geometry.abbr;
  records.push_back(std::move(geometry));
  EXPECT_EQ(render_feature_index(records),
            R"({"data":[)"
            R"({"abbr":"A","classType":"modelElementRoot","name":"A","objectProps":[],"parent":"0","parentName":"","shapeType":"any"},)"
            R"({"abbr":"B","classType":"modelElement","name":"B","objectProps":[],"parent":"A","parentName":"","shapeType":"any"},)"
            R"({"abbr":")" + abbr + R"(","classType":"feature","name":"s","objectProps":[)"
            R"({"name":"color_red","type":"FLOAT","value":"0.8"},)"
            R"({"name":"color_green","type":"FLOAT","value":"0.8"},)"
            R"({"name":"color_blue","type":"FLOAT","value":"0.8"},)"
            R"({"name":"id","type":"INT","value":"0"}],"parent":"B","parentName":"","shapeType":"tin"})"
            R"(],"success":true})");
}

TEST(FeatureIndex, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string name;
    std::string written;
  };
  const Case cases[] = {
      {"a\"b\\c", R"(a\"b\\c)"},
      {"x/y", "x/y"},
      {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
      {std::string("\x01\x1f", 2), R"(\u0001\u001f)"},
      {"\x7f", "\x7f"},
      {"D\xc3\xa9p\xc3\xb4t \xf0\x9f\x98\x80", "D\xc3\xa9p\xc3\xb4t \xf0\x9f\x98\x80"},
      {"bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    std::string text = render_feature_index({make_folder_feature(c.name, true, "")});
    // Only the name field is searched for, so key order and other fields do not affect these
    // cases.
    EXPECT_NE(text.find(R"("name":")" + c.written + R"(")"), std::string::npos) << text;
  }
}

// The index written record by record is the text the JSON tree of the
// records dumps, byte for byte.
TEST(FeatureIndex, TextIsTheTreesDump) {
  // The names include an empty one, an embedded NUL and several byte runs that are not valid
  // UTF-8. Each name is used as a root folder's name, as a folder's parent, and as both the name
  // and the parent of a line geometry.
  const std::vector<std::string> names = {
      "A",      "",      "a\"b\\c", "x/y", "\b\t\n\f\r", std::string("\x01\x00\x1f", 3), "\x7f",
      "D\xc3\xa9p\xc3\xb4t \xf0\x9f\x98\x80", "bad\xff", "\xc3", "\xed\xa0\x80 \xf4\x90\x80\x80"};
  std::vector<FeatureRecord> records;
  for (const std::string& name : names) {
    records.push_back(make_folder_feature(name, true, ""));
    records.push_back(make_folder_feature("B", false, name));
    records.push_back(make_geometry_feature(name, kDefaultColor, name, -3, FeatureClass::Lines));
  }
  // A blue channel of 1e-7 checks that small floats are formatted as the tree formats them.
  records.push_back(
      make_geometry_feature("g", {1.0f, 0.5f, 0.25f, 1e-7f}, "", 1, FeatureClass::SGrids));
  // dump(-1, ' ', false, replace) means no indentation, non-ASCII left unescaped, and invalid
  // UTF-8 replaced instead of throwing.
  const nlohmann::json tree = {{"data", serialize_feature(records)}, {"success", true}};
  EXPECT_EQ(render_feature_index(records),
            tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The old file is 500 bytes, far longer than the 26 bytes written, so reading back exactly the new
// text shows the file was replaced rather than overwritten in place.
TEST(WriteFeatureIndex, ReplacesTheOldIndexWholeAndPrintsTheCount) {
  TempFolder folder;
  fs::path index = folder.path() / "features";
  {
    std::ofstream old(index, std::ios::binary);
    old << std::string(500, 'x');
  }
  testing::internal::CaptureStdout();
  // The count in the message is the third argument, 7, not the number of records, which is zero
  // here.
  write_feature_index({}, index, 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Successfully converted 7 geometries and wrote JSON file.\n");
  EXPECT_EQ(read_all(index), R"({"data":[],"success":true})");
  // Nothing but the index is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(WriteFeatureIndex, WritesRecordByRecordWhatTheWholeTreeRenders) {
  // Records sharing their names, with texts that need escaping or
  // replacing: the file written a record at a time holds what the JSON tree
  // of the whole index renders to.
  const platform::SharedText shared(std::string("o \"q\" \\ \x01\n") + std::string(300, 'n') +
                                    "\xc3\xa6\xff\xe2\x82");
  // Five geometries take the same SharedText name, which mixes characters that need escaping with
  // invalid and truncated byte runs. Their parent is a folder name with an invalid byte.
  std::vector<FeatureRecord> records;
  records.push_back(make_folder_feature("F\xe9lder", true, ""));
  for (std::int64_t i = 0; i < 5; ++i) {
    records.push_back(make_geometry_feature(shared, kDefaultColor, records[0].name, i,
                                            FeatureClass::Surfaces));
  }
  records.push_back(make_geometry_feature("", kDefaultColor, "", 5, FeatureClass::Lines));
  const nlohmann::json whole = {{"data", serialize_feature(records)}, {"success", true}};
  const std::string expected =
      whole.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  EXPECT_EQ(render_feature_index(records), expected);
  TempFolder folder;
  testing::internal::CaptureStdout();
  write_feature_index(records, folder.path() / "features", 6);
  // The success line is captured only to keep it out of the test output.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_all(folder.path() / "features"), expected);
  // After writing, the record still shares its name storage with the original text.
  EXPECT_TRUE(records[3].name.shares_with(shared));
}

// index is a link to another file. After writing, it must be a regular file holding the index, and
// the link's target must still hold "keep".
TEST(WriteFeatureIndex, ReplacesALinkInsteadOfWritingThroughIt) {
  TempFolder folder;
  fs::path target = folder.path() / "elsewhere";
  {
    std::ofstream keep(target, std::ios::binary);
    keep << "keep";
  }
  fs::path index = folder.path() / "features";
  fs::create_symlink(target, index);
  testing::internal::CaptureStdout();
  write_feature_index({}, index, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(index)));
  EXPECT_EQ(read_all(index), R"({"data":[],"success":true})");
  EXPECT_EQ(read_all(target), "keep");
}

// A non-empty folder sits where the index should go. The writer throws an ErrorReport, prints
// nothing, leaves the folder, and creates no other entry beside it.
TEST(WriteFeatureIndex, AFolderInTheWayIsAReportAndNothingIsLeftBehind) {
  TempFolder folder;
  fs::path index = folder.path() / "features";
  fs::create_directories(index / "inside");
  testing::internal::CaptureStdout();
  EXPECT_THROW(write_feature_index({}, index, 0), platform::ErrorReport);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(fs::is_directory(index));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// The parent folder does not exist. The report's message is the system's text for ENOENT followed
// by the error number.
TEST(WriteFeatureIndex, AMissingFolderIsAReportWithTheSystemMessage) {
  TempFolder folder;
  try {
    write_feature_index({}, folder.path() / "no" / "features", 0);
    FAIL() << "expected a report";
  } catch (const platform::ErrorReport& report) {
    EXPECT_EQ(report.message(), "No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace model_beacon
