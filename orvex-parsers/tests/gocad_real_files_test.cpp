// The GOCAD mesh files of the real-world test data, read end to end:
// members, points and elements of each, or the report a file must give.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "orvex_geometry/geometry.hpp"
#include "orvex_geometry/packed_parts.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/gocad/reader.hpp"
#include "orvex_parsers/gocad/scan.hpp"
#include "platform/error_report.hpp"

namespace {

namespace og = orvex_geometry;
using orvex_parsers::GocadParser;

// Root of the real-world data. Every path in the tables below is relative to it, and both
// open_in_root and parse_geometry take it as the root together with that path.
const std::filesystem::path kReal = std::filesystem::path(ORVEX_TEST_DATA_DIR) / "real";

// Totals over all members of one collection, compared field by field with a table row's
// expectation.
struct Counts {
  std::size_t members = 0;
  std::uint64_t points = 0;
  std::uint64_t elements = 0;
};

// Point sets count each point both as a point and as an element, so a six-point set gives {1, 6,
// 6}. Other members add their vertex and element sizes when they have both. A member with neither
// adds only to the member count.
Counts count(const og::GeometryCollection& collection) {
  Counts c;
  for (const og::Geometry& member : collection.members) {
    ++c.members;
    if (const auto* points = member.get_if<og::GeometryKind::PointSet>()) {
      c.points += points->points.size();
      c.elements += points->points.size();
      continue;
    }
    // The requires-expression is checked at compile time for each payload type, so a type without
    // both vertices and elements compiles to an empty body.
    member.visit([&](const auto& payload) {
      if constexpr (requires { payload.vertices.size(); payload.elements.size(); }) {
        c.points += payload.vertices.size();
        c.elements += payload.elements.size();
      }
    });
  }
  return c;
}

// One table row: the file under kReal, an optional object index, the kind every member must have,
// the counts expected after unpacking, and the header name of the collection.
struct RealFile {
  const char* path;
  // Read only the object with this index of find_gocad_objects (the whole
  // file when absent).
  std::optional<std::size_t> object;
  og::GeometryKind kind;
  Counts expected;
  const char* name;
};

class RealGocadFile : public testing::TestWithParam<RealFile> {};

// With an object index, the object's byte range comes from find_gocad_objects and limits the
// parser to it. The result is then parsed, unpacked, counted, and every element index is checked
// against its own member's vertex count.
TEST_P(RealGocadFile, ReadsIntoItsPartsAndPoints) {
  const RealFile& c = GetParam();
  GocadParser parser;
  if (c.object) {
    orvex_parsers::FileSource source = orvex_parsers::open_in_root(kReal, c.path);
    const auto ranges = orvex_parsers::find_gocad_objects(source);
    // Stops before ranges is indexed past its end when the table names an object the file does not
    // have.
    ASSERT_LT(*c.object, ranges.size());
    parser.range_start = ranges[*c.object].start;
    // The parser's end is set to one less than the range's end. A range with start 100 and end 250
    // sets 100 and 249.
    parser.range_end = ranges[*c.object].end - 1;
  }
  og::GeometryCollection collection = orvex_parsers::parse_geometry(parser, kReal, c.path);
  // Counting comes after unpack_parts, so expected member counts are per part. surf2d_multi.ts
  // gives 6 members from its two objects.
  og::unpack_parts(collection);
  const Counts got = count(collection);
  EXPECT_EQ(got.members, c.expected.members);
  EXPECT_EQ(got.points, c.expected.points);
  EXPECT_EQ(got.elements, c.expected.elements);
  EXPECT_EQ(collection.header.name, c.name);
  for (const og::Geometry& member : collection.members) {
    EXPECT_EQ(member.kind(), c.kind);
    // Every element names a point of its own member.
    member.visit([&](const auto& payload) {
      // Only payloads with an elements view are checked, so point sets pass through this loop
      // untouched.
      if constexpr (requires { payload.elements.view(); }) {
        for (const auto& element : payload.elements.view()) {
          // Elements with a vertex list have each index checked. The others are checked by their
          // start and end.
          if constexpr (requires { element.vertices; }) {
            // A fatal assertion inside the lambda returns only from the lambda. The first bad
            // index ends the check of this member, and the loop goes on to the next member.
            for (std::uint64_t v : element.vertices) ASSERT_LT(v, payload.vertices.size());
          } else {
            ASSERT_LT(element.start, payload.vertices.size());
            ASSERT_LT(element.end, payload.vertices.size());
          }
        }
      }
    });
  }
}

// Short names for the kinds used in the table rows.
constexpr auto kTin = og::GeometryKind::Tin;
constexpr auto kLine = og::GeometryKind::MultiLine;
constexpr auto kPoints = og::GeometryKind::PointSet;
constexpr auto kSolid = og::GeometryKind::Tetrahedral;

// The counts check each other. normal_lines.pl has 17 fewer elements than points, one per member,
// while closed_lines.pl has as many elements as points. Object 1 of surf2d_multi.ts alone gives
// half of the whole file's {6, 92, 92}.
INSTANTIATE_TEST_SUITE_P(
    Shared, RealGocadFile,
    testing::Values(
        RealFile{"scec-cfm/GVFA-WWFZ-EAST-Scodie_Lineament-CFM1.ts", {}, kTin, {1, 6, 4},
                 "GVFA-WWFZ-EAST-Scodie_Lineament-CFM1"},
        RealFile{"scec-cfm/GVFA-WWFZ-MULT-White_Wolf_fault-original.ts", {}, kTin,
                 {2, 372, 596}, "GVFA-WWFZ-MULT-White_Wolf_fault-original"},
        RealFile{"scec-cfm/OCBA-IBFS-SCTI-Catalina_Island_detachment-upper-SRLN-CFM5.ts", {},
                 kTin, {1, 7127, 14006}, "OCBA-IBFS-SCTI-Catalina_Island_detachment-upper-SRLN-CFM5"},
        RealFile{"scec-cfm/OCBA-OCSD-OCNS-Oceanside_detachment-RVRO-CFM1.ts", {}, kTin,
                 {6, 3667, 6013}, "OCBA-OCSD-OCNS-Oceanside_detachment-RVRO-CFM1"},
        // ATOM lines and triangles that name vertices of earlier parts.
        RealFile{"scec-cfm/SAFS-SAFZ-MULT-San_Andreas_fault-complex-M3M4.ts", {}, kTin,
                 {7, 1839, 3124}, "SAFS-SAFZ-MULT-San_Andreas_fault-complex-M3M4"},
        RealFile{"scec-cfm/SAFS-SGPR-MTSJ-Palm_Springs_blind_fault-CRNA-CFM5.ts", {}, kTin,
                 {1, 229, 423}, "SAFS-SGPR-MTSJ-Palm_Springs_blind_fault-CRNA-CFM5"},
        RealFile{"scec-cfm/SAFS-SGPR-MTSJ-Potatochip1_blind_fault-extended-CRNA-CFM5.ts", {},
                 kTin, {1, 148, 265}, "SAFS-SGPR-MTSJ-Potatochip1_blind_fault-extended-CRNA-CFM5"},
        RealFile{"scec-cfm/SAFS-SGPR-SGPS-San_Gorgonio_Pass_thrust+NPS-CRNA-CFM5.ts", {}, kTin,
                 {2, 1962, 3740}, "SAFS-SGPR-SGPS-San_Gorgonio_Pass_thrust+NPS-CRNA-CFM5"},
        RealFile{"scec-cfm/WTRA-SCFZ-MULT-San_Cayetano_fault-50dip-CFM1.ts", {}, kTin,
                 {5, 981, 1601}, "WTRA-SCFZ-MULT-San_Cayetano_fault-50dip-CFM1"},
        // CRLF line endings.
        RealFile{"opengeode-gio/Fault_without_crs.ts", {}, kTin, {1, 189, 324}, "Fault"},
        RealFile{"opengeode-gio/ts-2props.ts", {}, kTin, {1, 4, 2}, "test"},
        RealFile{"opengeode-gio/closed_lines.pl", {}, kLine, {74, 9395, 9395}, "xs+ls-ore-25"},
        RealFile{"opengeode-gio/normal_lines.pl", {}, kLine, {17, 11391, 11374}, "ls-fcl-25"},
        RealFile{"opengeode-gio/points.vs", {}, kPoints, {1, 6, 6}, "points"},
        // Two objects in one file: both are read into one collection.
        RealFile{"opengeode-gio/surf2d_multi.ts", {}, kTin, {6, 92, 92}, "section1"},
        RealFile{"opengeode-gio/surf2d_multi.ts", 1, kTin, {3, 46, 46}, "section1"},
        // The TSurf after an SGrid, and TSurfs of Model3d files, by byte range.
        RealFile{"opengeode-gio/sgrid_tsurf.ts", 1, kTin, {1, 4, 2}, "FractureSet_N20_1fract_visualisation"},
        RealFile{"ringmesh/modelA1.ml", 1, kTin, {1, 1199, 2149}, "h1_model1"},
        RealFile{"ringmesh/modelA1.ml", 4, kTin, {4, 374, 366}, "Back"},
        // The Model3d object ahead of the surfaces is passed over.
        RealFile{"ringmesh/modelA1.ml", {}, kTin, {21, 5118, 7932}, "h1_model1"},
        RealFile{"earthsci/tsurf.ts", {}, kTin, {1, 3, 1}, "tsurf"},
        RealFile{"earthsci/vset.vs", {}, kPoints, {1, 20, 20}, "test_vset"},
        // Solids with a boundary model after their tetrahedra.
        RealFile{"ringmesh/cube_model_equi.so", {}, kSolid, {1, 69, 112}, "new_solid_30"},
        RealFile{"ringmesh/solid_surf_inside.so", {}, kSolid, {1, 169, 454},
                 "solid_surf_inside"}));

// A file that must fail, and the exact message its report must carry.
struct RefusedFile {
  const char* path;
  const char* message;
};

class RefusedRealGocadFile : public testing::TestWithParam<RefusedFile> {};

// Only an ErrorReport is caught. Any other exception escapes and fails the test through gtest, and
// a normal return reaches FAIL.
TEST_P(RefusedRealGocadFile, FailsWithItsReport) {
  const RefusedFile& c = GetParam();
  try {
    // A default parser has no byte range, so the whole file is read.
    orvex_parsers::parse_geometry(GocadParser{}, kReal, c.path);
    FAIL() << "expected a report";
  } catch (const platform::ErrorReport& report) {
    EXPECT_EQ(report.message(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shared, RefusedRealGocadFile,
    testing::Values(
        // The PLine inside the group declares seven properties, but its
        // PVRTX lines hold six values (and its padded columns end the value
        // list after the first). The driver never reads it: a ".gp" file is
        // asked for surfaces, and the pre-scan keeps none of it.
        RefusedFile{"earthsci/pline.gp", "found VRTX with less properties than PROPERTIES suggests"}));

}  // namespace

namespace {

// The class asked of the scan, the number of records expected, and the name and color of the first
// record. The name and color are unused when no records are expected.
struct ScannedFile {
  const char* path;
  orvex_parsers::FeatureClass asked;
  std::size_t records;
  const char* first_name;
  std::optional<og::Color> first_color;
};

class ScannedRealGocadFile : public testing::TestWithParam<ScannedFile> {};

// Beyond the first record, the test only checks that each record carries the class that was asked.
TEST_P(ScannedRealGocadFile, GivesOneRecordPerObjectOfTheClass) {
  const ScannedFile& c = GetParam();
  const auto records = orvex_parsers::scan_gocad_file(kReal, c.path, c.asked);
  ASSERT_EQ(records.size(), c.records);
  // Returning early keeps rows with zero records from reading records[0], so their name and color
  // are never compared.
  if (records.empty()) return;
  EXPECT_EQ(records[0].name, c.first_name);
  EXPECT_EQ(records[0].color, c.first_color);
  for (const auto& record : records) EXPECT_EQ(record.feature_class, c.asked);
}

using orvex_parsers::FeatureClass;
// A float, so that 173 / k255 divides in float. With plain integers, 173 / 255 would be 0.
constexpr float k255 = 255.0f;

// The count depends on the class asked. closed_lines.pl gives one record as Lines and none as
// Surfaces, and sgrid_tsurf.ts gives one of each for Surfaces and SGrids. pline.gp gives one Lines
// record even though reading it as geometry is refused above.
INSTANTIATE_TEST_SUITE_P(
    Shared, ScannedRealGocadFile,
    testing::Values(
        ScannedFile{"scec-cfm/SAFS-SGPR-MTSJ-Potatochip1_blind_fault-extended-CRNA-CFM5.ts",
                    FeatureClass::Surfaces, 1,
                    "SAFS-SGPR-MTSJ-Potatochip1_blind_fault-extended-CRNA-CFM5",
                    og::Color{1, 173 / k255, 1.0f, 47 / k255}},
        ScannedFile{"scec-cfm/WTRA-SCFZ-MULT-San_Cayetano_fault-50dip-CFM1.ts",
                    FeatureClass::Surfaces, 1, "WTRA-SCFZ-MULT-San_Cayetano_fault-50dip-CFM1",
                    og::Color{1, 34 / k255, 139 / k255, 34 / k255}},
        ScannedFile{"scec-cfm/OCBA-OCSD-OCNS-Oceanside_detachment-RVRO-CFM1.ts",
                    FeatureClass::Surfaces, 1, "OCBA-OCSD-OCNS-Oceanside_detachment-RVRO-CFM1",
                    og::Color{1, 0, 0, 0.501961f}},
        ScannedFile{"scec-cfm/SAFS-SAFZ-MULT-San_Andreas_fault-complex-M3M4.ts",
                    FeatureClass::Surfaces, 1, "SAFS-SAFZ-MULT-San_Andreas_fault-complex-M3M4",
                    std::nullopt},
        ScannedFile{"opengeode-gio/surf2d_multi.ts", FeatureClass::Surfaces, 2, "section1",
                    og::Color{1, 0, 0, 0.247058f}},
        ScannedFile{"opengeode-gio/sgrid_tsurf.ts", FeatureClass::Surfaces, 1,
                    "FractureSet_N20_1fract_visualisation",
                    og::Color{1, 0.196078f, 0.803922f, 0.196078f}},
        ScannedFile{"opengeode-gio/sgrid_tsurf.ts", FeatureClass::SGrids, 1, "model_A1_box",
                    std::nullopt},
        ScannedFile{"opengeode-gio/closed_lines.pl", FeatureClass::Lines, 1, "xs+ls-ore-25",
                    std::nullopt},
        ScannedFile{"opengeode-gio/closed_lines.pl", FeatureClass::Surfaces, 0, "", std::nullopt},
        ScannedFile{"earthsci/vset.vs", FeatureClass::PointSets, 0, "", std::nullopt},
        ScannedFile{"ringmesh/cube_model_equi.so", FeatureClass::Solids, 1, "new_solid_30",
                    std::nullopt},
        // A Model3d object ahead of the surfaces is passed over.
        ScannedFile{"ringmesh/modelA1.ml", FeatureClass::Surfaces, 9, "h1_model1",
                    og::Color{1, 0.486275f, 0.596078f, 0.827451f}},
        // The members of a group are objects of their own: here one PLine.
        ScannedFile{"earthsci/pline.gp", FeatureClass::Surfaces, 0, "", std::nullopt},
        ScannedFile{"earthsci/pline.gp", FeatureClass::Lines, 1, "pline.asc",
                    og::Color{1, 1, 1, 1}}));

}  // namespace
