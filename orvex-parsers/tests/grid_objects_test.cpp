// Voxet and GSurf objects read through the GOCAD parser from files with
// their companion files.

#include <gtest/gtest.h>

#include <string>

#include "binary_fixtures.hpp"
#include "gocad_object_support.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "orvex_parsers/gocad/reader.hpp"

namespace {

namespace og = orvex_geometry;
using namespace orvex_parsers;
using gocad_test::member;
using gocad_test::report_of;
using gocad_test::ScratchFolder;
using K = og::GeometryKind;

// Default header texts, one per keyword: origin at zero, unit axes, a 0..1 extent and 10 cells
// along each axis, so a case sets only the fields it varies.
struct Axes {
  std::string o = "0 0 0", u = "1 0 0", v = "0 1 0", w = "0 0 1";
  std::string min = "0 0 0", max = "1 1 1", n = "10 10 10";
};

// Builds a Voxet text from the axis texts. `extra` lands just before a closing "PROPERTY 1 p" that
// has no data file, so every text has a property header but yields no column unless `extra` adds
// one. Passing an empty `zpositive` drops the ZPOSITIVE line altogether.
std::string voxet(const Axes& a, const std::string& extra = "",
                  const std::string& zpositive = "ZPOSITIVE Elevation\n") {
  return "GOCAD Voxet 1\nHEADER {\nname:vox\n}\n" + zpositive + "AXIS_O " + a.o +
         "\nAXIS_U " + a.u + "\nAXIS_V " + a.v + "\nAXIS_W " + a.w + "\nAXIS_MIN " + a.min +
         "\nAXIS_MAX " + a.max + "\nAXIS_N " + a.n + "\n" + extra + "PROPERTY 1 p\nEND\n";
}

// Writes the text as grid.ts in the folder and parses it by folder and name, so companion files
// written to the same folder are found beside it.
og::GeometryCollection parse(const ScratchFolder& folder, const std::string& text) {
  folder.write("grid.ts", text);
  return GocadParser{}.parse(folder.path(), "grid.ts");
}

TEST(VoxetObject, BoundsStepsAndStoredAxes) {
  struct Case {
    Axes axes;
    og::GridBound bounds;
    og::Vec3 u, v, w;
  };
  Axes flat;
  flat.u = "1 0 0";
  flat.v = "0 2 0";
  flat.max = "1 1.25 1";
  flat.n = "5 5 1";
  Axes offset;
  offset.min = "0.25 0 0";
  offset.n = "3 4 4";
  const Case cases[] = {
      {Axes{}, {{0, 0, 0}, {10, 10, 10}}, {0.1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}},
      {offset, {{1, 0, 0}, {4, 4, 4}}, {0.25, 0, 0}, {0, 0.25, 0}, {0, 0, 0.25}},
      // The flat axis becomes the normal of U and V times the smaller step.
      {flat, {{0, 0, 0}, {5, 5, 1}}, {0.2, 0, 0}, {0, 0.5, 0}, {0, 0, 0.2}},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    const auto collection = parse(folder, voxet(c.axes));
    ASSERT_EQ(collection.members.size(), 1u);
    const og::RegularGrid& grid = member<K::Voxet>(collection, 0);
    // The AXIS_N text tags a failing expectation with the case it came from.
    EXPECT_EQ(grid.bounds, c.bounds) << c.axes.n;
    EXPECT_EQ(grid.u, c.u) << c.axes.n;
    EXPECT_EQ(grid.v, c.v) << c.axes.n;
    EXPECT_EQ(grid.w, c.w) << c.axes.n;
    // The trailing property has no PROP_FILE, so no column is made for it.
    EXPECT_TRUE(grid.header.columns.empty());
  }
}

TEST(VoxetObject, DepthOriginAndRefusals) {
  ScratchFolder folder;
  Axes at;
  at.o = "10 20 30";
  // With no ZPOSITIVE line the depth sign applies: an origin z of 30 comes back as −30.
  EXPECT_EQ(parse(folder, voxet(at, "", "")).header.origin, (og::Point{10, 20, -30}));

  Axes line;
  line.n = "1 1 5";
  Axes parallel;
  parallel.v = "2 0 0";
  parallel.n = "5 5 1";
  // The cases are a grid with two axes of one node, V parallel to U, and a header with no PROPERTY
  // line at all. The last cuts the default text to its first 40 characters, which end on the bare
  // AXIS_O keyword; END then runs into it, so no AXIS_O entry with values is left.
  const std::pair<std::string, std::string> cases[] = {
      {voxet(line), "One dimensional grids are not yet supported."},
      {voxet(parallel), "Parallel vectors are not valid to describe a Grid."},
      {"GOCAD Voxet 1\nHEADER {\nname:v\n}\nAXIS_O 0 0 0\nAXIS_U 1 0 0\nAXIS_V 0 1 0\n"
       "AXIS_W 0 0 1\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 1\nAXIS_N 2 2 2\nEND\n",
       "No Property-Headers found"},
      {voxet(Axes{}, "", "").substr(0, 40) + "END\n", "No valid AXIS_O entry found"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(report_of([&] { parse(folder, text); }), message) << text;
  }
}

TEST(VoxetObject, PropertyAndRegionFlagFiles) {
  ScratchFolder folder;
  // Eight floats, one per cell of the 2 × 2 × 2 grid set below, and eight flag bytes, since
  // FLAGS_ARRAY_LENGTH 8 times FLAGS_ESIZE 1 is 8.
  folder.write("p@@", grid_test::f32s({1, 2, 3, 4, 5, 6, 7, 8}));
  folder.write("flags@@", "abcdefgh");
  Axes a;
  a.n = "2 2 2";
  const std::string extra =
      "FLAGS_ARRAY_LENGTH 8\nFLAGS_BIT_LENGTH 8\nFLAGS_ESIZE 1\nFLAGS_OFFSET 0\n"
      "FLAGS_FILE flags@@\nREGION r 3\n"
      "PROPERTY 1 density\nPROP_FILE 1 p@@\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\n";
  const auto collection = parse(folder, voxet(a, extra));
  const og::RegularGrid& grid = member<K::Voxet>(collection, 0);
  ASSERT_EQ(grid.header.columns.size(), 1u);
  const auto* values = grid.header.columns[0].as<og::Float32Column>();
  ASSERT_EQ(values->len(), 8u);
  // get(7) is the last of the eight stored values, 8.
  EXPECT_EQ(values->get(7), 8.0f);
  ASSERT_TRUE(grid.region_flags);
  EXPECT_EQ(grid.region_flags->flag_bytes.size(), 8u);

  // A companion name that leads out of the model's folder is refused, not read.
  const std::string outside = voxet(a, "PROPERTY 1 d\nPROP_FILE 1 ../x\nPROP_ESIZE 1 4\n"
                                       "PROP_ETYPE 1 IEEE\n");
  // Only the start of the report is fixed here; the message goes on past it.
  EXPECT_EQ(report_of([&] { parse(folder, outside); }).substr(0, 38),
            "Failed to open file: Failed to canonic");
}

// The argument is split at its '|': the part before it becomes the z of AXIS_W, and the part after
// goes in as property lines before END. Every caller passes exactly one '|'. AXIS_N 2 1 gives two
// nodes, matching the two floats of z@@.
std::string gsurf(const std::string& properties) {
  return "GOCAD GSurf 1\nHEADER {\nname:g\n}\nORIGIN 0 0 0\nAXIS_U 1 0 0\nAXIS_V 0 1 0\n"
         "AXIS_W 0 0 " + properties.substr(0, properties.find('|')) +
         "\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 1\nAXIS_N 2 1\n" +
         properties.substr(properties.find('|') + 1) + "END\n";
}

TEST(GSurfObject, ElevationsWithNoDataAndDepth) {
  ScratchFolder folder;
  // z@@ holds a height of 100 and −9999 as no-data. six@@ holds six zero bytes, fewer than the 8
  // that two floats need.
  folder.write("z@@", grid_test::f32s({100, -9999}));
  folder.write("six@@", std::string(6, '\0'));
  const std::string height = "PROPERTY 1 Z\nPROP_FILE 1 z@@\n";
  // With an AXIS_W z of 1 the stored 100 comes back as −100, and with −1 as 100. The −9999 node
  // comes back as 0.0, flagged as no data.
  for (const auto& [w, first] : {std::pair{"1", -100.0}, std::pair{"-1", 100.0}}) {
    const auto collection = parse(folder, gsurf(std::string(w) + "|" + height));
    const og::RegularGrid& grid = member<K::ElevationGrid>(collection, 0);
    ASSERT_TRUE(grid.elevation);
    EXPECT_EQ(grid.elevation->values, (std::vector<double>{first, 0.0})) << w;
    EXPECT_EQ(grid.elevation->no_data, (std::vector<bool>{false, true})) << w;
  }
  // The three cases are too few bytes for the two nodes, a property with a file but not named Z,
  // and a property with no PROP_FILE at all.
  const std::pair<std::string, std::string> cases[] = {
      {gsurf("1|PROPERTY 1 Z\nPROP_FILE 1 six@@\n"), "Failed to read elevation data"},
      {gsurf("1|PROPERTY 1 Height\nPROP_FILE 1 z@@\n"),
       "GSurf is broken: GSurf is missing height property."},
      {gsurf("1|PROPERTY 1 W\n"), "No elevation file found"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(report_of([&] { parse(folder, text); }), message) << text;
  }
}

}  // namespace
