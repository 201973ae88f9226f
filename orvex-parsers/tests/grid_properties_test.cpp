// Grid property descriptors, their columns and data files, region flags,
// header vectors and the block reads of binary files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "binary_fixtures.hpp"
#include "gocad_object_support.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "orvex_parsers/binary_blocks.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/gocad/grid_properties.hpp"

namespace {

namespace og = orvex_geometry;
using namespace orvex_parsers;
using gocad_test::report_of;
using gocad_test::ScratchFolder;
using grid_test::be;
using grid_test::f32s;

// The header items of `text` (views into it: keep the text alive).
std::vector<GocadLine> items_of(const std::string& text) {
  std::vector<GocadLine> items;
  // Parses from offset 0 and keeps every item found; a text the body parser does not match fails
  // the calling test here.
  const BodyBatch batch = parse_gocad_body(text, 0, false, items);
  EXPECT_TRUE(batch.outcome.matched()) << text;
  return items;
}

// Returns the descriptors of the header lines of `text`. The items view `text`, which the caller
// holds for the whole call.
std::vector<GridPropertyDescriptor> descriptors_of(const std::string& text) {
  return read_grid_property_headers(items_of(text));
}

// kFloat is a complete float property: data file, 4-byte elements and IEEE type. kShort is a
// signed 2-byte Short property with block interpolation.
const std::string kFloat = "PROPERTY 1 a\nPROP_FILE 1 a.bin\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\n";
const std::string kShort =
    "PROPERTY 1 s\nPROP_FILE 1 s.bin\nPROP_SIGNED 1 1\nPROP_ESIZE 1 2\n"
    "PROP_STORAGE_TYPE 1 Short\nINTERPOLATION_METHOD Block\n";

TEST(GridPropertyDescriptors, ValidityByKind) {
  struct Case {
    std::string text;
    bool valid;
    bool short_integer;
  };
  // Appending PROP_ESIZE 8 or 1 to kFloat, or PROP_SIGNED 0 to kShort, makes the property invalid.
  // Octet storage with RAW format stays a valid float, while an ASCII format is invalid, and so is
  // a PROPERTY line with no name. The last case gives a PROP_FILE before its PROPERTY line
  // (kFloat.substr(0, 13) is "PROPERTY 1 a\n") and its type under PROP_TYPE in lower case; it is
  // invalid yet still one descriptor.
  const Case cases[] = {
      {kFloat, true, false},
      {kShort, true, true},
      {"PROPERTY 1\nPROP_FILE 1 a.bin\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\n", false, false},
      {kFloat + "PROP_ESIZE 1 8\n", false, false},
      {kFloat + "PROP_ESIZE 1 1\n", false, false},
      {kShort + "PROP_SIGNED 1 0\n", false, false},
      {kFloat + "PROP_STORAGE_TYPE 1 Octet\nPROP_FORMAT 1 RAW\n", true, false},
      {kFloat + "PROP_FORMAT 1 ASCII\n", false, false},
      {"PROP_FILE 1 early\n" + kFloat.substr(0, 13) + "PROP_ESIZE 1 4\nPROP_TYPE 1 ieee\n",
       false, false},
  };
  for (const Case& c : cases) {
    const auto d = descriptors_of(c.text);
    ASSERT_EQ(d.size(), 1u) << c.text;
    EXPECT_EQ(d[0].is_valid(), c.valid) << c.text;
    EXPECT_EQ(d[0].is_short_integer(), c.short_integer) << c.text;
  }
}

TEST(GridPropertyDescriptors, Failures) {
  // The failures are: no PROPERTY line; a quoted name holding the byte 0xff, which is not UTF-8; a
  // non-numeric no-data value; an alignment word the reader does not take; and an ATOM line, which
  // a grid header refuses.
  const std::pair<std::string, std::string> cases[] = {
      {"HEADER {\nname:x\n}\n", "No Property-Headers found"},
      {"PROPERTY 1 \"\xff\"\n", "Could not convert property name to utf8"},
      {kFloat + "PROP_NO_DATA_VALUE 1 none\n", "Failed to parse nodata value"},
      {kFloat + "PROP_ALIGNMENT 1 points\n", "Unexpected value for PROP_ALIGNMENT: points"},
      {kFloat + "ATOM 1 2\n", "Voxet did not expect Atom(1, 2, [])"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(report_of([&] { descriptors_of(text); }), message) << text;
  }
}

TEST(GridPropertyColumns, TypesNoDataAndAlignment) {
  // Builds four descriptors, all with index 1: each PROPERTY line starts a new one, and the PROP_
  // lines after it apply to it. The last has no data file and gets no column, leaving three.
  auto d = descriptors_of(kShort + kFloat + "PROP_NO_DATA_VALUE 1 -5\n" + kShort +
                          "PROP_NO_DATA_VALUE 1 -99999.5\nPROPERTY 1 skipped\n");
  // Asks for property "a" as Float64, so its column is Float64 rather than the Float32 that float
  // descriptors get when nothing is asked.
  const PropertyRequest request{"a", std::nullopt, og::PropertyType::Float64};
  const auto columns =
      collect_grid_properties(d, std::span(&request, 1), 0, GocadObjectType::SGrid);
  ASSERT_EQ(columns.size(), 3u);
  // Short properties become Int64 columns.
  EXPECT_EQ(columns[0].type, og::PropertyType::Int64);
  EXPECT_EQ(columns[1].type, og::PropertyType::Float64);
  EXPECT_EQ(columns[1].name, "a");
  // In this SGrid call all three columns are cell-aligned.
  for (const auto& c : columns) EXPECT_EQ(c.alignment, og::PropertyAlignment::Cells);
  // A Short property without PROP_NO_DATA_VALUE takes −9999. The float property keeps −5 as a
  // float. −99999.5 given to a Short property is stored as the integer −99999.
  EXPECT_EQ(d[0].no_data, GridNoData(std::int64_t{-9999}));
  EXPECT_EQ(d[1].no_data, GridNoData(-5.0));
  EXPECT_EQ(d[2].no_data, GridNoData(std::int64_t{-99999}));

  // Points unless CELLS; the elevation property of a GSurf gets no column.
  auto z = descriptors_of("PROPERTY 1 Z\nPROP_FILE 1 z\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\n" +
                          kFloat);
  // The Z descriptor of the GSurf is left out, so only "a" remains, aligned to points.
  const auto gsurf = collect_grid_properties(z, {}, 2, GocadObjectType::GSurf);
  ASSERT_EQ(gsurf.size(), 1u);
  EXPECT_EQ(gsurf[0].name, "a");
  EXPECT_EQ(gsurf[0].alignment, og::PropertyAlignment::Points);
}

template <class Column>
std::vector<std::optional<typename Column::Value>> values_of(const og::Property& column) {
  const auto* values = column.as<Column>();
  std::vector<std::optional<typename Column::Value>> out;
  if (values) {
    for (std::uint64_t i = 0; i < values->len(); ++i) out.push_back(values->get(i));
  }
  return out;
}

TEST(GridPropertyData, DecodesIntoColumnsWithNoData) {
  ScratchFolder folder;
  // Three big-endian shorts; −9999 is the Short default no-data.
  folder.write("s.bin", be<std::int16_t>(-2) + be<std::int16_t>(-9999) + be<std::int16_t>(300));
  // The float no-data set below is −5, so the −5.0 entry drops out. −5.0001f is not equal to it
  // and is kept, widened to double.
  folder.write("a.bin", grid_test::f32s({-5.0f, -5.0001f, 2.5f}));
  auto d = descriptors_of(kShort + kFloat + "PROP_NO_DATA_VALUE 1 -5\n");
  const PropertyRequest request{"a", std::nullopt, og::PropertyType::Float64};
  auto columns = collect_grid_properties(d, std::span(&request, 1), 1, GocadObjectType::Voxet);
  read_grid_property_data(d, columns, folder.path(), GocadObjectType::Voxet);
  EXPECT_EQ(values_of<og::Int64Column>(columns[0]),
            (std::vector<std::optional<std::int64_t>>{-2, std::nullopt, 300}));
  const auto floats = values_of<og::Float64Column>(columns[1]);
  ASSERT_EQ(floats.size(), 3u);
  EXPECT_FALSE(floats[0].has_value());
  // Widening is exact, so the stored double equals the float −5.0001f cast to double, not the
  // decimal −5.0001.
  EXPECT_DOUBLE_EQ(*floats[1], static_cast<double>(-5.0001f));
  EXPECT_EQ(floats[2], 2.5);
}

TEST(GridPropertyData, FilesOfSeveralBlocksAndBrokenFiles) {
  ScratchFolder folder;
  // 3 MiB and 1 KiB of floats: the first file takes several blocks, and
  // has a no-data value (the default, -9999) in a later one.
  std::string big;
  // 786432 floats × 4 bytes is 3145728 bytes. Index 700000 starts at byte 2800000, past the first
  // two MiB. Every index is below 2^24, so each float holds its index exactly.
  for (int i = 0; i < 786432; ++i) big += be(i == 700000 ? -9999.0f : static_cast<float>(i));
  folder.write("big.bin", big);
  std::string small;
  for (int i = 0; i < 256; ++i) small += be(static_cast<float>(-i));
  folder.write("small.bin", small);
  auto two = descriptors_of(
      "PROPERTY 1 big\nPROP_FILE 1 big.bin\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\n"
      "PROPERTY 2 small\nPROP_FILE 2 small.bin\nPROP_ESIZE 2 4\nPROP_ETYPE 2 IEEE\n");
  auto columns = collect_grid_properties(two, {}, 1, GocadObjectType::Voxet);
  read_grid_property_data(two, columns, folder.path(), GocadObjectType::Voxet);
  const auto* first = columns[0].as<og::Float32Column>();
  const auto* second = columns[1].as<og::Float32Column>();
  ASSERT_EQ(first->len(), 786432u);
  EXPECT_EQ(first->get(786431), 786431.0f);
  EXPECT_EQ(first->get(700000), std::nullopt);
  EXPECT_EQ(first->get(700001), 700001.0f);
  ASSERT_EQ(second->len(), 256u);
  EXPECT_EQ(second->get(255), -255.0f);

  // The reads below run with sub as their root. Seven bytes are not a whole number of 4-byte
  // values. An empty file holds no values and reports nothing. ../outside.bin leads out of the
  // root.
  std::filesystem::create_directory(folder.path() / "sub");
  folder.write("sub/seven.bin", std::string(7, '\0'));
  folder.write("sub/empty.bin", "");
  folder.write("outside.bin", be(1.0f));
  struct Case {
    const char* file;
    std::string message;
  };
  const Case cases[] = {
      {"seven.bin", "Failed to read property seven.bin"},
      {"empty.bin", "<no report>"},
      {"../outside.bin", "Failed to open file: Requested a non-local path"},
  };
  // The same reports whether the values are kept or the files only checked.
  for (const bool keep : {true, false}) {
    for (const Case& c : cases) {
      auto d = descriptors_of(std::string("PROPERTY 1 p\nPROP_FILE 1 ") + c.file +
                              "\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\n");
      auto cols = collect_grid_properties(d, {}, 1, GocadObjectType::Voxet);
      const std::string message = report_of([&] {
        read_grid_property_data(d, cols, folder.path() / "sub", GocadObjectType::Voxet, keep);
      });
      // Only a prefix is compared, since the open failure goes on past the part given.
      EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.file << " " << keep;
    }
  }

  // Only checked, two files of several blocks and one: nothing is kept.
  auto checked = collect_grid_properties(two, {}, 1, GocadObjectType::Voxet);
  read_grid_property_data(two, checked, folder.path(), GocadObjectType::Voxet, false);
  // Checking leaves both columns empty, even for the file that spans several blocks.
  EXPECT_EQ(checked[0].len(), 0u);
  EXPECT_EQ(checked[1].len(), 0u);
}

// Several files whose values end in other blocks: the first failure the
// block-by-block passes meet (the earliest pass, then the first file in it)
// is the report whether the values are kept or the files only checked.
TEST(GridPropertyData, FirstFailureAmongSeveralFilesKeptOrChecked) {
  ScratchFolder folder;
  constexpr std::size_t kBlock = 1048576;
  // Five bytes make one float and one stray byte, which is met in the first 1 MiB pass.
  folder.write("early", std::string(5, '\0'));                  // pass 1
  folder.write("late", std::string(kBlock + 3, '\0'));          // pass 2
  folder.write("late_too", std::string(kBlock + 1, '\0'));      // pass 2
  folder.write("later", std::string(2 * kBlock + 1, '\0'));     // pass 3
  folder.write("whole", std::string(2 * kBlock, '\0'));
  // Read as floats, kBlock + 2 bytes leave 2 over and fail in pass 2.
  folder.write("shorts", std::string(kBlock + 2, '\0'));  // whole 2-byte values only
  // A property of file `file` as floats, or as short integers.
  const auto property = [](int n, const char* file, bool shorts = false) {
    const std::string i = std::to_string(n);
    std::string text = "PROPERTY " + i + " p" + i + "\nPROP_FILE " + i + " " + file + "\n";
    if (shorts) {
      return text + "PROP_SIGNED " + i + " 1\nPROP_ESIZE " + i + " 2\nPROP_STORAGE_TYPE " + i +
             " Short\nINTERPOLATION_METHOD Block\n";
    }
    return text + "PROP_ESIZE " + i + " 4\nPROP_ETYPE " + i + " IEEE\n";
  };
  struct Case {
    std::string text;
    std::string message;
  };
  // late+early reports early, met in pass 1 before late fails in pass 2. Within one pass the first
  // file wins: late before late_too, and the reverse. A missing file fails when it is opened at
  // its turn in pass 1, so it beats late's pass-2 failure but not early's pass-1 failure. whole,
  // exactly 2 MiB, never fails, and shorts fails only when read as floats.
  const Case cases[] = {
      {property(1, "late") + property(2, "early"), "Failed to read property early"},
      {property(1, "later") + property(2, "late"), "Failed to read property late"},
      {property(1, "late") + property(2, "late_too"), "Failed to read property late"},
      {property(1, "late_too") + property(2, "late"), "Failed to read property late_too"},
      {property(1, "late") + property(2, "missing"), "Failed to open file: "},
      {property(1, "early") + property(2, "missing"), "Failed to read property early"},
      {property(1, "shorts", true) + property(2, "later"), "Failed to read property later"},
      {property(1, "whole") + property(2, "shorts"), "Failed to read property shorts"},
      {property(1, "whole") + property(2, "shorts", true) + property(3, "whole"), "<no report>"},
  };
  for (const bool keep : {true, false}) {
    for (const Case& c : cases) {
      auto d = descriptors_of(c.text);
      auto columns = collect_grid_properties(d, {}, 1, GocadObjectType::Voxet);
      const std::string report = report_of(
          [&] { read_grid_property_data(d, columns, folder.path(), GocadObjectType::Voxet, keep); });
      // Reports ending in ": " are open failures whose detail follows, so only their start is
      // compared.
      if (c.message.ends_with(": ")) {
        EXPECT_EQ(report.substr(0, c.message.size()), c.message) << c.text << keep;
      } else {
        EXPECT_EQ(report, c.message) << c.text << keep;
      }
    }
  }
}

// Many descriptors naming one file, and descriptors naming several files
// in turn (floats and short integers): each column holds its own file's
// values, as many columns as descriptors, more than a process may commonly
// hold files open at once. Checked only, they report nothing.
TEST(GridPropertyData, FilesOfOneNameAndOfManyNames) {
  ScratchFolder folder;
  // a holds −9999, the float default no-data, so its second value is empty; b's −9999 does the
  // same for the Short default.
  folder.write("a", f32s({1.5f, -9999.0f, 3.0f}));
  folder.write("b", be<std::int16_t>(7) + be<std::int16_t>(-9999));
  folder.write("c", f32s({-0.25f}));
  const auto property = [](std::size_t n, const char* file) {
    const std::string i = std::to_string(n);
    std::string text = "PROPERTY " + i + " p" + i + "\nPROP_FILE " + i + " " + file + "\n";
    // Files whose name starts with 'b' are declared as Short properties, the rest as floats.
    if (file[0] == 'b') {
      return text + "PROP_SIGNED " + i + " 1\nPROP_ESIZE " + i + " 2\nPROP_STORAGE_TYPE " + i +
             " Short\nINTERPOLATION_METHOD Block\n";
    }
    return text + "PROP_ESIZE " + i + " 4\nPROP_ETYPE " + i + " IEEE\n";
  };
  using Floats = std::vector<std::optional<float>>;
  using Shorts = std::vector<std::optional<std::int64_t>>;
  constexpr std::size_t kDescriptors = 1500;
  // "a" points every descriptor at one file; "abc" cycles through three, so descriptor n reads
  // names[n % 3].
  for (const char* names : {"a", "abc"}) {
    std::string text;
    for (std::size_t n = 0; n < kDescriptors; ++n) {
      // Builds a one-character file name as a C string.
      const char file[2] = {names[n % std::strlen(names)], '\0'};
      text += property(n + 1, file);
    }
    auto d = descriptors_of(text);
    auto columns = collect_grid_properties(d, {}, 1, GocadObjectType::Voxet);
    ASSERT_EQ(columns.size(), kDescriptors);
    read_grid_property_data(d, columns, folder.path(), GocadObjectType::Voxet);
    for (std::size_t n = 0; n < kDescriptors; ++n) {
      switch (names[n % std::strlen(names)]) {
        case 'a':
          ASSERT_EQ(values_of<og::Float32Column>(columns[n]), (Floats{1.5f, std::nullopt, 3.0f}))
              << names << " " << n;
          break;
        case 'b':
          ASSERT_EQ(values_of<og::Int64Column>(columns[n]), (Shorts{7, std::nullopt}))
              << names << " " << n;
          break;
        default:
          ASSERT_EQ(values_of<og::Float32Column>(columns[n]), (Floats{-0.25f}))
              << names << " " << n;
      }
    }
    // A fresh column set for the check-only pass, which must report nothing.
    auto checked = collect_grid_properties(d, {}, 1, GocadObjectType::Voxet);
    EXPECT_EQ(report_of([&] {
                read_grid_property_data(d, checked, folder.path(), GocadObjectType::Voxet, false);
              }),
              "<no report>")
        << names;
  }
}

// Files whose size on record is not what reading them finds (the system's
// own files give 0 and hold more; one of them fails to read): checking
// them reports what reading them through reports.
TEST(GridPropertyData, FilesNotOfTheirRecordedSizeCheckedAsRead) {
  // The test is skipped where /proc is absent.
  if (!std::filesystem::exists("/proc/sys/kernel/ostype")) GTEST_SKIP() << "no /proc";
  struct Case {
    const char* root;
    const char* file;
    bool shorts;
    std::string message;
  };
  const Case cases[] = {
      {"/proc/sys/kernel", "ostype", false, "Failed to read property ostype"},  // 6 bytes
      {"/proc/sys/kernel", "ostype", true, "<no report>"},
      {"/proc/self", "mem", false, ""},  // fails to read at its start
  };
  for (const Case& c : cases) {
    std::string text = std::string("PROPERTY 1 p\nPROP_FILE 1 ") + c.file + "\n";
    text += c.shorts ? "PROP_SIGNED 1 1\nPROP_ESIZE 1 2\nPROP_STORAGE_TYPE 1 Short\n"
                       "INTERPOLATION_METHOD Block\n"
                     : "PROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\n";
    // reports[0] holds the report of the keeping read and reports[1] that of the check-only read;
    // the two must be equal.
    std::string reports[2];
    for (const bool keep : {true, false}) {
      auto d = descriptors_of(text);
      auto columns = collect_grid_properties(d, {}, 1, GocadObjectType::Voxet);
      reports[keep ? 0 : 1] = report_of(
          [&] { read_grid_property_data(d, columns, c.root, GocadObjectType::Voxet, keep); });
    }
    // An empty expected message accepts any report, but not the absence of one.
    if (c.message.empty()) {
      EXPECT_NE(reports[0], "<no report>") << c.file;
    } else {
      EXPECT_EQ(reports[0], c.message) << c.file;
    }
    EXPECT_EQ(reports[1], reports[0]) << c.file << (c.shorts ? " as shorts" : "");
  }
}

TEST(RegionFlags, ReadsWholeElementsFromTheOffset) {
  ScratchFolder folder;
  // Two filler bytes, then the letters; the offset of 2 skips the filler.
  folder.write("twenty", "..abcdefghijklmnopqrst");
  folder.write("ten", "..abcdefghij");
  GocadGeomInfo info;
  info.regions = {{"b", 7}, {"neg", -1}, {"a", 2}};
  info.region_flags_file = "twenty";
  // 4-byte elements × 3 = 12 bytes read from offset 2, giving "abcdefghijkl".
  info.flags_esize = 4;
  info.flags_array_length = 3;
  info.flags_offset = 2;
  info.flags_bit_length = 12;

  auto read = [&](const char* name) {
    FileSource file = open_in_root(folder.path(), name);
    return read_region_flags(info, file);
  };
  const og::RegionFlags full = read("twenty");
  const auto bytes = full.flag_bytes.view();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefghijkl");
  // Regions come back ordered by name (a, b, neg), not by number or by input order.
  EXPECT_EQ(full.regions, (decltype(full.regions){{"a", 2}, {"b", 7}, {"neg", -1}}));
  EXPECT_EQ(full.flags_esize, 4);
  EXPECT_EQ(full.flags_offset, 2);
  EXPECT_EQ(full.flags_bit_length, 12);

  // "ten" has 10 bytes after the offset; the missing 2 of the 12 are filled with zeros.
  const og::RegionFlags shorter = read("ten");
  const auto padded = shorter.flag_bytes.view();
  EXPECT_EQ(std::string(padded.begin(), padded.end()), std::string("abcdefghij\0\0", 12));

  // Sizes that leave no whole element to read are refused before any read.
  const std::pair<std::int64_t, std::int64_t> broken[] = {{0, 3}, {-4, 3}, {1048577, 3}, {4, -1}};
  for (const auto& [esize, length] : broken) {
    info.flags_esize = esize;
    info.flags_array_length = length;
    EXPECT_EQ(report_of([&] { read("twenty"); }), "Voxet Region Flags data is corrupt.")
        << esize << " " << length;
  }
}

// Checked, region flags give the reports that reading them gives, in the
// same order, whatever the size on record says; reading them fails at the
// start of the system's memory file.
TEST(RegionFlags, CheckedAsRead) {
  ScratchFolder folder;
  folder.write("twenty", "..abcdefghijklmnopqrst");
  struct Case {
    const char* root;
    const char* file;
    std::int64_t esize, length, offset;
  };
  const std::string here = folder.path().string();
  // The cases span a plain read, lengths and offsets past the end, a zero length, broken sizes,
  // system files whose recorded size differs from what they hold, and 3 × 2^62 bytes, which is
  // past the signed 64-bit range.
  const Case cases[] = {
      {here.c_str(), "twenty", 4, 3, 2},        {here.c_str(), "twenty", 1, 100, 0},
      {here.c_str(), "twenty", 4, 3, 100},      {here.c_str(), "twenty", 4, 0, 0},
      {here.c_str(), "twenty", 0, 3, 2},        {here.c_str(), "twenty", 4, -1, 2},
      {here.c_str(), "twenty", 4, 3, -2},       {here.c_str(), "twenty", 1048577, 3, 2},
      {"/proc/self", "mem", 4, 3, 0},           {"/proc/sys/kernel", "ostype", 1, 3, 0},
      {here.c_str(), "twenty", 3, 1LL << 62, 5},
  };
  for (const Case& c : cases) {
    // System files absent on this machine are skipped.
    if (!std::filesystem::exists(std::filesystem::path(c.root) / c.file)) continue;
    GocadGeomInfo info;
    info.regions = {{"a", 1}};
    info.flags_esize = c.esize;
    info.flags_array_length = c.length;
    info.flags_offset = c.offset;
    info.flags_bit_length = 8;
    FileSource read_file = open_in_root(c.root, c.file);
    // The report of a real read is the reference the checks must match.
    const std::string read = report_of([&] { read_region_flags(info, read_file); });
    const std::uint64_t size = file_size_hint(c.root, c.file);
    // Each check runs on a fresh source with the recorded size, with 0, and with 7 more than the
    // recorded size.
    for (const std::uint64_t hint : {size, std::uint64_t{0}, size + 7}) {
      FileSource checked_file = open_in_root(c.root, c.file);
      EXPECT_EQ(report_of([&] { check_region_flags(info, checked_file, hint); }), read)
          << c.file << " " << c.esize << " " << c.length << " " << c.offset << " hint " << hint;
    }
  }
}

TEST(HeaderVector, FirstQualifyingEntry) {
  // The first AXIS_N holds a non-number and never qualifies. Asked for two components, "10 20"
  // qualifies and the third is set to 1.0. Asked for three, "10 20" is too short, and "1e1 +2 inf"
  // gives 10, 2 and infinity. The only AXIS_O has four numbers, which does not qualify for three.
  const std::string text =
      "AXIS_N a 2 3\nAXIS_N 10 20\nAXIS_N 1e1 +2 inf\nAXIS_O 1 2 3 4\n";
  const auto items = items_of(text);
  EXPECT_EQ(read_header_vector("AXIS_N", items, 2), (std::array<double, 3>{10, 20, 1.0}));
  const auto three = read_header_vector("AXIS_N", items, 3);
  EXPECT_EQ(three[0], 10);
  EXPECT_EQ(three[1], 2);
  EXPECT_TRUE(std::isinf(three[2]));
  EXPECT_EQ(report_of([&] { read_header_vector("AXIS_O", items, 3); }),
            "No valid AXIS_O entry found");
}

TEST(BinaryBlocks, ShortReadsFillTheBlockAndWordsDecode) {
  // A 10-byte source built with 3 as its second argument. read_block keeps reading until the
  // 8-byte block is full, then returns the last 2 bytes, then 0 at the end.
  grid_test::TrickleSource source(std::string("0123456789"), 3);
  char block[8];
  EXPECT_EQ(read_block(source, block), 8u);
  EXPECT_EQ(std::string(block, 8), "01234567");
  EXPECT_EQ(read_block(source, block), 2u);
  EXPECT_EQ(read_block(source, block), 0u);

  // Big-endian decoding: 1.0f is the bytes 3f 80 00 00.
  EXPECT_EQ(load_be_f32(be(1.0f).data()), 1.0f);
  EXPECT_EQ(std::string("\x3f\x80\x00\x00", 4), be(1.0f));
  EXPECT_EQ(load_be_i16("\xff\xfe"), -2);
  EXPECT_EQ(load_be_f64(be(-0.125).data()), -0.125);
  // Eight bytes give two 32-bit words. Three or five bytes are not a whole number of words and
  // give nothing.
  EXPECT_EQ(read_be_words(std::string("\x00\x00\x01\x02\xff\x00\x00\x00", 8)),
            (std::vector<std::uint32_t>{0x102, 0xff000000}));
  EXPECT_FALSE(read_be_words("abc"));
  EXPECT_FALSE(read_be_words("abcde"));
}

// Checking a range as reading it through would: the bytes there and the
// failure of the read that meets an unreadable byte, with the size on
// record right, missing, too small or too large. Only the last byte and the
// end are read when the size holds: an unreadable byte before them is not
// met.
TEST(BinaryBlocks, RangesCheckedAsReadThrough) {
  const std::string bytes(100, 'x');
  struct Case {
    std::uint64_t offset, limit;
    std::vector<std::size_t> unreadable;
    std::uint64_t length;  // read through
    bool fails;
  };
  // An offset past the data gives length 0. A limit caps the range at offset + limit: 30 + 50 =
  // 80, so byte 79 is inside and byte 80 is not. An unreadable byte at 100, just past the data,
  // fails because the end itself is read. An offset near UINT64_MAX reads nothing and does not
  // fail.
  const Case cases[] = {
      {0, UINT64_MAX, {}, 100, false},  {30, UINT64_MAX, {}, 70, false},
      {30, 50, {}, 50, false},          {120, UINT64_MAX, {}, 0, false},
      {30, UINT64_MAX, {99}, 64, true}, {30, 50, {79}, 48, true},
      {30, 50, {80}, 50, false},        {0, UINT64_MAX, {100}, 96, true},
      {UINT64_MAX - 5, UINT64_MAX, {}, 0, false},
  };
  for (const Case& c : cases) {
    // Each case runs with the size on record right (100), missing (0), too small (60) and too
    // large (150).
    for (const std::uint64_t size : {std::uint64_t{100}, std::uint64_t{0}, std::uint64_t{60},
                                     std::uint64_t{150}}) {
      grid_test::TrickleSource source(bytes, 7, c.unreadable);
      const ReadThrough through = check_read_through(source, c.offset, c.limit, size, 16);
      const std::string where = std::to_string(c.offset) + "+" + std::to_string(c.limit) +
                                " size " + std::to_string(size);
      EXPECT_EQ(through.failure != nullptr, c.fails) << where;
      // The length is compared only when nothing fails.
      if (!c.fails) {
        EXPECT_EQ(through.length, c.length) << where;
      }
    }
  }
  // With the size on record right, an unreadable byte before the last is
  // not met; with another size it is.
  grid_test::TrickleSource middle(bytes, 7, {50});
  const ReadThrough probed = check_read_through(middle, 0, UINT64_MAX, 100, 16);
  EXPECT_EQ(probed.failure, nullptr);
  EXPECT_EQ(probed.length, 100u);
  // Size 90 is wrong, so the range is read through. The 48 bytes counted are the three whole
  // 16-byte steps before the step holding byte 50, which fails; 16 is the last argument.
  const ReadThrough through = check_read_through(middle, 0, UINT64_MAX, 90, 16);
  EXPECT_NE(through.failure, nullptr);
  EXPECT_EQ(through.length, 48u);
}

}  // namespace
