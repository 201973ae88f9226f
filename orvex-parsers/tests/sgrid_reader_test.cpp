// Stratigraphic grids read through the GOCAD parser: the text in passes, the
// header checks, the assembly, and the companion files written by the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "binary_fixtures.hpp"
#include "gocad_object_support.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/gocad/reader.hpp"
#include "orvex_parsers/gocad/scan.hpp"
#include "orvex_parsers/gocad/sgrid_data_share.hpp"
#include "orvex_parsers/gocad/sgrid_reader.hpp"

namespace {

namespace og = orvex_geometry;
using namespace orvex_parsers;
using gocad_test::member;
using gocad_test::report_of;
using gocad_test::ScratchFolder;
using K = og::GeometryKind;

struct SGridText {
  std::string name = "HEADER {\nname:grid\n}\n";
  std::string axis_n = "AXIS_N 2 2 2\n";
  std::string points = "POINTS_FILE pts@@\n";
  std::string alignment = "PROP_ALIGNMENT CELLS\n";
  std::string flags = "FLAGS_FILE flags@@\n";
  std::string body;
  std::string property =
      "PROPERTY 1 layer\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\nPROP_FILE 1 layer@@\n";

  std::string text() const {
    return "GOCAD SGrid 1\n" + name + "ZPOSITIVE Depth\n" + axis_n + alignment + points + flags +
           property + body + "END\n";
  }
};

// A 2 x 2 x 2 grid: points, node flags and one cell value.
void write_companions(const ScratchFolder& folder, bool doubles = false) {
  std::string points;
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        points += doubles ? grid_test::f64s({1.0 * i, 1.0 * j, 1.0 * k})
                          : grid_test::f32s({1.0f * i, 1.0f * j, 1.0f * k});
      }
    }
  }
  folder.write("pts@@", points);
  folder.write("flags@@", std::string(32, '\0'));
  folder.write("layer@@", grid_test::f32s({4.5f}));
}

// The grid's property, its values in `file`.
std::string property_in(const char* file) {
  return std::string("PROPERTY 1 layer\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\nPROP_FILE 1 ") + file +
         "\n";
}

// Region lines and the region flags file `file`: elements of `esize`
// bytes from `offset` on.
std::string regions(const char* file, int esize, int offset) {
  return std::string("REGION r1 1\nREGION r2 2\nREGION_FLAGS_FILE ") + file +
         "\nREGION_FLAGS_ARRAY_LENGTH 8\nREGION_FLAGS_BIT_LENGTH 8\nREGION_FLAGS_ESIZE " +
         std::to_string(esize) + "\nREGION_FLAGS_OFFSET " + std::to_string(offset) + "\n";
}

// Read with the property values kept, or only checked (`values` false).
og::GeometryCollection read(const ScratchFolder& folder, const std::string& text,
                            bool values = true) {
  folder.write("g.sg", text);
  GocadParser parser;
  parser.sgrid_property_values = values;
  return parser.parse(folder.path(), "g.sg");
}

