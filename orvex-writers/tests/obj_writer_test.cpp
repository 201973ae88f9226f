/*
 * Runs write_obj end to end. Each test builds a geometry, writes it through a FileWriter into a
 * temporary folder, and compares the resulting .obj and .mtl text with exact strings or golden
 * files. The helper write returns both files as read back and checks that the FileWriter handed
 * back by write_obj has no file left open. body_of drops the three header lines, so most cases
 * compare only the vertex, texture, normal, face and line records. The tests cover options, axis
 * order and number format, line runs, textures and normals, collections written as groups, packed
 * parts written as their unpacked members, refusals, failed writes, and grids written as their
 * meshes by both the obj and usd writers.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "orvex_algorithms/sgrid_to_mesh.hpp"
#include "orvex_geometry/elevation_grid_to_tin.hpp"
#include "orvex_geometry/packed_parts.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "orvex_writers/writers.hpp"
#include "platform/error_report.hpp"
#include "writer_fixtures.hpp"

namespace {

using namespace orvex_writers_test;
using orvex_writers::FileWriter;
using orvex_writers::ObjOptions;
using orvex_writers::write_obj;
namespace og = orvex_geometry;
using og::Geometry;
using og::GeometryKind;

// Text of the two files one write produces, read back after the writer has finished.
struct ObjFiles {
  std::string obj;
  std::string mtl;
};

// name must match the name write_obj picks for its files, which is the geometry's name for a
// single geometry. That is why it defaults to "T", the name most fixtures use.
ObjFiles write(Geometry geometry, const ObjOptions& options = {}, const std::string& name = "T") {
  TempFolder folder;
  FileWriter files = write_obj(std::move(geometry), FileWriter(folder.path()), options);
  EXPECT_EQ(files.open_files(), 0u);  // closed through finish()
  return {folder.read(name + ".obj"), folder.read(name + ".mtl")};
}

// The .obj text after its "mtllib", "usemtl" and "o" lines.
std::string body_of(const std::string& obj) {
  std::size_t at = 0;
  // Moves past three newlines, one each for the mtllib, usemtl and "o" lines. With header_written
  // the output has only two header lines, so those cases compare the whole file instead.
  for (int line = 0; line < 3; ++line) at = obj.find('\n', at) + 1;
  return obj.substr(at);
}

// One triangle over the three default vertices, a right triangle in the z = 0 plane.
Geometry triangle_tin(std::vector<og::Point> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) {
  return Geometry::make<GeometryKind::Tin>(make_tin("T", std::move(vertices), {{{0, 1, 2}}}));
}

// The material written when no material_text is given, named mtl1 with grey ambient and diffuse
// colours.
constexpr const char* kDefaultMtl = "newmtl mtl1\nKa 0.8 0.8 0.8\nKd 0.8 0.8 0.8\nKs 0.0 0.0 0.0\nd 1\n";

TEST(ObjWriter, GoldenFiles) {
  struct Case {
    Geometry (*make)();
    const char* base;
  };
  // Each case writes exactly one .obj and one .mtl named after base, and both must match the
  // stored golden files byte for byte.
  const Case cases[] = {{quad, "Quad"}, {polyline, "Fault_F1"}, {small_sgrid, "Horizons"}};
  for (const Case& c : cases) {
    TempFolder folder;
    write_obj(c.make(), FileWriter(folder.path()), ObjOptions{});
    const std::string base = c.base;
    EXPECT_EQ(file_names(folder.path()), (std::vector<std::string>{base + ".mtl", base + ".obj"}));
    expect_golden(folder.path() / (base + ".obj"), base + ".obj");
    expect_golden(folder.path() / (base + ".mtl"), base + ".mtl");
  }
}

// An existing Quad.mtl is kept untouched and forces the material file to Quad_1.mtl, while the obj
// keeps Quad.obj, because the FileWriter picks names per key and extension. The obj's mtllib line
// must then name the numbered file.
TEST(ObjWriter, MtlNumberedApartFromItsObj) {
  TempFolder folder;
  folder.write("Quad.mtl", "kept");
  write_obj(quad(), FileWriter(folder.path()), ObjOptions{});
  EXPECT_EQ(file_names(folder.path()),
            (std::vector<std::string>{"Quad.mtl", "Quad.obj", "Quad_1.mtl"}));
  EXPECT_EQ(folder.read("Quad.mtl"), "kept");
  EXPECT_EQ(folder.read("Quad.obj").substr(0, 19), "mtllib Quad_1.mtl\nu");
  EXPECT_EQ(folder.read("Quad_1.mtl"), kDefaultMtl);
}

// material_text replaces the colour lines after the material name.
TEST(ObjWriter, OptionsShapeHeaderMaterialAndIndices) {
  ObjOptions options;
  options.material_text = "X";
  EXPECT_EQ(write(triangle_tin(), options).mtl, "newmtl mtl1 X\n");

  options = {};
  // material_count 41 makes the new material the 42nd, so both the mtl file and usemtl name mtl42.
  options.material_count = 41;
  ObjFiles files = write(triangle_tin(), options);
  EXPECT_EQ(files.mtl.substr(0, 12), "newmtl mtl42");
  EXPECT_NE(files.obj.find("\nusemtl mtl42\no T\n"), std::string::npos);

  options = {};
  // header_written drops the mtllib line and writes face indices counting back from the last
  // vertex: f -3 -2 -1. The vertex (0, 1, 0) comes out as "0 0 1" because y and z change places by
  // default.
  options.header_written = true;
  files = write(triangle_tin(), options);
  EXPECT_EQ(files.obj, "usemtl mtl1\no T\nv 0 0 0 1.0\nv 1 0 0 1.0\nv 0 0 1 1.0\nf -3 -2 -1\n");
  EXPECT_EQ(files.mtl, kDefaultMtl);
}

TEST(ObjWriter, AxisOrderAndNumbers) {
  struct Case {
    bool keep_z_up;
    bool flip_y;
    const char* line;
  };
  // Each row traces the point (1.5, -2, 3). Without keep_z_up, z is written second and y third,
  // and y keeps its sign only when flip_y is set. With keep_z_up, the order stays x, y, z and
  // flip_y negates y.
  const Case cases[] = {
      {false, true, "v 1.5 3 -2 1.0\n"},
      {true, false, "v 1.5 -2 3 1.0\n"},
      {false, false, "v 1.5 3 2 1.0\n"},
      {true, true, "v 1.5 2 3 1.0\n"},
  };
  for (const Case& c : cases) {
    ObjOptions options;
    options.keep_z_up = c.keep_z_up;
    options.flip_y = c.flip_y;
    og::PointSetGeometry points;
    points.header.name = "T";
    points.points = {{1.5, -2, 3}};
    EXPECT_EQ(body_of(write(Geometry::make<GeometryKind::PointSet>(points), options).obj), c.line);
  }
  og::PointSetGeometry points;
  points.header.name = "T";
  // With default options (y-up, y kept), 1e21 is written out in full digits and NaN as "NaN". An x
  // of -0.0 prints as "-0", but the -0.0 in y comes out as "0".
  points.points = {{1e21, 0.1, 2.0}, {-0.0, -0.0, std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_EQ(body_of(write(Geometry::make<GeometryKind::PointSet>(points)).obj),
            "v 1000000000000000000000 2 0.1 1.0\nv -0 NaN 0 1.0\n");
}

TEST(ObjWriter, LineRuns) {
  struct Case {
    std::vector<og::Segment> segments;
    const char* lines;
  };
  // Segments chain into one "l" line while each starts where the last ended, and indices are
  // 1-based. {0,1},{1,2} give "l 1 2 3", and {5,6} starts a new line, "l 6 7". {0,1},{2,3} do not
  // chain. The zero-length {3,3} is still written as "l 4 4".
  const Case cases[] = {
      {{{0, 1}, {1, 2}, {5, 6}}, "l 1 2 3\nl 6 7\n"},
      {{{0, 1}, {2, 3}}, "l 1 2\nl 3 4\n"},
      {{{3, 3}}, "l 4 4\n"},
      {{}, ""},
  };
  const std::vector<og::Point> vertices(7, og::Point{0, 0, 0});
  std::string vertex_lines;
  // All seven vertices are written whatever the segments use.
  for (int i = 0; i < 7; ++i) vertex_lines += "v 0 0 0 1.0\n";
  for (const Case& c : cases) {
    const std::string obj =
        write(Geometry::make<GeometryKind::MultiLine>(make_lines("T", vertices, c.segments))).obj;
    EXPECT_EQ(body_of(obj), vertex_lines + c.lines);
  }
}

// A float64 column named name, with each nullopt pushed as a missing value.
og::Property texture_column(const char* name, std::vector<std::optional<double>> values) {
  og::Property column = og::new_float64_property(name);
  for (auto value : values) og::push_float64_value(column, value);
  return column;
}

TEST(ObjWriter, TextureCoordinates) {
  struct Case {
    std::vector<og::Property> columns;
    const char* after_vertices;
  };
  // The first case writes vt lines for every vertex and textured faces. In it, a missing v in the
  // first row is written 0, and a missing u in the second row repeats the 0.5 before it. A tex_u
  // column with no tex_v writes no vt lines and plain faces.
  const std::vector<Case> cases = {
      {{texture_column("tex_u", {0.5, std::nullopt, 0.25}),
        texture_column("tex_v", {std::nullopt, 1, 1})},
       "vt 0.5 0\nvt 0.5 1\nvt 0.25 1\nf 1/1 2/2 3/3\n"},
      {{texture_column("tex_u", {0.5, 0.5, 0.5})}, "f 1 2 3\n"},
      // Fewer texture lines than vertices: the lines are kept, faces plain.
      {{texture_column("tex_u", {0.5, 0.5}), texture_column("tex_v", {1, 1, 1})},
       "vt 0.5 1\nvt 0.5 1\nf 1 2 3\n"},
  };
  for (const Case& c : cases) {
    auto tin = make_tin("T", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
    tin.header.columns = c.columns;
    EXPECT_EQ(body_of(write(Geometry::make<GeometryKind::Tin>(tin)).obj),
              std::string("v 0 0 0 1.0\nv 1 0 0 1.0\nv 0 0 1 1.0\n") + c.after_vertices);
  }

  // Relative texture indices count back from the last "vt" line, so each
  // vertex still names its own line when the columns outnumber the vertices.
  auto tin = make_tin("T", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
  // Four texture rows for three vertices. Counted back from the last vt line, vertex 0 (-3) still
  // names row 0 (-4), and vertex 2 (-1) names row 2 (-2), leaving the fourth row unused.
  tin.header.columns = {texture_column("tex_u", {0, 0.25, 0.5, 0.75}),
                        texture_column("tex_v", {1, 1, 1, 1})};
  ObjOptions relative;
  relative.header_written = true;
  EXPECT_EQ(write(Geometry::make<GeometryKind::Tin>(tin), relative).obj,
            "usemtl mtl1\no T\nv 0 0 0 1.0\nv 1 0 0 1.0\nv 0 0 1 1.0\n"
            "vt 0 1\nvt 0.25 1\nvt 0.5 1\nvt 0.75 1\nf -3/-4 -2/-3 -1/-2\n");
}

TEST(ObjWriter, Normals) {
  ObjOptions options;
  options.write_normals = true;
  // The fourth vertex belongs to no triangle and gets the normal "vn 0 0 0". The others get the
  // face normal, written in output axis order as "0 1 0".
  auto tin = make_tin("T", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}}, {{{0, 1, 2}}});
  EXPECT_EQ(body_of(write(Geometry::make<GeometryKind::Tin>(tin), options).obj),
            "v 0 0 0 1.0\nv 1 0 0 1.0\nv 0 0 1 1.0\nv 9 9 9 1.0\n"
            "vn 0 1 0\nvn 0 1 0\nvn 0 1 0\nvn 0 0 0\nf 1 2 3\n");

  struct Case {
    std::vector<og::Point> vertices;
    std::vector<og::Triangle> triangles;
    std::string message;
  };
  // The first case has two equal vertices, which make a degenerate triangle. In the second, the
  // same triangle is listed with both windings, so the normals at each vertex sum to zero.
  const std::vector<Case> cases = {
      {{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {{{0, 1, 2}}}, "Encountered a degenerated triangle: "},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}, {{0, 2, 1}}},
       "Tried to normalize a zero normal. This might indicate that a geometry contains "
       "alternating normals"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    try {
      write_obj(Geometry::make<GeometryKind::Tin>(make_tin("T", c.vertices, c.triangles)),
                FileWriter(folder.path()), options);
      ADD_FAILURE() << "no report";
    } catch (const platform::ErrorReport& report) {
      EXPECT_EQ(report.message().substr(0, c.message.size()), c.message);
    }
    // The body stops after its vertex lines.
    EXPECT_EQ(body_of(folder.read("T.obj")).find("vn"), std::string::npos);
  }
}

// A collection writes one "o" line for itself and a "g group_<i>" line per member. The suffix
// "_<SubfeatureKind>" is added when the member has one. Member records use indices counted back,
// so each group names only its own vertices.
TEST(ObjWriter, MultiPartGeometriesAsGroups) {
  og::GeometryCollection collection;
  collection.header.name = "B";
  auto first = make_tin("A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
  first.header.properties.push_back({og::PropertyKey::SubfeatureKind{}, std::string("fault")});
  collection.members.push_back(Geometry::make<GeometryKind::Tin>(first));
  collection.members.push_back(
      Geometry::make<GeometryKind::MultiLine>(make_lines("C", {{0, 0, 0}, {2, 0, 0}}, {{0, 1}})));
  const std::string members =
      "v 0 0 0 1.0\nv 1 0 0 1.0\nv 0 0 1 1.0\nf -3 -2 -1\n"
      "g group_1\nv 0 0 0 1.0\nv 2 0 0 1.0\nl -2 -1\n";

  ObjFiles files = write(Geometry::make<GeometryKind::Collection>(collection), {}, "B");
  EXPECT_EQ(files.obj, "mtllib B.mtl\nusemtl mtl1\no B\ng group_0_fault\n" + members);
  // A Subdivided geometry takes its file names from its first member, its
  // "o" line from itself, and never names its groups.
  files = write(Geometry::make<GeometryKind::Subdivided>(collection), {}, "A");
  EXPECT_EQ(files.obj, "mtllib A.mtl\nusemtl mtl1\no B\ng group_0\n" + members);

  // An empty member that stands for several writes a group for each, named
  // as it is; the groups after them count on.
  og::GeometryCollection runs = collection;
  auto hollow = make_tin("A", {}, {});
  hollow.header.properties.push_back({og::PropertyKey::SubfeatureKind{}, std::string("gap")});
  runs.members.insert(std::next(runs.members.begin()), Geometry::make<GeometryKind::Tin>(hollow));
  runs.members.push_back(Geometry::make<GeometryKind::Tin>(hollow));
  runs.empty_repeats = {{1, 2}, {3, 1}};
  files = write(Geometry::make<GeometryKind::Collection>(runs), {}, "B");
  EXPECT_EQ(files.obj,
            "mtllib B.mtl\nusemtl mtl1\no B\ng group_0_fault\n"
            "v 0 0 0 1.0\nv 1 0 0 1.0\nv 0 0 1 1.0\nf -3 -2 -1\n"
            "g group_1_gap\ng group_2_gap\ng group_3_gap\n"
            "g group_4\nv 0 0 0 1.0\nv 2 0 0 1.0\nl -2 -1\n"
            "g group_5_gap\ng group_6_gap\n");
  files = write(Geometry::make<GeometryKind::Subdivided>(runs), {}, "A");
  EXPECT_EQ(files.obj.substr(files.obj.find("g group_1")),
            "g group_1\ng group_2\ng group_3\ng group_4\nv 0 0 0 1.0\nv 2 0 0 1.0\nl -2 -1\n"
            "g group_5\ng group_6\n");

  // An empty collection still writes the header lines and the default material.
  og::GeometryCollection empty;
  empty.header.name = "E";
  files = write(Geometry::make<GeometryKind::Collection>(empty), {}, "E");
  EXPECT_EQ(files.obj, "mtllib E.mtl\nusemtl mtl1\no E\n");
  EXPECT_EQ(files.mtl, kDefaultMtl);
}

// An object's parts packed in one member (as the GOCAD readers hold them)
// write what the same parts as members of their own write: a group per
// part, empty ones included, each with its own vertices, texture lines and
// normals.
TEST(ObjWriter, PackedPartsWriteAsTheirParts) {
  auto tin = make_tin("P",
                      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                       {2, 2, 0}, {3, 2, 0}, {2, 3, 0}},
                      {{{0, 1, 2}}, {{3, 4, 5}}, {{3, 5, 6}}, {{7, 8, 9}}});
  tin.header.columns = {
      texture_column("tex_u", {0.5, std::nullopt, 0.25, 1, 1, 1, 1, 0, 0.5, std::nullopt}),
      texture_column("tex_v", {1, 1, 1, 0.5, 0.5, 0.5, 0.5, 0, 0, 0})};
  og::GeometryCollection packed;
  packed.header.name = "P";
  packed.members.push_back(Geometry::make<GeometryKind::Tin>(tin));
  packed.members.push_back(
      Geometry::make<GeometryKind::MultiLine>(make_lines("P", {{0, 0, 0}, {2, 0, 0}}, {{0, 1}})));
  // Parts: [0, 3) with one face, two empty ones, [3, 7) with two faces, one
  // empty one, and [7, 10) with the last face.
  packed.packed = {{0, {{3, 1}, {7, 3}}, {{0, 2}, {1, 1}}, {}}};
  og::GeometryCollection parts = packed;
  og::unpack_parts(parts);
  ASSERT_EQ(parts.members.size(), 6u);
  ASSERT_EQ(parts.empty_repeats.size(), 1u);
  EXPECT_EQ(parts.empty_repeats[0].member, 1u);
  EXPECT_EQ(parts.empty_repeats[0].repeats, 1u);

  for (const bool normals : {false, true}) {
    ObjOptions options;
    options.write_normals = normals;
    const std::string obj =
        write(Geometry::make<GeometryKind::Subdivided>(packed), options, "P").obj;
    // Packed and unpacked collections must give identical text, with normals and without.
    EXPECT_EQ(obj, write(Geometry::make<GeometryKind::Subdivided>(parts), options, "P").obj);
    // Empty groups 1 and 2 come straight before group 3's vertices. The four "vt 1 0.5" lines and
    // the faces counting back from -4 belong to the four-vertex part.
    EXPECT_NE(obj.find("g group_1\ng group_2\ng group_3\nv "), std::string::npos);
    EXPECT_NE(obj.find("vt 1 0.5\nvt 1 0.5\nvt 1 0.5\nvt 1 0.5\n"), std::string::npos);
    EXPECT_NE(obj.find("g group_4\ng group_5\nv "), std::string::npos);
    EXPECT_NE(obj.find("f -4/-4 -3/-3 -2/-2\nf -4/-4 -2/-2 -1/-1\n"), std::string::npos);
    EXPECT_NE(obj.find("g group_6\nv "), std::string::npos);
  }
}

// Packed members of every kind the readers pack, and parts that fail: each
// writes (or fails with) what its parts as members of their own write.
TEST(ObjWriter, PackedMembersOfEveryKindWriteAsTheirParts) {
  // Folds a failure into text ("error: " plus the message), so a packed and an unpacked collection
  // that fail alike also compare equal.
  const auto outcome = [](const og::GeometryCollection& collection, bool normals) {
    ObjOptions options;
    options.write_normals = normals;
    try {
      return write(Geometry::make<GeometryKind::Subdivided>(collection), options, "P").obj;
    } catch (const platform::ErrorReport& report) {
      return "error: " + report.message();
    }
  };
  // One member packed into parts with the given part ends and row shifts. The packed entry refers
  // to member 0.
  const auto packed_as = [](Geometry member, std::vector<og::PartEnd> ends,
                            std::vector<og::RowShift> shifts = {}) {
    og::GeometryCollection collection;
    collection.header.name = "P";
    collection.members.push_back(std::move(member));
    collection.packed = {{0, std::move(ends), {}, std::move(shifts)}};
    return collection;
  };
  // The last part holds one row more than its vertices (a REC line): its
  // extra texture line is written, and its faces stay textured.
  auto textured = make_tin("P", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}},
                           {{{0, 1, 2}}, {{3, 4, 5}}});
  textured.header.columns = {texture_column("tex_u", {0, 1, 0, 0.5, 1, 0.5, 0.25}),
                             texture_column("tex_v", {0, 0, 1, 0, 0, 1, 0.75})};
  // Part 2 holds a degenerate triangle: refused with the part's own indices.
  const auto flat = make_tin("P", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}},
                             {{{0, 1, 2}}, {{3, 4, 5}}});
  // A tetrahedral solid, which the obj writer refuses.
  auto solid = tetrahedron();
  solid.header().name = "P";
  struct Case {
    const char* what;
    og::GeometryCollection collection;
    const char* expected;  // a piece of the output or of the report
  };
  const Case cases[] = {
      {"textured, an extra row", packed_as(Geometry::make<GeometryKind::Tin>(textured), {{3, 1}}),
       "g group_1\nv 2 0 0 1.0\nv 3 0 0 1.0\nv 2 0 1 1.0\nvt 0.5 0\nvt 1 0\nvt 0.5 1\n"
       "vt 0.25 0.75\n"},
      // The first part holds the extra row: the second part's rows start
      // one place past its vertices.
      {"textured, an extra row in the first part",
       packed_as(Geometry::make<GeometryKind::Tin>(textured), {{3, 1}}, {{0, 1}}),
       "vt 0 0\nvt 1 0\nvt 0 1\nvt 0.5 0\n"},
      {"textured, the second part after an extra row",
       packed_as(Geometry::make<GeometryKind::Tin>(textured), {{3, 1}}, {{0, 1}}),
       "g group_1\nv 2 0 0 1.0\nv 3 0 0 1.0\nv 2 0 1 1.0\nvt 1 0\nvt 0.5 1\nvt 0.25 0.75\n"},
      {"degenerate in part 2", packed_as(Geometry::make<GeometryKind::Tin>(flat), {{3, 1}}),
       "error: "},
      {"lines", packed_as(Geometry::make<GeometryKind::MultiLine>(make_lines(
                              "P", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{0, 1}, {2, 3}})),
                          {{2, 1}}),
       "g group_1\nv 2 0 0 1.0\nv 3 0 0 1.0\nl -2 -1\n"},
      {"points", packed_as(Geometry::make<GeometryKind::PointSet>(og::PointSetGeometry{
                               {"P", {}, {}, {}, 0}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}),
                           {{1, 0}}),
       "g group_1\nv 1 0 0 1.0\nv 2 0 0 1.0\n"},
      {"solid", packed_as(solid, {{4, 0}}), "error: Tetrahedron based geometries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    og::GeometryCollection parts = c.collection;
    og::unpack_parts(parts);
    for (const bool normals : {false, true}) {
      const std::string got = outcome(c.collection, normals);
      EXPECT_EQ(got, outcome(parts, normals));
      // The degenerate triangle is only found while computing normals, so the "error: " row is
      // checked for its piece only when normals are on. Every other row is checked both ways.
      if (std::string_view(c.expected) != "error: " || normals) {
        EXPECT_NE(got.find(c.expected), std::string::npos) << got;
      }
    }
  }
}

// c.obj is what T.obj reads as after the refusal: the three header lines where the refusal comes
// after the header is written, and nothing for the empty Subdivided collection.
TEST(ObjWriter, Refusals) {
  og::RegularGrid grid;
  grid.header.name = "T";
  struct Case {
    Geometry geometry;
    std::string message;
    std::string obj;  // what stays in T.obj
  };
  std::vector<Case> cases;
  const std::string header = "mtllib T.mtl\nusemtl mtl1\no T\n";
  auto solid = tetrahedron();
  solid.header().name = "T";
  cases.push_back({solid, "Tetrahedron based geometries are currently not supported by the obj writer.", header});
  cases.push_back({Geometry::make<GeometryKind::Voxet>(grid), "Voxets are not supported by the obj writer.", header});
  cases.push_back({Geometry::make<GeometryKind::AltVoxet>(grid), "Voxets are not supported by the obj writer.", header});
  // The triangle names vertex 1 of a one-vertex mesh, which is out of range.
  cases.push_back({Geometry::make<GeometryKind::Tin>(make_tin("T", {{0, 0, 0}}, {{{0, 0, 1}}})),
                   "Triangle 0 of T refers to vertex 1, but the geometry has 1 vertices", header});
  cases.push_back({Geometry::make<GeometryKind::Subdivided>(og::GeometryCollection{}),
                   "The collection is empty.", ""});
  for (Case& c : cases) {
    TempFolder folder;
    try {
      write_obj(std::move(c.geometry), FileWriter(folder.path()), ObjOptions{});
      ADD_FAILURE() << "no report for " << c.message;
    } catch (const platform::ErrorReport& report) {
      EXPECT_EQ(report.message(), c.message);
    }
    EXPECT_EQ(folder.read("T.obj"), c.obj) << c.message;
  }
}

}  // namespace

#if defined(__unix__)
namespace {

TEST(ObjWriter, AFailedWriteFailsTheCall) {
  for (std::size_t vertices : {std::size_t{5000}, std::size_t{3}}) {
    TempFolder folder;
    og::PointSetGeometry points;
    points.header.name = "Big";
    points.points.assign(vertices, og::Point{0.125, 0.25, 0.5});
    // Both sizes pass the 60-byte limit. The 33 header bytes plus three 21-byte "v 0.125 0.5 0.25
    // 1.0" lines make 96 bytes, so even the small write must fail with EFBIG. The report's
    // location must be in the obj writer's source.
    FileSizeLimit limit(60);
    try {
      write_obj(Geometry::make<GeometryKind::PointSet>(points), FileWriter(folder.path()), {});
      ADD_FAILURE() << "no report";
    } catch (const platform::ErrorReport& report) {
      EXPECT_EQ(report.message(), platform::os_error_message(EFBIG));
      const std::string& file = report.location().file;
      EXPECT_TRUE(file.ends_with("orvex-writers/src/obj_writer.cpp") ||
                  file.ends_with("orvex-writers/src/obj_writer.cpp"))
          << file;
    }
  }
}

}  // namespace
#endif

namespace {

// Grids are written exactly as the meshes their conversions give, by both
// writers.
TEST(Writers, GridsAreWrittenAsTheirMeshes) {
  og::RegularGrid grid;
  grid.header.name = "Surface";
  grid.bounds.upper = og::GridPoint{2, 2, 1};
  grid.u = {1, 0, 0};
  grid.v = {0, 1, 0};
  grid.w = {0, 0, 1};
  // Four elevations with none marked missing, on a 2 by 2 grid with unit axes.
  grid.elevation = og::ElevationData{{0, 0.5, 0.25, 1}, {false, false, false, false}};
  const Geometry elevation = Geometry::make<GeometryKind::ElevationGrid>(grid);
  const Geometry elevation_mesh = og::elevation_grid_to_tin(grid);
  const Geometry sgrid = small_sgrid();
  const Geometry sgrid_mesh =
      orvex_algorithms::segmentation::convert_to_mesh(sgrid.get<GeometryKind::SGrid>());

  // Each pair holds a grid and the mesh its conversion gives.
  const std::pair<const Geometry*, const Geometry*> pairs[] = {{&elevation, &elevation_mesh},
                                                               {&sgrid, &sgrid_mesh}};
  for (const auto& [source, mesh] : pairs) {
    TempFolder from_source;
    TempFolder from_mesh;
    FileWriter a = write_obj(*source, FileWriter(from_source.path()), {});
    FileWriter b = write_obj(*mesh, FileWriter(from_mesh.path()), {});
    // One FileWriter per folder is passed through the obj writer and then the usd writer, so each
    // folder ends up with three files: .obj, .mtl and the usd file.
    a = orvex_writers::usd::write_file(*source, std::move(a), {});
    b = orvex_writers::usd::write_file(*mesh, std::move(b), {});
    const auto names = file_names(from_source.path());
    EXPECT_EQ(names.size(), 3u);
    // Same file names and same bytes show that each writer sends a grid through its mesh
    // conversion.
    EXPECT_EQ(names, file_names(from_mesh.path()));
    for (const std::string& name : names) {
      EXPECT_EQ(from_source.read(name), from_mesh.read(name)) << name;
    }
  }
}

}  // namespace
