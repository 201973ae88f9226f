// The OBJ reader: pre-scan records and the parsed collection, over small
// OBJ and MTL files written into a scratch folder.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gocad_object_support.hpp"
#include "orvex_geometry/collection.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "orvex_parsers/obj/obj_reader.hpp"

namespace {

namespace fs = std::filesystem;
namespace og = orvex_geometry;
using namespace orvex_parsers;
using gocad_test::report_of;
using gocad_test::ScratchFolder;

const char* const kTwoObjects =
    "mtllib colours.mtl\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "vt 0 0\nvt 1 1\n"
    "o a\nusemtl see_through\nf 1/1 2/2 3/2 4/1\n"
    "o b\nusemtl solid\nf 1 2 3\n"
    "o c\nusemtl undefined\nf 1 3 4\n";

const char* const kColours =
    "newmtl see_through\nKd 0.2 0.4 0.6\nd 0.5\nmap_Kd wood.png\nmap_Ka ../outside.png\n"
    "map_Ks missing.png\nbump sub/bumps.png\n"
    "newmtl solid\nKd 1 0 0\n"
    "newmtl pale\nKa 1 1 1\n";

std::vector<og::Point> points_of(const og::TinGeometry& tin) {
  return {tin.vertices.begin(), tin.vertices.end()};
}

std::vector<double> column_values(const og::Property& column) {
  std::vector<double> out;
  const auto* values = og::as_any<og::Float64Column>(*column.values);
  for (std::size_t i = 0; i < values->len(); ++i) out.push_back(*values->get(i));
  return out;
}

class ObjReader : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("two.obj", kTwoObjects);
    folder_.write("colours.mtl", kColours);
    folder_.write("wood.png", "png");
    fs::create_directories(folder_.path() / "sub");
    folder_.write("sub/bumps.png", "png");
  }
  ScratchFolder folder_;
};