TEST(SGridReader, ReadsTheGridWithItsCompanionFiles) {
  for (const bool doubles : {false, true}) {
    ScratchFolder folder;
    write_companions(folder, doubles);
    SGridText t;
    if (doubles) t.body = "BINARY_POINTS_IN_DOUBLE_PRECISION 1\n";
    t.body += "SPLIT 1 1 1 5 5 5 0 1 0 0 0 0 0 0 0\nSPLIT 2 0 0 1 1 1 0 1 1 1 1 1 1 1 1\n"
              "SIDED_FACE_SET F 2\n0 2+ 0 0-\n"
              "FACE_SET G 1\n0 9\n";
    const auto collection = read(folder, t.text());
    ASSERT_EQ(collection.members.size(), 1u);
    const og::SGridGeometry& grid = member<K::SGrid>(collection, 0);
    EXPECT_EQ(grid.header.name, "grid");
    EXPECT_EQ(grid.bounds, (og::GridBound{{0, 0, 0}, {2, 2, 2}}));
    ASSERT_EQ(grid.points.size(), 8u);
    EXPECT_EQ(grid.points[7], (og::Point{1, 1, -1}));
    EXPECT_EQ(grid.node_flags->size(), 32u);
    EXPECT_FALSE(grid.point_aligned);
    ASSERT_EQ(grid.split_nodes.size(), 1u);
    EXPECT_EQ(grid.split_nodes[0].node, 7u);
    EXPECT_EQ(grid.split_nodes[0].position, (og::Point{5, 5, -5}));
    // Only the sided face set is read.
    ASSERT_EQ(grid.split_faces.size(), 1u);
    EXPECT_EQ(grid.split_faces[0].name, "F");
    EXPECT_EQ(grid.split_faces[0].faces.size(), 2u);
    ASSERT_EQ(grid.header.columns.size(), 1u);
    EXPECT_EQ(grid.header.columns[0].alignment, og::PropertyAlignment::Cells);
    EXPECT_EQ(grid.header.columns[0].as<og::Float32Column>()->get(0), 4.5f);

    // The values only checked: the same grid without its column.
    const auto checked = read(folder, t.text(), false);
    const og::SGridGeometry& same = member<K::SGrid>(checked, 0);
    EXPECT_EQ(same.points.size(), 8u);
    EXPECT_EQ(same.points[7], (og::Point{1, 1, -1}));
    EXPECT_EQ(same.split_nodes.size(), 1u);
    EXPECT_TRUE(same.header.columns.empty());
  }
}

TEST(SGridReader, HeaderChecksAndCompanionFailures) {
  ScratchFolder folder;
  write_companions(folder);
  folder.write("short@@", std::string(95, '\0'));
  folder.write("nine@@", std::string(108, '\0'));
  folder.write("seven@@", std::string(7, '\0'));
  folder.write("flags34@@", std::string(34, '\0'));
  auto with = [](auto change) {
    SGridText t;
    change(t);
    return t.text();
  };
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {with([](SGridText& t) { t.name = ""; }), "No Header found"},
      {with([](SGridText& t) { t.points = ""; }), "No points file/AXIS_N found for SGrid"},
      {with([](SGridText& t) { t.axis_n = "AXIS_N 2 2\n"; }),
       "No points file/AXIS_N found for SGrid"},
      {with([](SGridText& t) { t.axis_n = "AXIS_N 2000 2000 2000\n"; }),
       "Unsupported sgrid with GridBound { lower: Point { x: 0, y: 0, z: 0 }, upper: Point { x: "
       "2000, y: 2000, z: 2000 } }"},
      // Passes the size check; memory follows the 8 points the file holds.
      {with([](SGridText& t) {
         t.axis_n = "AXIS_N 1000 1200 2000\n";
         t.flags = "";
         t.property = "";
       }),
       "Point file size mismatch for the given sgrid: Expected 2400000000 points, but got 8 "
       "points"},
      {with([](SGridText& t) { t.alignment = ""; }),
       "SGrid header file should contain PROP_ALIGNMENT but it was not found."},
      {with([](SGridText& t) { t.alignment = "PROP_ALIGNMENT POINTS\n"; }),
       "<no report>"},
      {with([](SGridText& t) { t.points = "POINTS_FILE short@@\n"; }), "Corrupt point file."},
      {with([](SGridText& t) { t.points = "POINTS_FILE nine@@\n"; }),
       "Point file size mismatch for the given sgrid: Expected 8 points, but got 9 points"},
      {with([](SGridText& t) { t.flags = "FLAGS_FILE layer@@\n"; }),
       "Corrupt node flags file."},
      // Words past the nodes' that end in a partial one.
      {with([](SGridText& t) { t.flags = "FLAGS_FILE flags34@@\n"; }),
       "Corrupt node flags file."},
      // Region flags: a file that is not there, sizes that make no element,
      // an offset before the file's start.
      {with([](SGridText& t) { t.body = regions("missing@@", 1, 0); }), "Failed to canonicalize"},
      {with([](SGridText& t) { t.body = regions("flags@@", 0, 0); }),
       "Voxet Region Flags data is corrupt."},
      {with([](SGridText& t) { t.body = regions("flags@@", 1, -1); }), "Invalid argument"},
      {with([](SGridText& t) { t.body = "SIDED_FACE_SET F 1\n1 7\n"; }),
       "Invalid Face number: 7"},
      // Unsided face sets are not read, whatever their pairs.
      {with([](SGridText& t) { t.body = "FACE_SET F 1\n1 7\n"; }), "<no report>"},
      // Property files: values that are not whole, a file that is not there.
      {with([](SGridText& t) { t.property = property_in("seven@@"); }),
       "Failed to read property seven@@"},
      {with([](SGridText& t) { t.property = property_in("missing@@"); }), "Failed to open file: "},
  };
  // The same reports whether the property values are kept or only checked:
  // whole, but for a report that ends in the system's reason, which is
  // compared up to that reason.
  for (const bool values : {true, false}) {
    for (const Case& c : cases) {
      const std::string report = report_of([&] { read(folder, c.text, values); });
      if (c.message.ends_with(": ") || c.message == "Failed to canonicalize") {
        EXPECT_EQ(report.substr(0, c.message.size()), c.message) << c.text << values;
      } else if (c.message == "Invalid argument") {
        EXPECT_NE(report.find(c.message), std::string::npos) << report << values;
      } else {
        EXPECT_EQ(report, c.message) << c.text << values;
      }
    }
  }
}

