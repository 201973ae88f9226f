#include "convert_model.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace model_beacon {
namespace {

namespace og = orvex_geometry;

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

TEST(FileColour, FirstRecordsColourOrTheDefault) {
  const FeatureColour red{1.0f, 1.0f, 0.0f, 0.0f};
  EXPECT_EQ(file_colour({}), og::kDefaultColor);
  EXPECT_EQ(file_colour({{"a", std::nullopt, kSurfaceClass}, {"b", red, kSurfaceClass}}),
            og::kDefaultColor);
  EXPECT_EQ(file_colour({{"a", red, kSurfaceClass}}), (og::Color{1.0f, 1.0f, 0.0f, 0.0f}));
}

TEST(AttachFileColour, OnlyTheFirstMeshOrSolidMemberGetsTheEntryBehindItsOwn) {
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
    collection.members.push_back(member(og::GeometryKind::Tin));
    attach_file_colour(collection, colour);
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
  attach_file_colour(coloured, colour);
  const og::PropertyList& properties = coloured.members.front().header().properties;
  ASSERT_EQ(properties.size(), 2u);
  EXPECT_EQ(*og::find_property(properties, og::PropertyKey::Color{}).color(), own);

  og::GeometryCollection empty;
  attach_file_colour(empty, colour);
  EXPECT_TRUE(empty.members.empty());
}

}  // namespace
}  // namespace model_beacon
