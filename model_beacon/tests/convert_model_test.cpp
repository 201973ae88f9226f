/*
 * Tests two steps of model conversion. attach_object_colour adds a colour entry after the first
 * member's own properties and the same colour to the collection header, but only when that member
 * is a Tin or Tetrahedral. convert_model_file turns each reader or writer failure into a report
 * naming the model file, with the failure's message as its first cause. Folders of objects written
 * before the failure are left in place.
 */
#include "convert_model.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/error_report.hpp"
#include "uuid.hpp"

namespace model_beacon {
namespace {

namespace og = orvex_geometry;
namespace fs = std::filesystem;

// Builds an empty geometry of the given kind with the given header properties. Only the three
// kinds the tests use have a fixture; any other kind records a failure and falls back to a Tin.
og::Geometry member(og::GeometryKind kind, std::vector<og::PropertyEntry> properties = {}) {
  og::TinGeometry mesh;
  mesh.header.properties = std::move(properties);
  switch (kind) {
    case og::GeometryKind::Tin:
      return og::Geometry::make<og::GeometryKind::Tin>(std::move(mesh));
    case og::GeometryKind::Tetrahedral:
      return og::Geometry::make<og::GeometryKind::Tetrahedral>(
          og::TetrahedralGeometry{std::move(mesh.header), {}, {}});
    case og::GeometryKind::MultiLine:
      return og::Geometry::make<og::GeometryKind::MultiLine>(
          og::MultiLineGeometry{std::move(mesh.header), {}, {}});
    default:
      ADD_FAILURE() << "no fixture for this kind";
      return og::Geometry::make<og::GeometryKind::Tin>(std::move(mesh));
  }
}

TEST(AttachObjectColour, OnlyTheFirstMeshOrSolidMemberGetsTheEntryBehindItsOwn) {
  const og::Color colour{1.0f, 0.0f, 0.5f, 1.0f};
  const og::Color own{1.0f, 0.25f, 0.25f, 0.25f};
  struct Case {
    const char* what;
    og::GeometryKind first;
    bool gets_entry;
  };
  for (const Case& c : {Case{"tin", og::GeometryKind::Tin, true},
                        Case{"tetrahedral", og::GeometryKind::Tetrahedral, true},
                        Case{"lines", og::GeometryKind::MultiLine, false}}) {
    SCOPED_TRACE(c.what);
    og::GeometryCollection collection;
    collection.members.push_back(member(c.first));
    // A second Tin member shows that only the first member is given the entry.
    collection.members.push_back(member(og::GeometryKind::Tin));
    attach_object_colour(collection, colour);
    const og::PropertyList& first = collection.members.front().header().properties;
    ASSERT_EQ(first.size(), c.gets_entry ? 1u : 0u);
    if (c.gets_entry) {
      EXPECT_EQ(*first[0].value.color(), colour);
    }
    EXPECT_TRUE(collection.members.back().header().properties.empty());
    // The collection carries the same colour for the OBJ writer.
    ASSERT_EQ(collection.header.properties.size(), c.gets_entry ? 1u : 0u);
    if (c.gets_entry) {
      EXPECT_EQ(*collection.header.properties[0].value.color(), colour);
    }
  }

  // A colour the member has already keeps precedence in lookups.
  og::GeometryCollection coloured;
  coloured.members.push_back(member(og::GeometryKind::Tin, {{og::PropertyKey::Color{}, own}}));
  attach_object_colour(coloured, colour);
  const og::PropertyList& properties = coloured.members.front().header().properties;
  ASSERT_EQ(properties.size(), 2u);
  // The attached colour comes after the member's own, so a lookup still finds the member's own
  // colour.
  EXPECT_EQ(*og::find_property(properties, og::PropertyKey::Color{}).color(), own);

  og::GeometryCollection empty;
  // A collection with no members is accepted and stays empty.
  attach_object_colour(empty, colour);
  EXPECT_TRUE(empty.members.empty());
}

// A reader or writer failure ends the file's conversion with a report that
// names the file, the failure's own message as its first cause.
TEST(ConvertModelFile, FailuresNameTheModelFile) {
  const std::string tsurf =
      "GOCAD TSurf 1\nHEADER {\nname:S\n}\nTFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\n"
      "VRTX 3 0 1 0\nTRGL 1 2 3\nEND\n";
  struct Case {
    const char* file_name;
    std::string text;
    const char* cause;
    int folders_written;
  };
  const Case cases[] = {
      {"g.sg", "GOCAD SGrid 1\nEND\n",
       "SGrid header file should contain PROP_ALIGNMENT but it was not found.", 0},
      {"m.obj", "v 0 0 0\nf 1 2 3\n", "face vertex index out of bounds", 0},
      {"headless.ts", "GOCAD TSurf 1\nTFACE\nVRTX 1 0 0 0\nEND\n", "No Header found", 0},
      {"open.ts", tsurf + "GOCAD TSurf 1\n", "Gocad file ends with incomplete geometry.", 0},
      // The first object is written before the second fails.
      {"second.ts", tsurf + "GOCAD TSurf 1\nHEADER {\nname:T\n}\nTFACE\nVRTX 1 0 0 0\nEND\n",
       "The collection is empty.", 1},
  };
  // A random folder name keeps runs apart, and each case gets its own input and output folders
  // under it.
  const fs::path root = fs::temp_directory_path() / ("mb_convert_" + new_uuid_v4());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    const fs::path folder = root / c.file_name / "in" / "A";
    fs::create_directories(folder);
    std::ofstream(folder / c.file_name, std::ios::binary) << c.text;
    // The format row is looked up by the extension without its leading dot.
    const std::string extension = fs::path(c.file_name).extension().string().substr(1);
    const ModelFile file{folder, c.file_name, find_model_format(extension), "A", {}};
    const fs::path features = root / c.file_name / "out";
    std::vector<FeatureRecord> records;
    // Numbering starts at 4, so the first object written goes to features/4 and a second would go
    // to features/5.
    std::int64_t counter = 4;
    try {
      convert_model_file(file, features, TargetPlatform::Both, records, counter);
      ADD_FAILURE() << "expected a report";
    } catch (const platform::ErrorReport& report) {
      EXPECT_EQ(report.message(), "Cannot convert " + (folder / c.file_name).string());
      ASSERT_FALSE(report.causes().empty());
      EXPECT_EQ(report.causes().front(), c.cause);
    }
    // Only the case whose second object fails leaves a folder, the first object's. No case leaves
    // folder 5.
    EXPECT_EQ(fs::exists(features / "4"), c.folders_written > 0);
    EXPECT_FALSE(fs::exists(features / "5"));
  }
  std::error_code ignored;
  // Errors while removing the scratch folder are ignored, so cleanup cannot fail the test.
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace model_beacon
