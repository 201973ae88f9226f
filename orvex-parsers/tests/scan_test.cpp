// The GOCAD pre-scan: object ranges, class filtering and the records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "binary_fixtures.hpp"
#include "gocad_object_support.hpp"
#include "orvex_parsers/gocad/scan.hpp"
#include "orvex_parsers/parser_error.hpp"

namespace {

namespace og = orvex_geometry;
using namespace orvex_parsers;
using gocad_test::report_of;

std::vector<GocadObjectRange> ranges_of(std::string text) {
  MemorySource source(std::move(text));
  return find_gocad_objects(source);
}

using grid_test::TrickleSource;

TEST(GocadObjectRanges, OffsetsCountEveryByteAndLinesEveryLineFeed) {
  struct Case {
    std::string text;
    std::vector<GocadObjectRange> ranges;
  };
  const Case cases[] = {
      {"", {}},
      {"no objects\nhere\n", {}},
      // Lines before, CRLF endings, blank lines between objects.
      {"junk\n\nGOCAD TSurf 1\r\nEND\r\n  \nGOCAD VSet 1\nEND\n", {{6, 26, 3}, {29, 46, 6}}},
      // END followed by a letter or an underscore, or after a blank, closes nothing;
      // END with blanks and a comment does.
      {"GOCAD A\nEND_X\nENDING\n END\nEND \t# c\n", {{0, 35, 1}}},
      // A second GOCAD line inside an object does not move its start; GOCADX opens one.
      {"GOCAD A\nGOCAD B\nEND\nGOCADX\nEND", {{0, 20, 1}, {20, 31, 4}}},
      // A group's own lines up to BEGIN_MEMBERS make no object; its members
      // do. END_MEMBERS and the group's END stand outside any object.
      {"GOCAD HomogeneousGroup 1\nBEGIN_MEMBERS\nGOCAD A\nEND\nEND_MEMBERS\nEND\n", {{39, 51, 3}}},
      {"GOCAD \tHeterogeneousGroup 1\r\nHEADER {\nname:g\n}\nBEGIN_MEMBERS \r\n"
       "GOCAD HomogeneousGroup 1\nBEGIN_MEMBERS\nGOCAD A\nEND\nEND_MEMBERS\nEND\nEND_MEMBERS\nEND\n",
       {{102, 114, 8}}},
      // Without BEGIN_MEMBERS a group is one object; BEGIN_MEMBERS elsewhere ends nothing.
      {"GOCAD HomogeneousGroup 1\nEND\nGOCAD A\nBEGIN_MEMBERS\nEND\n", {{0, 29, 1}, {29, 55, 3}}},
      {"GOCAD HomogeneousGroupX 1\nBEGIN_MEMBERS\nEND\n", {{0, 44, 1}}},
      {"GOCAD \"HomogeneousGroup\" 1\nBEGIN_MEMBERS\nGOCAD A\nEND\nEND_MEMBERS\nEND\n", {{41, 53, 3}}},
      // Body lines with an 'N' that are no END line, and lines without one.
      {"GOCAD A\nVRTX 1 0 0 0\nVRTX 2 0 0 0\nVRTX 3 0 0 0\nPVRTX 4 NaN 0 0 N\nNEND\n"
       "TRGL 1 2 3\nTRGL 1 2 3\nTRGL 1 2 3\n\nEND\nVRTX\nGOCAD B\nEND",
       {{0, 108, 1}, {113, 125, 13}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ranges_of(c.text), c.ranges) << c.text;
    for (std::size_t step : {1, 2, 3, 5, 8, 13}) {
      TrickleSource source(c.text, step);
      EXPECT_EQ(find_gocad_objects(source), c.ranges) << "step " << step << ": " << c.text;
    }
  }

  EXPECT_EQ(report_of([] { ranges_of("GOCAD TSurf 1\nEND\nGOCAD TSurf 1\nTFACE\n"); }),
            "Gocad file ends with incomplete geometry.");
}

const std::string kMixed =
    "GOCAD VSet 1\nHEADER {\nname:points\n}\nVRTX 1 0 0 0\nEND\n"
    "GOCAD TSurf 1\n"
    "HEADER {\n"
    "name:surface\n"
    "*solid*color:0 0 1 1\n"
    "color:1 0 0 0.5\n"
    "visible:true\n"
    "*regions*A*solid*color:#FF8000\n"
    "}\n"
    "ZPOSITIVE Elevation\n"
    "REGION B 5\n"
    "REGION A 2\n"
    "PROPERTIES a b\n"
    "ESIZES 1 2\n"
    "NO_DATA_VALUES -99 -99\n"
    "PROP_STORAGE_TYPES Long Float\n"
    "TFACE\nPVRTX 1 0 0 0 1 2 3\nTRGL 1 1 1\nEND\n"
    "GOCAD PLine 1\nHEADER {\nname:line\n*solid*color:1 1 1\n}\nAXIS_UNIT m m ms\n"
    "ILINE\nEND\n"
    "GOCAD PLine 1\nHEADER {\nname:line2\n*line*color:#00ff00\n}\nEND\n"
    "GOCAD TSolid 1\nHEADER {\nname:solid\n*solid*color:0 1 0\n}\nTVOLUME\nEND\n";

TEST(GocadScan, KeepsTheAskedClassWithItsRecords) {
  gocad_test::ScratchFolder folder;
  const std::string name = folder.write("mixed.ts", kMixed);

  const auto surfaces = scan_gocad_file(folder.path(), name, FeatureClass::Surfaces);
  ASSERT_EQ(surfaces.size(), 1u);
  const GeometryInfo& s = surfaces[0];
  EXPECT_EQ(s.name, "surface");
  EXPECT_EQ(s.feature_class, FeatureClass::Surfaces);
  EXPECT_EQ(s.byte_start, kMixed.find("GOCAD TSurf"));
  EXPECT_EQ(s.byte_end, kMixed.find("GOCAD PLine"));
  EXPECT_EQ(s.temporal_z, std::optional<bool>(false));
  ASSERT_TRUE(s.color);
  EXPECT_EQ(*s.color, (og::Color{0.5f, 1.0f, 0.0f, 0.0f}));  // "color" wins
  // The pre-scan reads PROP_STORAGE_TYPES after the other three lines too.
  EXPECT_EQ(s.properties, (std::vector<PropertySummary>{
                              {"a", og::PropertyAlignment::Points, og::PropertyType::Int64},
                              {"b", og::PropertyAlignment::Points, og::PropertyType::Float64}}));
  ASSERT_EQ(s.header_properties.size(), 2u);
  std::vector<std::string> keys{std::string(s.header_properties[0].first),
                                std::string(s.header_properties[1].first)};
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"*regions*A*solid*color", "visible"}));
  EXPECT_TRUE(s.textures.empty());
  ASSERT_EQ(s.region_colors.size(), 1u);
  const RegionColors& regions = s.region_colors[0];
  EXPECT_EQ(regions.name, "m_regions_surface");
  ASSERT_EQ(regions.regions.size(), 2u);
  EXPECT_EQ(regions.regions[0].name, "A");
  EXPECT_EQ(regions.regions[0].color, (std::array<float, 3>{1.0f, 128.0f / 255.0f, 0.0f}));
  EXPECT_EQ(regions.regions[1].id, 5);

  const auto lines = scan_gocad_file(folder.path(), name, FeatureClass::Lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, "line");
  EXPECT_FALSE(lines[0].color);  // a line's colour key is "*line*color"
  EXPECT_EQ(lines[0].temporal_z, std::optional<bool>(true));
  EXPECT_EQ(lines[1].color, std::optional<og::Color>(og::Color{1, 0, 1, 0}));

  const auto solids = scan_gocad_file(folder.path(), name, FeatureClass::Solids);
  ASSERT_EQ(solids.size(), 1u);
  EXPECT_EQ(solids[0].feature_class, FeatureClass::Solids);
  EXPECT_EQ(solids[0].byte_end, kMixed.size());

  for (auto other : {FeatureClass::PointSets, FeatureClass::GridSurfaces, FeatureClass::SGrids,
                     static_cast<FeatureClass>(7), static_cast<FeatureClass>(200)}) {
    EXPECT_TRUE(scan_gocad_file(folder.path(), name, other).empty());
  }
}

