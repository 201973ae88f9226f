/*
 * Tests the USD writer by writing geometries into temporary folders and checking the .usda output,
 * either against golden files or one line at a time. write_usd runs write_file with default
 * options and returns the text of the named file, and line_with picks out one line by a key inside
 * it. The geometry builders, file_names and expect_golden come from writer_fixtures.hpp. The tests
 * cover axis mapping and number formatting, empty input, curve layout, file naming and asset
 * paths, merging of multi-part and packed geometries, refusals with their exact messages, and a
 * failing disk write. Every refusal case also checks that no file was left in the output folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "orvex_geometry/packed_parts.hpp"
#include "orvex_writers/usd_writer.hpp"
#include "platform/error_report.hpp"
#include "writer_fixtures.hpp"

namespace {

using namespace orvex_writers_test;
using orvex_writers::FileWriter;
using orvex_writers::usd::UsdOptions;
using orvex_writers::usd::write_file;
namespace og = orvex_geometry;
using og::Geometry;
using og::GeometryKind;

// The returned FileWriter must report no open files, so write_file has to close everything itself
// before it returns.
std::string write_usd(Geometry geometry, const TempFolder& folder, const std::string& file) {
  FileWriter files = write_file(std::move(geometry), FileWriter(folder.path()), UsdOptions{});
  EXPECT_EQ(files.open_files(), 0u);  // closed through finish()
  return folder.read(file);
}

// The line of `text` that contains `key`, without indentation.
std::string line_with(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return "<missing " + key + ">";
  // When the key is on the first line, rfind gives npos and npos + 1 wraps to 0, the start of the
  // text. For "a\nbc" with key "bc": at = 2, the newline is at 1, so begin = 2.
  const auto begin = text.rfind('\n', at) + 1;
  const auto end = text.find('\n', at);
  // With no newline after the key, npos is passed as the length and substr takes the rest of the
  // text.
  std::string line = text.substr(begin, end == std::string::npos ? end : end - begin);
  // Only leading spaces are dropped. Tabs would stay.
  return line.substr(line.find_first_not_of(' '));
}

TEST(UsdWriter, GoldenScenes) {
  struct Case {
    Geometry (*make)();
    const char* file;
  };
  const Case cases[] = {
      {quad, "Quad.usda"},
      {polyline, "Fault_F1.usda"},
      {tetrahedron, "Solid.usda"},
      {small_sgrid, "Horizons.usda"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    // Each case writes into its own subfolder "0", and that folder must then hold exactly the one
    // file named after the geometry.
    FileWriter files = write_file(c.make(), FileWriter(folder.path() / "0"), UsdOptions{});
    EXPECT_EQ(file_names(folder.path() / "0"), std::vector<std::string>{c.file});
    expect_golden(folder.path() / "0" / c.file, c.file);
  }
}

TEST(UsdWriter, MeshNumbersAxesAndColour) {
  TempFolder folder;
  auto top = make_tin("Top", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5}}, {{{0, 1, 2}}});
  std::string text = write_usd(Geometry::make<GeometryKind::Tin>(top), folder, "Top.usda");
  EXPECT_EQ(line_with(text, "asset identifier"), "asset identifier = @Top.usda@");
  EXPECT_EQ(line_with(text, "string name"), "string name = \"Top.usda\"");
  // A point (x, y, z) is written as (x, z, -y). The input spans x 0..1, y 0..1 and z 0..0.5, so
  // the corners become (0, 0, -1) and (1, 0.5, -0), and (0, 1, 0.5) becomes (0, 0.5, -1).
  EXPECT_EQ(line_with(text, "extent"), "float3[] extent = [(0, 0, -1), (1, 0.5, -0)]");
  EXPECT_EQ(line_with(text, "faceVertexCounts"), "int[] faceVertexCounts = [3]");
  EXPECT_EQ(line_with(text, "faceVertexIndices"), "int[] faceVertexIndices = [0, 1, 2]");
  EXPECT_EQ(line_with(text, "points"), "point3f[] points = [(0, 0, -0), (1, 0, -0), (0, 0.5, -1)]");
  // With no colour property, a grey of 0.8 is written.
  EXPECT_EQ(line_with(text, "diffuseColor"), "color3f inputs:diffuseColor = (0.8, 0.8, 0.8)");

  // A colour from the properties; y = -0 is written as 0; NaN as "nan".
  constexpr double kInf = std::numeric_limits<double>::infinity();
  auto odd = make_tin("Odd", {{-0.0, -0.0, 2}, {std::numeric_limits<double>::quiet_NaN(), 1, kInf}},
                      {});
  odd.header.properties.push_back({og::PropertyKey::Color{}, og::Color{0.1f, 1.0f, 0.5f, 0.25f}});
  text = write_usd(Geometry::make<GeometryKind::Tin>(odd), folder, "Odd.usda");
  // -(-0) gives 0 in the last slot, NaN prints as "nan" and infinity as "inf".
  EXPECT_EQ(line_with(text, "points"), "point3f[] points = [(-0, 2, 0), (nan, inf, -1)]");
  // Of the four colour components (0.1, 1, 0.5, 0.25), the output is expected to hold the last
  // three.
  EXPECT_EQ(line_with(text, "diffuseColor"), "color3f inputs:diffuseColor = (1, 0.5, 0.25)");
  // Two vertices and no triangles still write both points, but the list of face counts is empty.
  EXPECT_EQ(line_with(text, "faceVertexCounts"), "int[] faceVertexCounts = []");
}

TEST(UsdWriter, EmptyGeometriesStillMakeAFile) {
  TempFolder folder;
  std::string text = write_usd(Geometry::make<GeometryKind::Tin>(make_tin("Empty", {}, {})), folder,
                               "Empty.usda");
  // With no points, both extent corners are zeros, and the negated y shows as -0.
  EXPECT_EQ(line_with(text, "extent"), "float3[] extent = [(0, 0, -0), (0, 0, -0)]");
  EXPECT_EQ(line_with(text, "faceVertexIndices"), "int[] faceVertexIndices = []");
  EXPECT_EQ(line_with(text, "points"), "point3f[] points = []");

  text = write_usd(Geometry::make<GeometryKind::MultiLine>(make_lines("Dot", {{2, 3, 4}}, {})),
                   folder, "Dot.usda");
  EXPECT_EQ(line_with(text, "curveVertexCounts"), "int[] curveVertexCounts = []");
  EXPECT_EQ(line_with(text, "points"), "point3f[] points = []");
  // A single vertex with no segments writes no points, yet the extent comes from that vertex: (2,
  // 3, 4) maps to (2, 4, -3).
  EXPECT_EQ(line_with(text, "extent"), "float3[] extent = [(2, 4, -3), (2, 4, -3)]");
}

TEST(UsdWriter, OneCurvePerSegment) {
  TempFolder folder;
  const std::vector<og::Point> vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  std::string text = write_usd(
      Geometry::make<GeometryKind::MultiLine>(make_lines("Chain", vertices, {{0, 1}, {1, 2}})),
      folder, "Chain.usda");
  // Each segment becomes its own two-point curve, so vertex 1, shared by both segments, is written
  // twice. (1, 1, 0) maps to (1, 0, -1).
  EXPECT_EQ(line_with(text, "curveVertexCounts"), "int[] curveVertexCounts = [2, 2]");
  EXPECT_EQ(line_with(text, "points"),
            "point3f[] points = [(0, 0, -0), (1, 0, -0), (1, 0, -0), (1, 0, -1)]");
  EXPECT_EQ(line_with(text, "extent"), "float3[] extent = [(0, 0, -1), (1, 0, -0)]");
  // A vertex no segment uses adds no curve, but still counts for the extent.
  text = write_usd(
      Geometry::make<GeometryKind::MultiLine>(make_lines("Part", vertices, {{0, 1}})), folder,
      "Part.usda");
  // Only segment 0–1 is written, but the unused vertex (1, 1, 0) still sets the extent minimum of
  // -1.
  EXPECT_EQ(line_with(text, "curveVertexCounts"), "int[] curveVertexCounts = [2]");
  EXPECT_EQ(line_with(text, "points"), "point3f[] points = [(0, 0, -0), (1, 0, -0)]");
  EXPECT_EQ(line_with(text, "extent"), "float3[] extent = [(0, 0, -1), (1, 0, -0)]");
}

// A lines scene writes both end points of every segment. Segments that
// name the same vertices again and again may do so while their points are
// of ordinary length, or while each vertex is written about twice (a chain);
// points of hundreds of digits repeated by many segments are refused before
// the file is made.
TEST(UsdWriter, SegmentsRepeatingLongPointsAreRefusedBeforeTheFile) {
  // Values near the largest double print with hundreds of digits, which makes every repeated point
  // costly.
  constexpr double kHuge = 1.7e308;
  const std::vector<og::Point> huge = {{kHuge, kHuge, kHuge}, {-kHuge, -kHuge, -kHuge}};
  const std::vector<og::Point> ordinary = {{538497.1796875, 3763825.4375, -10358.5361328125},
                                           {-4.5, 0.125, 7}};
  std::vector<og::Point> huge_chain;
  std::vector<og::Segment> chain;
  for (std::uint64_t v = 0; v < 20000; ++v) {
    // Each chain vertex differs, and segment (v-1, v) links neighbours, so each vertex is written
    // about twice across the 19999 segments.
    huge_chain.push_back({kHuge / static_cast<double>(v + 1), -kHuge, 1e-300});
    if (v != 0) chain.push_back({v - 1, v});
  }
  struct Case {
    const char* what;
    const std::vector<og::Point>& vertices;
    std::vector<og::Segment> segments;
    bool refused;
  };
  const Case cases[] = {
      {"ordinary points, shared by many segments", ordinary,
       std::vector<og::Segment>(100000, og::Segment{0, 1}), false},
      {"huge points, few segments", huge, std::vector<og::Segment>(2000, og::Segment{0, 1}),
       false},
      {"huge points, a chain", huge_chain, chain, false},
      {"huge points, shared by many segments", huge,
       std::vector<og::Segment>(100000, og::Segment{1, 0}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    Geometry lines =
        Geometry::make<GeometryKind::MultiLine>(make_lines("Lines", c.vertices, c.segments));
    if (!c.refused) {
      const std::string text = write_usd(std::move(lines), folder, "Lines.usda");
      const std::string points = line_with(text, "point3f[] points");
      // Each written point is one parenthesised triple, so the count of '(' on the points line
      // must be two per segment.
      EXPECT_EQ(static_cast<std::size_t>(std::count(points.begin(), points.end(), '(')),
                2 * c.segments.size());
      continue;
    }
    try {
      write_file(std::move(lines), FileWriter(folder.path() / "out"), UsdOptions{});
      ADD_FAILURE() << "no report";
    } catch (const platform::ErrorReport& report) {
      // rfind at position 0 checks only that the message starts with this text. The figures after
      // it are not compared.
      EXPECT_EQ(report.message().rfind("The lines of \"Lines\" would write up to ", 0), 0u)
          << report.message();
    }
    // The refusal must come before the output file is created.
    EXPECT_TRUE(file_names(folder.path() / "out").empty());
  }
}

TEST(UsdWriter, FileNamesAndAssetPaths) {
  TempFolder folder;
  // A file already in the folder is kept. The writer picks Quad_1.usda, and the asset identifier
  // and name both use the new file name.
  folder.write("Quad.usda", "from an earlier run");
  std::string text = write_usd(quad(), folder, "Quad_1.usda");
  EXPECT_EQ(folder.read("Quad.usda"), "from an earlier run");
  EXPECT_EQ(line_with(text, "asset identifier"), "asset identifier = @Quad_1.usda@");
  EXPECT_EQ(line_with(text, "string name"), "string name = \"Quad_1.usda\"");

  struct Case {
    const char* name;
    const char* file;
    const char* asset;
  };
  const Case cases[] = {
      {"Top Surface", "Top_Surface.usda", "@Top_Surface.usda@"},
      {"a@b", "a@b.usda", "@@@a@b.usda@@@"},
      {"x@@@y", "x@@@y.usda", "@@@x\\@@@y.usda@@@"},
  };
  for (const Case& c : cases) {
    // Empty TINs are enough here, because only naming is checked.
    text = write_usd(Geometry::make<GeometryKind::Tin>(make_tin(c.name, {}, {})), folder, c.file);
    EXPECT_EQ(line_with(text, "asset identifier"), std::string("asset identifier = ") + c.asset);
    EXPECT_EQ(line_with(text, "string name"), std::string("string name = \"") + c.file + "\"");
  }
}

TEST(UsdWriter, MultiPartGeometriesAreMerged) {
  TempFolder folder;
  og::GeometryCollection parts;
  parts.header.name = "Parts";
  parts.members.push_back(quad());
  parts.members.push_back(Geometry::make<GeometryKind::Tin>(
      make_tin("Second", {{5, 5, 5}, {6, 5, 5}, {6, 6, 5}}, {{{0, 1, 2}}})));
  const std::string text =
      write_usd(Geometry::make<GeometryKind::Subdivided>(std::move(parts)), folder, "Quad.usda");
  // The quad becomes triangles 0,1,2 and 0,2,3. The second member's indices are shifted by the
  // quad's four vertices, so 0,1,2 becomes 4,5,6.
  EXPECT_EQ(line_with(text, "faceVertexIndices"),
            "int[] faceVertexIndices = [0, 1, 2, 0, 2, 3, 4, 5, 6]");
}

// An object's parts packed in one member merge into the mesh their parts
// as members of their own merge into.
TEST(UsdWriter, PackedPartsMergeAsTheirParts) {
  TempFolder folder;
  auto tin = make_tin("Packed", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {6, 6, 5}},
                      {{{0, 1, 2}}, {{3, 4, 5}}, {{5, 4, 3}}});
  tin.header.properties.push_back(
      {og::PropertyKey::Color{}, og::PropertyValue(og::Color{0.5, 0.25, 1, 1})});
  og::GeometryCollection packed;
  packed.header.name = "Packed";
  packed.members.push_back(Geometry::make<GeometryKind::Tin>(tin));
  packed.packed = {{0, {{3, 1}, {3, 1}}, {}, {}}};
  // unpack_parts expands the packed description into separate members, three as asserted below,
  // and the packed and unpacked forms must produce identical text.
  og::GeometryCollection parts = packed;
  og::unpack_parts(parts);
  ASSERT_EQ(parts.members.size(), 3u);
  const std::string text =
      write_usd(Geometry::make<GeometryKind::Subdivided>(packed), folder, "Packed.usda");
  // A second folder lets the same file name be written again without gaining an _1 suffix, so the
  // two texts can be compared whole.
  TempFolder other;
  EXPECT_EQ(text,
            write_usd(Geometry::make<GeometryKind::Subdivided>(parts), other, "Packed.usda"));
  EXPECT_EQ(line_with(text, "faceVertexIndices"),
            "int[] faceVertexIndices = [0, 1, 2, 3, 4, 5, 5, 4, 3]");
}

TEST(UsdWriter, Refusals) {
  og::RegularGrid grid;
  grid.header.name = "Grid";
  og::PointSetGeometry points;
  points.header.name = "Points";
  auto segy = make_lines("Seismic", {{0, 0, 0}, {1, 0, 0}}, {{0, 1}});
  auto bad_tin = make_tin("Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                          {{{0, 1, 2}}, {{0, 7, 3}}});
  auto bad_lines = make_lines("Fault", {{0, 0, 0}, {1, 0, 0}}, {{0, 1}, {2, 1}});
  // Lists long enough to be searched on the pool: the first bad element in
  // order is the one reported.
  std::vector<og::Triangle> many(100000, og::Triangle{{0, 1, 2}});
  // Two bad triangles. 70000 comes first in order, so it must be the one reported even though
  // 90000 is also bad.
  many[70000] = {{0, 9, 1}};
  many[90000] = {{5, 0, 0}};
  auto many_triangles = make_tin("Many", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, many);
  std::vector<og::Segment> long_list(100000, og::Segment{0, 1});
  // Likewise, segment 80000 must be reported ahead of 99999.
  long_list[80000] = {0, 4};
  long_list[99999] = {3, 0};
  auto many_segments = make_lines("Long", {{0, 0, 0}, {1, 0, 0}}, long_list);
  struct Case {
    Geometry geometry;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({Geometry::make<GeometryKind::PointSet>(points), "Pointset does not support USD-Writer"});
  // Both voxet kinds are refused with the same message.
  cases.push_back({Geometry::make<GeometryKind::Voxet>(grid), "Ordinary Voxet does not support USD-Writer"});
  cases.push_back({Geometry::make<GeometryKind::AltVoxet>(grid), "Ordinary Voxet does not support USD-Writer"});
  cases.push_back({Geometry::make<GeometryKind::Segy>(segy), "Segy2D does not support USD-Writer"});
  cases.push_back({Geometry::make<GeometryKind::Tin>(bad_tin),
                   "Triangle 1 of Quad refers to vertex 7, but the geometry has 4 vertices"});
  cases.push_back({Geometry::make<GeometryKind::MultiLine>(bad_lines),
                   "Segment 1 of Fault refers to vertex 2, but the geometry has 2 vertices"});
  cases.push_back({Geometry::make<GeometryKind::Tin>(many_triangles),
                   "Triangle 70000 of Many refers to vertex 9, but the geometry has 3 vertices"});
  cases.push_back({Geometry::make<GeometryKind::MultiLine>(many_segments),
                   "Segment 80000 of Long refers to vertex 4, but the geometry has 2 vertices"});
  cases.push_back({Geometry::make<GeometryKind::Subdivided>(og::GeometryCollection{}),
                   "The collection is empty."});
  for (Case& c : cases) {
    TempFolder folder;
    try {
      write_file(std::move(c.geometry), FileWriter(folder.path() / "out"), UsdOptions{});
      ADD_FAILURE() << "no report for " << c.message;
    } catch (const platform::ErrorReport& report) {
      EXPECT_EQ(report.message(), c.message);
      // Each refusal is a single report with no chained causes.
      EXPECT_TRUE(report.causes().empty());
    }
    EXPECT_TRUE(file_names(folder.path() / "out").empty()) << c.message;
  }
}

}  // namespace

#if defined(__unix__)
namespace {

TEST(UsdWriter, AFailedWriteFailsTheCall) {
  // Large enough to need several buffer write-outs, or only the final one.
  for (std::size_t vertices : {std::size_t{5000}, std::size_t{3}}) {
    TempFolder folder;
    std::vector<og::Point> points(vertices, og::Point{0.125, 0.25, 0.5});
    auto tin = make_tin("Big", points, {});
    // The limit covers this loop pass, so both the many-vertex and the three-vertex writes exceed
    // 100 bytes under it.
    FileSizeLimit limit(100);
    try {
      write_file(Geometry::make<GeometryKind::Tin>(tin), FileWriter(folder.path()), UsdOptions{});
      ADD_FAILURE() << "no report";
    } catch (const platform::ErrorReport& report) {
      // The size failure must arrive as the system message for EFBIG, raised from the writer's own
      // source file, rather than being lost when the file is closed.
      EXPECT_EQ(report.message(), platform::os_error_message(EFBIG));
      EXPECT_TRUE(report.location().file.ends_with("orvex-writers/src/usd_writer.cpp"))
          << report.location().file;
    }
  }
}

}  // namespace
#endif