// Read for a mesh (the property values only checked), a grid keeps what the
// mesh takes: one node-flag word per node, no region flags, no columns;
// read whole, it keeps the file's every word and its region flags.
TEST(SGridReader, ReadForAMeshKeepsWhatTheMeshTakes) {
  ScratchFolder folder;
  write_companions(folder);
  folder.write("flags@@", std::string(32, '\1') + std::string(8, '\2'));
  folder.write("regions@@", "abcdefghij");
  SGridText t;
  t.body = regions("regions@@", 1, 1);
  const auto whole = read(folder, t.text(), true);
  const og::SGridGeometry& all = member<K::SGrid>(whole, 0);
  EXPECT_EQ(all.node_flags->size(), 40u);
  ASSERT_TRUE(all.region_flags.has_value());
  const auto bytes = all.region_flags->flag_bytes.view();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "bcdefghi");
  EXPECT_EQ(all.header.columns.size(), 1u);

  const auto for_mesh = read(folder, t.text(), false);
  const og::SGridGeometry& mesh = member<K::SGrid>(for_mesh, 0);
  ASSERT_EQ(mesh.node_flags->size(), 32u);
  const auto words = mesh.node_flags->view();
  EXPECT_EQ(std::string(words.begin(), words.end()), std::string(32, '\1'));
  EXPECT_FALSE(mesh.region_flags.has_value());
  EXPECT_TRUE(mesh.header.columns.empty());
  EXPECT_EQ(mesh.points.size(), 8u);
}