TEST(GocadScan, ObjectsOfOtherKindsArePassedOverAndGroupMembersKept) {
  gocad_test::ScratchFolder folder;
  auto tsurf = [](const std::string& name) {
    return "GOCAD TSurf 1\nHEADER {\nname:" + name + "\n}\nTFACE\nEND\n";
  };
  const std::string pline = "GOCAD PLine 1\nHEADER {\nname:line\n}\nILINE\nEND\n";
  const std::string model3d = "GOCAD Model3d 1\nHEADER {\nname:model\n}\nTSURF a\nEND\n";
  auto group = [](const std::string& members) {
    return "GOCAD HomogeneousGroup 1\nHEADER {\nname:group\n}\nBEGIN_MEMBERS\n" + members +
           "END_MEMBERS\nEND\n";
  };
  struct Case {
    std::string text;
    FeatureClass asked;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {model3d + tsurf("a") + tsurf("b"), FeatureClass::Surfaces, {"a", "b"}},
      {tsurf("a") + model3d, FeatureClass::Surfaces, {"a"}},
      {group(tsurf("a") + tsurf("b")), FeatureClass::Surfaces, {"a", "b"}},
      {group(pline), FeatureClass::Surfaces, {}},
      {group(pline), FeatureClass::Lines, {"line"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = folder.write("other" + std::to_string(n++) + ".gp", c.text);
    std::vector<std::string> names;
    for (const auto& record : scan_gocad_file(folder.path(), name, c.asked)) {
      names.push_back(record.name.str());
      EXPECT_EQ(c.text.substr(record.byte_start, 5), "GOCAD");
      EXPECT_EQ(c.text.substr(record.byte_end - 4, 4), "END\n");
    }
    EXPECT_EQ(names, c.names) << c.text;
  }
}

// The pre-scan reads an object's first bytes first and its header again
// from the start when the header does not end within them: headers ending
// on either side of that limit give the same record, and a broken line the
// same report.
TEST(GocadScan, LongHeadersGiveTheSameRecordsAndReports) {
  gocad_test::ScratchFolder folder;
  const std::string head = "GOCAD TSurf 1\nHEADER {\nname:long\n}\nPROPERTIES a\nESIZES 1\n";  // lines 1-6
  const std::string tail = "NO_DATA_VALUES -9\nTFACE\nVRTX 1 0 0 0\nEND\n";
  int n = 0;
  for (std::size_t target = 65536 - 96; target <= 65536 + 96; target += 8) {
    // Comment lines until the header's last line ends near `target`.
    std::string filler;
    std::uint64_t lines = 6;
    while (head.size() + filler.size() + 18 < target) {
      filler += "# note " + std::string(target - head.size() - filler.size() > 80 ? 40 : 1, 'x') + "\n";
      ++lines;
    }
    const std::string good = head + filler + tail;
    const auto records = scan_gocad_file(folder.path(), folder.write("long" + std::to_string(n++) + ".ts", good),
                                         FeatureClass::Surfaces);
    ASSERT_EQ(records.size(), 1u) << target;
    EXPECT_EQ(records[0].name, "long");
    EXPECT_EQ(records[0].properties,
              (std::vector<PropertySummary>{{"a", og::PropertyAlignment::Points, og::PropertyType::Float64}}));
    EXPECT_EQ(records[0].byte_end, good.size());

    const std::string broken = head + filler + "REGION A\n" + tail;
    const platform::ErrorReport report = gocad_test::report_from([&] {
      scan_gocad_file(folder.path(), folder.write("long" + std::to_string(n++) + ".ts", broken),
                      FeatureClass::Surfaces);
    });
    EXPECT_EQ(report.message(), "Invalid Region entry") << target;
    EXPECT_EQ(report.causes(), std::vector<std::string>{line_cause(lines + 1)}) << target;
  }
}

TEST(GocadScan, BrokenObjectsFailTheWholeScan) {
  gocad_test::ScratchFolder folder;
  const std::string tsurf = "GOCAD TSurf 1\nHEADER {\nname:ok\n}\nEND\n";
  // A failure on a line names it (0: the failure is on no one line).
  struct Case {
    std::string text;
    const char* message;
    std::uint64_t line;
  };
  const Case cases[] = {
      {tsurf + "GOCAD Model3d\nEND\n", "invalid syntax: 'Parser with message FailedConversion' ",
       6},
      {tsurf + "GOCAD TSurf 1\nHEADER {\nname:x\n}\nZPOSITIVE a\rb\nEND\n",
       "invalid syntax: 'Parser with message Mismatch' ", 10},
      {"GOCAD TSurf 1\nHEADER {\nvisible:true\n}\nEND\n", "no name in header found", 2},
      {"GOCAD SGrid 1\nHEADER {\nname:g\n}\nEND\n",
       "SGrid header file should contain PROP_ALIGNMENT but it was not found.", 0},
      {"GOCAD TSurf 1\nHEADER {\nname:x\n}\nREGION A\nEND\n", "Invalid Region entry", 5},
      {"GOCAD TSurf 1\nHEADER {\nname:x\n}\nPROPERTIES a\nEND\n",
       "PROPERTIES, ESIZES and NO_DATA_VALUES must have same data-count!", 0},
      {tsurf + "GOCAD TSurf 1\nHEADER {\nname:cut\n}\n", "Gocad file ends with incomplete geometry.",
       0},
      // Header lines are checked in file order: the first broken line reports.
      {"GOCAD TSurf 1\nHEADER {\nname:x\n}\nESIZES x\nREGION A\nEND\n",
       "value after ESIZE is no unsigned integer", 5},
      {"GOCAD TSurf 1\nHEADER {\nname:x\n}\nREGION A\nESIZES x\nEND\n", "Invalid Region entry", 5},
      // A line that breaks the grammar reports before any step's failure.
      {"GOCAD TSurf 1\nHEADER {\nname:x\n}\nREGION A\nZPOSITIVE a\rb\nEND\n",
       "invalid syntax: 'Parser with message Mismatch' ", 6},
      {tsurf + "GOCAD TSurf 1\r\nNO_DATA_VALUES a\r\nHEADER {\r\nvisible:true\r\n}\r\nEND\r\n",
       "Failed to parse nodata value", 7},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = folder.write("broken" + std::to_string(n++) + ".ts", c.text);
    const auto asked = c.text.find("SGrid") != std::string::npos ? FeatureClass::SGrids
                                                                 : FeatureClass::Surfaces;
    const platform::ErrorReport report =
        gocad_test::report_from([&] { scan_gocad_file(folder.path(), name, asked); });
    EXPECT_EQ(report.message(), c.message) << c.text;
    const std::vector<std::string> causes =
        c.line ? std::vector<std::string>{line_cause(c.line)} : std::vector<std::string>{};
    EXPECT_EQ(report.causes(), causes) << c.text;
  }
  EXPECT_NE(report_of([&] {
              scan_gocad_file(folder.path(),
                              folder.write("colour.ts", "GOCAD TSurf 1\nHEADER {\nname:c\n"
                                                        "*solid*color:sky\n}\nEND\n"),
                              FeatureClass::Surfaces);
            }),
            "<no report>");

  // Without a HEADER block: a record without name or colour.
  const auto unnamed = scan_gocad_file(
      folder.path(), folder.write("unnamed.ts", "GOCAD TSurf 1\nTFACE\nEND"), FeatureClass::Surfaces);
  ASSERT_EQ(unnamed.size(), 1u);
  EXPECT_EQ(unnamed[0].name, "");
  EXPECT_FALSE(unnamed[0].color);
  EXPECT_TRUE(unnamed[0].region_colors.empty());
  EXPECT_EQ(unnamed[0].byte_end, 24u);  // one past the end of the file

  // An empty HEADER block: the record takes the file's stem as its name.
  const auto empty_block = scan_gocad_file(
      folder.path(), folder.write("no name.ts", "GOCAD TSurf 1\nHEADER {\n\n}\nREGION A 1\nTFACE\nEND\n"),
      FeatureClass::Surfaces);
  ASSERT_EQ(empty_block.size(), 1u);
  EXPECT_EQ(empty_block[0].name, "no name");
  EXPECT_TRUE(empty_block[0].region_colors.empty());

  // Outside the root folder.
  EXPECT_NE(report_of([&] { scan_gocad_file(folder.path(), "../elsewhere.ts", FeatureClass::Surfaces); }),
            "<no report>");
}

}  // namespace