TEST_F(ObjReader, ScanGivesOneRecordPerModel) {
  const std::vector<GeometryInfo> infos = scan_obj_file(folder_.path(), "two.obj");
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0].name, "a");
  EXPECT_EQ(infos[0].color, (og::Color{0.5f, 0.2f, 0.4f, 0.6f}));
  // Textures that open below the root, as written after the root.
  const std::vector<std::pair<std::string, fs::path>> textures = {
      {"diffuse", folder_.path() / "wood.png"}, {"normal", folder_.path() / "sub/bumps.png"}};
  EXPECT_EQ(infos[0].textures.paths(), textures);
  EXPECT_EQ(infos[0].properties,
            (std::vector<PropertySummary>{
                {"tex_u", og::PropertyAlignment::Points, og::PropertyType::Float64},
                {"tex_v", og::PropertyAlignment::Points, og::PropertyType::Float64}}));
  EXPECT_EQ(infos[0].byte_start, UINT64_MAX);
  EXPECT_EQ(infos[0].byte_end, UINT64_MAX);
  EXPECT_EQ(infos[0].temporal_z, std::nullopt);
  EXPECT_EQ(infos[0].feature_class, FeatureClass::Surfaces);
  // Without d the colour is opaque; a name no library defines gives none.
  EXPECT_EQ(infos[1].color, (og::Color{1.0f, 1.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(infos[1].properties.empty());
  EXPECT_EQ(infos[2].name, "c");
  EXPECT_EQ(infos[2].color, std::nullopt);
  EXPECT_TRUE(infos[2].textures.empty());
}

TEST_F(ObjReader, ParseGivesOneTinPerModel) {
  const og::GeometryCollection collection = ObjParser().parse(folder_.path(), "two.obj");
  EXPECT_EQ(collection.header.name, "Tin-Metadata");
  EXPECT_EQ(og::find_property(collection.header.properties, og::PropertyKey::Color{}),
            og::PropertyValue(og::Color{1.0f, 0.0f, 1.0f, 0.0f}));
  ASSERT_EQ(collection.header.columns.size(), 2u);
  EXPECT_EQ(collection.header.columns[0].name, "tex_u");
  EXPECT_EQ(collection.header.columns[1].name, "tex_v");
  ASSERT_EQ(collection.members.size(), 3u);

  const og::TinGeometry& a = gocad_test::member<og::GeometryKind::Tin>(collection, 0);
  EXPECT_EQ(points_of(a), (std::vector<og::Point>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  EXPECT_EQ(std::vector<og::Triangle>(a.elements.begin(), a.elements.end()),
            (std::vector<og::Triangle>{{{0, 1, 2}}, {{0, 2, 3}}}));
  EXPECT_EQ(column_values(a.header.columns[0]), (std::vector<double>{0, 1, 1, 0}));
  EXPECT_EQ(column_values(a.header.columns[1]), (std::vector<double>{0, 1, 1, 0}));
  // A model whose faces carry no texture references has empty columns.
  const og::TinGeometry& b = gocad_test::member<og::GeometryKind::Tin>(collection, 1);
  EXPECT_EQ(b.vertices.size(), 3u);
  EXPECT_TRUE(column_values(b.header.columns[0]).empty());
}

TEST_F(ObjReader, ModelNamesAndSelection) {
  folder_.write("dir.obj", "");
  fs::create_directories(folder_.path() / "dir");
  folder_.write("dir/cube.obj", "v 0 0 0\nf 1 1 1\ng\nf 1 1 1\no twice\nf 1 1 1\n"
                                "g other\nf 1 1 1\ng twice\nf 1 1 1\n");
  const std::vector<GeometryInfo> infos = scan_obj_file(folder_.path(), "dir/cube.obj");
  std::vector<std::string> names;
  for (const GeometryInfo& info : infos) names.push_back(info.name.str());
  EXPECT_EQ(names, (std::vector<std::string>{"dir/cube_0", "dir/cube_1", "twice", "other", "twice"}));

  // Both models of a shared name are read; no columns without texture coordinates.
  ObjParser parser;
  parser.model_name = "twice";
  const og::GeometryCollection two = parser.parse(folder_.path(), "dir/cube.obj");
  EXPECT_EQ(two.members.size(), 2u);
  EXPECT_TRUE(two.header.columns.empty());
  parser.model_name = "none";
  EXPECT_EQ(report_of([&] { parser.parse(folder_.path(), "dir/cube.obj"); }),
            "Desired model is \"none\", but it was not found in the file.");
}

TEST_F(ObjReader, AxisFlagsAndOffset) {
  struct Case {
    bool z_up;
    bool flip_y;
    og::Point stored;
  };
  const Case cases[] = {{true, false, {11, 22, 33}},
                        {true, true, {11, 18, 33}},
                        {false, false, {11, 17, 32}},
                        {false, true, {11, 23, 32}}};
  for (const Case& c : cases) {
    ObjParser parser;
    parser.offset = og::Point{10, 20, 30};
    parser.z_up = c.z_up;
    parser.flip_y = c.flip_y;
    EXPECT_EQ(map_obj_point(parser, 1, 2, 3), c.stored) << c.z_up << c.flip_y;
  }
}

TEST_F(ObjReader, LibraryNamedAgainIsReadOnce) {
  // A library named again in another spelling is read once (what that costs
  // is in reader_test); the library named last still decides what a name
  // means.
  folder_.write("other.mtl", "newmtl solid\nKd 0 0 1\n");
  folder_.write("again.obj",
                "mtllib colours.mtl\nmtllib sub/../other.mtl\nmtllib ./colours.mtl\n"
                "usemtl solid\nv 0 0 0\nf 1 1 1\n"
                "mtllib other.mtl\nusemtl solid\nf 1 1 1\n");
  const std::vector<GeometryInfo> infos = scan_obj_file(folder_.path(), "again.obj");
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].color, (og::Color{1.0f, 1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(infos[1].color, (og::Color{1.0f, 0.0f, 0.0f, 1.0f}));
}

TEST_F(ObjReader, MaterialAmongManyLibraries) {
  // Forty libraries define one name, each with a colour of its own: the
  // library named last decides, also when it was named before.
  std::string obj;
  for (int k = 0; k < 40; ++k) {
    const std::string file = "l" + std::to_string(k) + ".mtl";
    folder_.write(file, "newmtl m\nKd 0 0 " + std::to_string(k) + "\n");
    obj += "mtllib " + file + "\n";
  }
  obj += "usemtl m\nv 0 0 0\nf 1 1 1\nmtllib l7.mtl\nusemtl m\nf 1 1 1\n"
         "mtllib l39.mtl\nmtllib l3.mtl\nmtllib l39.mtl\nusemtl m\nf 1 1 1\n";
  folder_.write("many.obj", obj);
  const std::vector<GeometryInfo> infos = scan_obj_file(folder_.path(), "many.obj");
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0].color, (og::Color{1.0f, 0.0f, 0.0f, 39.0f}));
  EXPECT_EQ(infos[1].color, (og::Color{1.0f, 0.0f, 0.0f, 7.0f}));
  EXPECT_EQ(infos[2].color, (og::Color{1.0f, 0.0f, 0.0f, 39.0f}));
}

TEST_F(ObjReader, RecordsShareWhatTheFileStatesOnce) {
  // One "o" name over models that material switches close, and two
  // materials of one library naming the same maps: the records share the
  // name, each material's textures are found once and shared by its models,
  // and every record has the textures a record of its own would have.
  folder_.write("maps.mtl",
                "newmtl one\nKd 1 0 0\nmap_Kd wood.png\nbump sub/bumps.png\nmap_d none.png\n"
                "newmtl two\nKd 0 1 0\nmap_Kd wood.png\n");
  std::string obj = "mtllib maps.mtl\nv 0 0 0\no shared name\n";
  for (int i = 0; i < 6; ++i) {
    obj += std::string("usemtl ") + (i % 2 ? "two" : "one") + "\nf 1 1 1\n";
  }
  folder_.write("switches.obj", obj);
  const std::vector<GeometryInfo> infos = scan_obj_file(folder_.path(), "switches.obj");
  ASSERT_EQ(infos.size(), 6u);
  const std::vector<std::pair<std::string, fs::path>> one = {
      {"diffuse", folder_.path() / "wood.png"}, {"normal", folder_.path() / "sub/bumps.png"}};
  const std::vector<std::pair<std::string, fs::path>> two = {
      {"diffuse", folder_.path() / "wood.png"}};
  for (std::size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(infos[i].name, "shared name");
    EXPECT_TRUE(infos[i].name.shares_with(infos[0].name)) << i;
    EXPECT_EQ(infos[i].textures.paths(), i % 2 ? two : one) << i;
    EXPECT_EQ(&infos[i].textures.maps(), &infos[i % 2].textures.maps()) << i;
  }
}

TEST_F(ObjReader, NamesRepeatedPastTheBudget) {
  // The index writes a model's name once per record: a long name over many
  // models fails the scan, before any record is made, once the names come
  // to more than 40 bytes per byte of the file plus 40 MiB; just below, the
  // records share the name.
  const std::string name(100'000, 'n');
  auto file = [&](int models) {
    std::string text = "mtllib colours.mtl\nv 0 0 0\no " + name + "\n";
    for (int i = 0; i < models; ++i) {
      text += std::string("usemtl ") + (i % 2 ? "solid" : "see_through") + "\nf 1 1 1\n";
    }
    return text;
  };
  folder_.write("over.obj", file(500));
  EXPECT_EQ(report_of([&] { scan_obj_file(folder_.path(), "over.obj"); }),
            "The models of this OBJ file would take far more memory than the file holds: the "
            "index repeats the name of every model");
  folder_.write("under.obj", file(440));
  const std::vector<GeometryInfo> infos = scan_obj_file(folder_.path(), "under.obj");
  ASSERT_EQ(infos.size(), 440u);
  EXPECT_TRUE(infos.back().name.shares_with(infos.front().name));
}

TEST_F(ObjReader, Failures) {
  folder_.write("no_kd.obj", "mtllib colours.mtl\nusemtl pale\nv 0 0 0\nf 1 1 1\n");
  folder_.write("missing.obj", "mtllib nowhere.mtl\nv 0 0 0\nf 1 1 1\n");
  folder_.write("broken.obj", "v 0 0 0\nv 1 x 0\n");
  folder_.write("bad_library.obj", "mtllib bad.mtl\n");
  folder_.write("bad.mtl", "newmtl x\nKd 1 1\n");
  folder_.write("latin1.obj", "mtllib latin1.mtl\nusemtl Terraind\xe6k\nv 0 0 0\nf 1 1 1\n");
  folder_.write("latin1.mtl", "newmtl Terraind\xe6k\nKd 0 1 0\n");

  EXPECT_EQ(report_of([&] { scan_obj_file(folder_.path(), "no_kd.obj"); }),
            "TIN with missing diffuse color.");
  // A library that does not open fails the scan but not the parse.
  EXPECT_EQ(report_of([&] { scan_obj_file(folder_.path(), "missing.obj"); }), "open file failed");
  EXPECT_EQ(ObjParser().parse(folder_.path(), "missing.obj").members.size(), 1u);
  EXPECT_EQ(report_of([&] { scan_obj_file(folder_.path(), "bad_library.obj"); }),
            "material parse error");

  try {
    scan_obj_file(folder_.path(), "broken.obj");
    ADD_FAILURE() << "no report";
  } catch (const platform::ErrorReport& report) {
    EXPECT_EQ(report.message(), "position parse error");
    EXPECT_EQ(report.causes(), std::vector<std::string>{"at line 2"});
  }
  EXPECT_EQ(report_of([&] { ObjParser().parse(folder_.path(), "broken.obj"); }),
            "File (type: OBJ) cannot be parsed into a valid geometry: PositionParseError.");
  EXPECT_EQ(report_of([&] { ObjParser().parse(folder_.path() / "sub", "../two.obj"); }).rfind(
                "Requested a non-local path", 0),
            0u);

  // Latin-1 names still find their material.
  EXPECT_EQ(scan_obj_file(folder_.path(), "latin1.obj").at(0).color,
            (og::Color{1.0f, 0.0f, 1.0f, 0.0f}));
}

}  // namespace