// Sided face sets of many names, names repeated and a plain set of a sided
// set's name: one set per name in the order of first blocks, each block's
// pairs in its name's set in file order; the plain block is passed over.
TEST(SGridReader, FaceSetsOfManyAndRepeatedNames) {
  ScratchFolder folder;
  write_companions(folder);
  SGridText t;
  t.body = "SIDED_FACE_SET F 1\n1 0\nSIDED_FACE_SET G 2\n2 1\nFACE_SET F 1\n9 0\n"
           "SIDED_FACE_SET F 5\n3 2-\n";
  for (int n = 0; n < 2000; ++n) {
    t.body += "SIDED_FACE_SET s" + std::to_string(n % 700) + " 1\n" + std::to_string(n) + " 0\n";
  }
  t.body += "SIDED_FACE_SET G 1\n4 0+\n";
  const auto collection = read(folder, t.text(), false);
  const og::SGridGeometry& grid = member<K::SGrid>(collection, 0);
  ASSERT_EQ(grid.split_faces.size(), 702u);
  const auto cells = [](const og::SplitFaceSet& set) {
    return std::vector<std::uint64_t>(set.cells.begin(), set.cells.end());
  };
  EXPECT_EQ(grid.split_faces[0].name, "F");
  EXPECT_EQ(cells(grid.split_faces[0]), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(std::vector<std::uint8_t>(grid.split_faces[0].faces.begin(),
                                      grid.split_faces[0].faces.end()),
            (std::vector<std::uint8_t>{0, 5}));
  EXPECT_EQ(grid.split_faces[1].name, "G");
  EXPECT_EQ(cells(grid.split_faces[1]), (std::vector<std::uint64_t>{2, 4}));
  for (int n = 0; n < 700; ++n) {
    const og::SplitFaceSet& set = grid.split_faces[2 + n];
    EXPECT_EQ(set.name, "s" + std::to_string(n));
    EXPECT_EQ(set.sided, 1);
    std::vector<std::uint64_t> want;
    for (int m = n; m < 2000; m += 700) want.push_back(static_cast<std::uint64_t>(m));
    EXPECT_EQ(cells(set), want) << set.name;
  }
}

TEST(SGridReader, FactsCollectedAcrossChunks) {
  ScratchFolder folder;
  write_companions(folder);
  SGridText t;
  t.points = "";
  // More than one 8 MiB chunk of comments before the points file's name.
  const std::string comment = "# " + std::string(1000, 'c') + "\n";
  std::string filler;
  for (int i = 0; i < 8500; ++i) filler += comment;
  t.body = filler + "POINTS_FILE pts@@\n";
  EXPECT_EQ(member<K::SGrid>(read(folder, t.text()), 0).points.size(), 8u);

  // A last line without a line ending is not read.
  SGridText last;
  last.axis_n = "";
  std::string text = last.text();
  text.resize(text.size() - 4);
  EXPECT_EQ(report_of([&] { read(folder, text + "AXIS_N 2 2 2"); }),
            "No points file/AXIS_N found for SGrid");
}

TEST(SGridReader, PreScanListsTheGridColumns) {
  ScratchFolder folder;
  SGridText t;
  t.property += "PROPERTY 2 other\nPROP_ESIZE 2 4\nPROP_ETYPE 2 IEEE\nPROP_FILE 2 o@@\n"
                "PROP_ALIGNMENT 2 POINTS\n# a comment\nSPLIT 1 1 1 0 0 0 0 1 1 1 1 1 1 1 1\n"
                "SIDED_FACE_SET F 1\n0 0\n";
  folder.write("g.sg", t.text());
  const auto records = scan_gocad_file(folder.path(), "g.sg", FeatureClass::SGrids);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "grid");
  EXPECT_EQ(records[0].feature_class, FeatureClass::SGrids);
  EXPECT_EQ(records[0].properties,
            (std::vector<PropertySummary>{
                {"layer", og::PropertyAlignment::Cells, og::PropertyType::Float32}}));

  SGridText no_alignment;
  no_alignment.alignment = "";
  folder.write("n.sg", no_alignment.text());
  EXPECT_EQ(report_of([&] { scan_gocad_file(folder.path(), "n.sg", FeatureClass::SGrids); }),
            "SGrid header file should contain PROP_ALIGNMENT but it was not found.");
}

// The grids of one model file read one after the other, as the program reads
// them, with the share of their data files planned first, or each alone.
struct ObjectsOfOneFile {
  std::vector<og::GeometryCollection> shared;
  std::vector<og::GeometryCollection> alone;
  std::unique_ptr<SGridDataShare> share;
  std::size_t held_after_last = 0;
};
ObjectsOfOneFile read_objects(const ScratchFolder& folder, const std::string& text) {
  folder.write("many.sg", text);
  const auto records = scan_gocad_file(folder.path(), "many.sg", FeatureClass::SGrids);
  std::vector<SGridTextRange> ranges;
  for (const GeometryInfo& r : records) ranges.push_back({r.byte_start, r.byte_end - 1});
  ObjectsOfOneFile read;
  FileSource opened = open_in_root(folder.path(), "many.sg");
  read.share = plan_sgrid_data_share(opened, ranges);
  for (std::size_t i = 0; i < records.size(); ++i) {
    GocadParser parser(records[i].byte_start, records[i].byte_end - 1, {},
                       ZAxisRequirement::None);
    parser.sgrid_property_values = false;
    read.alone.push_back(parser.parse(folder.path(), "many.sg"));
    if (read.share) read.share->begin_object(i);
    parser.sgrid_share = read.share.get();
    read.shared.push_back(read_gocad_geometry(opened, parser, folder.path(), "many.sg"));
  }
  if (read.share) {
    read.held_after_last = read.share->held();
    read.share->begin_object(records.size());
  }
  return read;
}

