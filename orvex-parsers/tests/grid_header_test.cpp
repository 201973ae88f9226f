/*
 * Tests read_grid_header, which takes the line items parsed from an object body and returns a
 * GocadGeomInfo or throws an ErrorReport. The cases cover the header name, the z-axis sign and
 * temporal checks against a ZAxisRequirement, and the flag and region keywords whose target fields
 * depend on the object type. read wraps each call, so a case is the string "ok" or the report's
 * message, with the filled info returned on request.
 */
#include "orvex_parsers/gocad/grid_header.hpp"

#include <gtest/gtest.h>

#include "platform/error_report.hpp"

namespace orvex_parsers {
namespace {

using L = GocadLine;
using Z = ZAxisRequirement;

std::vector<GocadLine> items_of(std::string_view text) {
  std::vector<GocadLine> items;
  // The whole text is parsed as one body. A case text that fails to parse shows up here instead of
  // as a confusing header result.
  BodyBatch b = parse_gocad_body(text, 0, true, items);
  EXPECT_TRUE(b.outcome.matched());
  return items;
}

// The grid header of a text, or the message it fails with.
std::string read(std::string_view text, Z requirement, GocadObjectType type,
                 GocadGeomInfo* out = nullptr) {
  try {
    GocadGeomInfo info = read_grid_header(items_of(text), requirement, type);
    if (out) *out = info;
    return "ok";
  } catch (const platform::ErrorReport& e) {
    return e.message();
  }
}

// A minimal header named A, put in front of the z-axis and flag cases so the name rules always
// pass.
const char* kHead = "HEADER {\nname:A\n}\n";

TEST(GridHeader, NameRules) {
  GocadGeomInfo info;
  EXPECT_EQ(read("HEADER {\nname:A\n}\nHEADER {\nname:B\n}\n", Z::None,
                 GocadObjectType::TSurf, &info),
            "ok");
  EXPECT_EQ(info.name, "A");
  // A later HEADER block without a name fails even though the first block had one.
  EXPECT_EQ(read("HEADER {\nname:A\n}\nHEADER {\nx:B\n}\n", Z::None, GocadObjectType::TSurf),
            "no name in header found");
  EXPECT_EQ(read("NAME x\n", Z::None, GocadObjectType::TSurf), "No Header found");
  // The message lists the name's bytes as numbers.
  EXPECT_EQ(read("HEADER {\nname:a\xFF\n}\n", Z::None, GocadObjectType::TSurf),
            "name is no valid UTF-8 sequence: [97, 255]");
  GocadGeomInfo alone;
  // A NAME property entry leaves the name empty; the name comes from HEADER blocks.
  parse_grid_header(L::PropertyEntry{"NAME", {"x"}}, Z::None, alone);
  EXPECT_TRUE(alone.name.empty());
}

TEST(GridHeader, ZAxisMessagesAndFactors) {
  struct Case {
    const char* lines;
    Z requirement;
    const char* result;
    // Elevation in any letter case gives 1, and Depth or Up gives -1. AXIS_UNIT with s gives -1000
    // and a temporal z-axis, in either order with ZPOSITIVE Depth. An Elevation line meets a
    // different message depending on whether it comes before or after AXIS_UNIT.
    double z_factor;  // checked when ok; 0 = absent
    bool temporal;
  };
  const char* kElevation =
      "Feature ZPositive is \"Elevation\". This is incompatible with feature classes with "
      "temporal z-axis";
  const Case cases[] = {
      {"", Z::None, "ok", 0, false},
      {"ZPOSITIVE Elevation\n", Z::None, "ok", 1, false},
      {"ZPOSITIVE elevation\n", Z::None, "ok", 1, false},
      {"ZPOSITIVE Depth\n", Z::None, "ok", -1, false},
      {"ZPOSITIVE Up\n", Z::None, "ok", -1, false},
      {"AXIS_UNIT m m\n", Z::None, "The geometry contains fewer than 3 axis units.", 0, false},
      {"AXIS_UNIT m m m\n", Z::Temporal, "Feature z-axis unit (m) is incompatible with feature class.", 0, false},
      {"AXIS_UNIT m m ms\n", Z::NotTemporal, "Feature z-axis unit (ms) is incompatible with feature class.", 0, false},
      {"AXIS_UNIT \"m\" \"m\" \"m\"\n", Z::NotTemporal, "ok", 0, false},
      {"AXIS_UNIT m m s\n", Z::None, "ok", -1000, true},
      {"AXIS_UNIT m m ms\n", Z::Temporal, "ok", 0, true},
      {"AXIS_UNIT m m s\nZPOSITIVE Depth\n", Z::None, "ok", -1000, true},
      {"ZPOSITIVE Depth\nAXIS_UNIT m m s\n", Z::None, "ok", -1000, true},
      {"AXIS_UNIT m m ms\nZPOSITIVE Elevation\n", Z::None,
       "Feature z-axis unit is \"ms\" or \"s\" therefore ZPOSITIVE should be \"Depth\", but is not.", 0, false},
      {"ZPOSITIVE Elevation\nAXIS_UNIT m m s\n", Z::None, kElevation, 0, false},
      {"ZPOSITIVE Elevation\nAXIS_UNIT m m ms\n", Z::None, kElevation, 0, false},
      {"ZPOSITIVE Elevation\nZPOSITIVE Elevation\n", Z::None, kElevation, 0, false},
      {"ZPOSITIVE Elevation\n", Z::Temporal,
       "Temporal z-axis is required for this feature class, therefore ZPOSITIVE should be \"Depth\", but is not.", 0, false},
      {"AXIS_UNIT m m \"\xFF\"\n", Z::None, "invalid utf-8 sequence of 1 bytes from index 0", 0, false},
  };
  for (const auto& c : cases) {
    GocadGeomInfo info;
    const std::string text = std::string(kHead) + c.lines;
    EXPECT_EQ(read(text, c.requirement, GocadObjectType::TSurf, &info), c.result) << c.lines;
    if (std::string_view(c.result) != "ok") continue;
    // Zero is the table's mark for an absent factor, so the optional itself must be empty.
    if (c.z_factor == 0) {
      EXPECT_FALSE(info.z_factor) << c.lines;
    } else {
      EXPECT_EQ(info.z_factor, c.z_factor) << c.lines;
    }
    EXPECT_EQ(info.temporal_z, c.temporal) << c.lines;
  }
}

TEST(GridHeader, FlagKeywordsByObjectType) {
  GocadGeomInfo voxet;
  // For a Voxet, FLAGS_FILE fills region_flags_file and FLAGS_OFFSET fills flags_offset.
  // REGION_FLAGS_OFFSET is not stored as node_flags_offset.
  ASSERT_EQ(read(std::string(kHead) +
                     "FLAGS_FILE v@@\nFLAGS_ARRAY_LENGTH 10\nFLAGS_BIT_LENGTH 3\nFLAGS_ESIZE 1\n"
                     "FLAGS_OFFSET 12\nREGION_FLAGS_OFFSET 99\nREGION A 1\nREGION B x\n"
                     "PROP_ALIGNMENT POINTS\n",
                 Z::None, GocadObjectType::Voxet, &voxet),
            "ok");
  EXPECT_EQ(voxet.region_flags_file, "v@@");
  EXPECT_EQ(voxet.flags_array_length, 10);
  EXPECT_EQ(voxet.flags_bit_length, 3);
  EXPECT_EQ(voxet.flags_esize, 1);
  EXPECT_EQ(voxet.flags_offset, 12);
  EXPECT_FALSE(voxet.node_flags_offset);
  // "REGION B x" has no integer, so only A is kept.
  EXPECT_EQ(voxet.regions, (RegionList{{"A", 1}}));
  EXPECT_EQ(voxet.prop_alignment, 2);
  EXPECT_TRUE(voxet.has_regions());

  GocadGeomInfo sgrid;
  // For an SGrid, FLAGS_FILE and FLAGS_OFFSET fill the node fields and the REGION_FLAGS_ keywords
  // fill the flags fields. The later FLAGS_ESIZE 9 leaves flags_esize at 2.
  ASSERT_EQ(read(std::string(kHead) +
                     "FLAGS_FILE n@@\nREGION_FLAGS_FILE r@@\nFLAGS_OFFSET 12\n"
                     "REGION_FLAGS_OFFSET 4\nREGION_FLAGS_ESIZE 2\nREGION_FLAGS_ARRAY_LENGTH 5\n"
                     "REGION_FLAGS_BIT_LENGTH 7\nPROP_ALIGNMENT CELLS\nFLAGS_ESIZE 9\n",
                 Z::None, GocadObjectType::SGrid, &sgrid),
            "ok");
  EXPECT_EQ(sgrid.node_flags_file, "n@@");
  EXPECT_EQ(sgrid.region_flags_file, "r@@");
  EXPECT_EQ(sgrid.node_flags_offset, 12);
  EXPECT_EQ(sgrid.flags_offset, 4);
  EXPECT_EQ(sgrid.flags_esize, 2);
  EXPECT_EQ(sgrid.flags_array_length, 5);
  EXPECT_EQ(sgrid.flags_bit_length, 7);
  // CELLS gives 0, while POINTS in either case gives 2.
  EXPECT_EQ(sgrid.prop_alignment, 0);

  GocadGeomInfo later;
  ASSERT_EQ(read(std::string(kHead) +
                     "PROP_ALIGNMENT points\nFLAGS_OFFSET 12\nFLAGS_OFFSET 1.5\n"
                     "REGION_FLAGS_FILE \"\xFF\"\n",
                 Z::None, GocadObjectType::SGrid, &later),
            "ok");
  EXPECT_EQ(later.prop_alignment, 2);
  EXPECT_FALSE(later.node_flags_offset);  // a later malformed value replaces an earlier one
  // A quoted value that is not UTF-8 leaves the field empty without a report.
  EXPECT_FALSE(later.region_flags_file);

  GocadGeomInfo surf;
  ASSERT_EQ(read(std::string(kHead) + "FLAGS_FILE x\nFLAGS_OFFSET 1\n", Z::None,
                 GocadObjectType::TSurf, &surf),
            "ok");
  // For a TSurf, neither flag keyword fills a field.
  EXPECT_FALSE(surf.region_flags_file);
  EXPECT_FALSE(surf.flags_offset);
}

TEST(GridHeader, NamedEntries) {
  RegionList list;
  push_name_entry(list, "A", 3);
  EXPECT_EQ(list, (RegionList{{"A", 3}}));
  // An invalid byte is replaced by the three-byte UTF-8 replacement character, and the two numbers
  // are carried over unchanged.
  EXPECT_EQ(copy_named_entry("a\xFF" "b", 7, 1), (NamedEntry{"a\xEF\xBF\xBD" "b", 7, 1}));
  TextTable t;
  // An empty table gives no name, and setting "name" makes it found.
  EXPECT_FALSE(find_name_entry(t));
  t.set("name", "x");
  EXPECT_EQ(find_name_entry(t), "x");
}

}  // namespace
}  // namespace orvex_parsers