// Grids naming one points and node-flags file, under other names (a path
// through "." and a hard link) and between grids naming other files, read
// the file once for the grids that decode it the same way one after the
// other: the later grids share the first one's lists. Each grid is the grid
// read alone.
TEST(SGridReader, GridsOfOneFileShareTheDataFilesTheyName) {
  ScratchFolder folder;
  write_companions(folder);
  folder.write("pts2@@", grid_test::f32s({0, 0, 9, 1, 0, 9, 0, 1, 9, 1, 1, 9,  //
                                          0, 0, 8, 1, 0, 8, 0, 1, 8, 1, 1, 8}));
  folder.write("flags2@@", std::string(32, '\x10'));
  std::filesystem::create_hard_link(folder.path() / "pts@@", folder.path() / "link@@");
  const auto object = [](const char* points, const char* flags, bool depth = true) {
    SGridText t;
    t.points = std::string("POINTS_FILE ") + points + "\n";
    t.flags = std::string("FLAGS_FILE ") + flags + "\n";
    std::string text = t.text();
    if (!depth) text.replace(text.find("Depth"), 5, "Elevation");
    return text;
  };
  const ObjectsOfOneFile read =
      read_objects(folder, object("pts@@", "flags@@") + object("pts2@@", "flags2@@") +
                               object("./pts@@", "flags@@") + object("link@@", "./flags@@") +
                               object("pts@@", "flags@@", false) + object("pts2@@", "flags2@@") +
                               object("pts@@", "flags@@"));
  ASSERT_TRUE(read.share);
  ASSERT_EQ(read.shared.size(), 7u);
  const auto grid = [&read](std::size_t i) -> const og::SGridGeometry& {
    return member<K::SGrid>(read.shared[i], 0);
  };
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const og::SGridGeometry& alone = member<K::SGrid>(read.alone[i], 0);
    ASSERT_EQ(grid(i).points.size(), 8u);
    EXPECT_TRUE(std::ranges::equal(grid(i).points.view(), alone.points.view()));
    ASSERT_TRUE(grid(i).node_flags.has_value());
    EXPECT_TRUE(std::ranges::equal(grid(i).node_flags->view(), alone.node_flags->view()));
    EXPECT_FALSE(grid(i).points.shares_block_with(alone.points));
  }
  EXPECT_EQ(grid(1).points[0], (og::Point{0, 0, -9}));
  EXPECT_EQ(grid(4).points[7], (og::Point{1, 1, 1}));
  // The later grids reading pts@@ the first way share the first grid's
  // points, until the grid reading it the other way leaves its own: the last
  // grid then reads it itself.
  for (const std::size_t later : std::vector<std::size_t>{2, 3}) {
    EXPECT_TRUE(grid(later).points.shares_block_with(grid(0).points)) << later;
  }
  EXPECT_FALSE(grid(4).points.shares_block_with(grid(0).points));
  EXPECT_FALSE(grid(6).points.shares_block_with(grid(0).points));
  EXPECT_FALSE(grid(6).points.shares_block_with(grid(4).points));
  // Every later grid naming flags@@ shares its words, and what a conversion
  // finds in them.
  ASSERT_TRUE(grid(0).node_flag_summary);
  for (const std::size_t later : std::vector<std::size_t>{2, 3, 4, 6}) {
    EXPECT_TRUE(grid(later).node_flags->shares_block_with(*grid(0).node_flags)) << later;
    EXPECT_EQ(grid(later).node_flag_summary, grid(0).node_flag_summary) << later;
  }
  // No more is held than the largest list of its kind: the second files,
  // named again too, are read again.
  EXPECT_FALSE(grid(5).points.shares_block_with(grid(1).points));
  EXPECT_FALSE(grid(5).node_flags->shares_block_with(*grid(1).node_flags));
  EXPECT_FALSE(grid(1).node_flag_summary);
  // The last grid naming a file took its list or let it go.
  EXPECT_EQ(read.held_after_last, 0u);
  EXPECT_EQ(read.share->held(), 0u);
}

// Grids each naming files of their own share nothing and hold nothing; one
// grid alone takes no share.
TEST(SGridReader, GridsNamingTheirOwnFilesShareNothing) {
  ScratchFolder folder;
  write_companions(folder);
  std::string ones;
  for (int i = 0; i < 8; ++i) ones += grid_test::f32s({1, 1, 1});
  folder.write("pts2@@", ones);
  folder.write("flags2@@", std::string(32, '\0'));
  SGridText first;
  SGridText second;
  second.points = "POINTS_FILE pts2@@\n";
  second.flags = "FLAGS_FILE flags2@@\n";
  const ObjectsOfOneFile own = read_objects(folder, first.text() + second.text());
  ASSERT_TRUE(own.share);
  EXPECT_FALSE(own.share->shares_a_file());
  EXPECT_EQ(own.held_after_last, 0u);
  ASSERT_EQ(own.shared.size(), 2u);
  EXPECT_EQ(member<K::SGrid>(own.shared[1], 0).points[0], (og::Point{1, 1, -1}));
  EXPECT_FALSE(member<K::SGrid>(own.shared[0], 0).node_flag_summary);
  EXPECT_FALSE(read_objects(folder, first.text()).share);
}

// The plan reads the names as the reader does (quoted, after blanks, after
// lines too long for it to look at), so the grids share what they name.
TEST(SGridReader, PlanFindsNamesAsTheReaderReadsThem) {
  ScratchFolder folder;
  write_companions(folder);
  std::filesystem::rename(folder.path() / "pts@@", folder.path() / "my pts@@");
  SGridText quoted;
  quoted.points = "  POINTS_FILE \"my pts@@\"\n";
  SGridText after_long_line;
  // The comment runs past the plan's block of 1 MiB.
  after_long_line.points = "#" + std::string(1500000, 'x') + "\nPOINTS_FILE \"my pts@@\"\n";
  const ObjectsOfOneFile read = read_objects(folder, quoted.text() + after_long_line.text());
  ASSERT_TRUE(read.share && read.share->shares_a_file());
  ASSERT_EQ(read.shared.size(), 2u);
  EXPECT_TRUE(member<K::SGrid>(read.shared[1], 0).points.shares_block_with(
      member<K::SGrid>(read.shared[0], 0).points));
}

// Reads that no share spares are charged: the grids of a model file may read
// their data files again only so often for the size of those files and of
// the model file.
TEST(SGridDataShare, ReadsAgainPastTheAllowanceFail) {
  SGridDataShare share(std::vector<SGridDataShare::ObjectFiles>(2), 100);
  constexpr std::uint64_t kFactor = SGridDataShare::kRereadFactor;
  constexpr std::uint64_t kSlack = SGridDataShare::kRereadSlack;
  // A sparse file of a terabyte of which a kilobyte is read.
  platform::FileFacts sparse;
  sparse.size = std::uint64_t{1} << 40;
  sparse.device = 1;
  sparse.inode = 2;
  platform::FileFacts large = sparse;
  large.size = kSlack;
  large.inode = 3;
  // Each file brings an allowance of its most read bytes, not of its size.
  for (std::uint64_t i = 0; i < kFactor; ++i) share.charge_read("sparse@@", sparse, 1000);
  for (std::uint64_t i = 0; i <= kFactor; ++i) share.charge_read("large@@", large, kSlack);
  // 8000 + 9 slacks read of 800 + 8000 + 9 slacks allowed.
  try {
    share.charge_read("sparse@@", sparse, 1000);
    FAIL() << "no error";
  } catch (const platform::ErrorReport& error) {
    EXPECT_NE(std::string(error.what()).find("\"sparse@@\" is read once more"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
