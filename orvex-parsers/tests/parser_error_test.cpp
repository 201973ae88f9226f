/*
 * Checks ParserError in three ways: each variant's message with its values put in, a discriminant
 * that counts up through the listed cases, a debug form that names the variant and its fields, and
 * the report that raise throws. That report has no causes and carries the source location of the
 * raising statement.
 */
#include "orvex_parsers/parser_error.hpp"

#include <gtest/gtest.h>

namespace orvex_parsers {
namespace {

using E = ParserError;

// Keep the cases in discriminant order. The loop expects 0 for the first case, 1 for the next, and
// so on, so inserting a case shifts every later expectation.
TEST(ParserError, MessagesInsertValuesInStatedOrder) {
  struct Case {
    ParserError error;
    const char* message;
  };
  // Messages are compared exactly, so spacing such as the trailing blank after "'abc'" or the
  // blank before the colon in "invalid file :" must stay as written.
  const Case cases[] = {
      {E::InvalidSyntax{"abc"}, "invalid syntax: 'abc' "},
      {E::InvalidFile{"/a/b.ts"}, "invalid file : '/a/b.ts'"},
      {E::InvalidGeometry{"OBJ", "NoMaterial"},
       "File (type: OBJ) cannot be parsed into a valid geometry: NoMaterial."},
      {E::IncompleteFile{}, "The file is incomplete"},
      {E::VoxetNotOrthogonal{},
       "Voxet axes are not orthogonal! Non-Orthogonal Voxets are not supported currently."},
      {E::OneDimensionalVoxet{}, "One dimensional grids are not yet supported."},
      {E::BrokenGSurf{"GSurf is missing height property."},
       "GSurf is broken: GSurf is missing height property."},
      {E::IncompatibleProperties{"x"}, "Incompatible properties: x"},
      {E::IncompatibleZAxis{"m"},
       "Z-axis type is incompatible with geometry, parsing options or feature class: m."},
      {E::InvalidTimestamp{"%Y", "yesterday"}, "Expected timestamp in the `%Y`, got yesterday"},
      {E::NonLocalPath{"/root", "/elsewhere/x"},
       "Requested a non-local path: /elsewhere/x is not a subdirectory of /root"},
      {E::ProfilePointOutsideOfPositionLine{1.5, 2},
       "Point outside of tolerated line length (Max len = 1.5, point length = 2)"},
      {E::ProfilePointOutsideOfEpsilonDistance{0.5, 2},
       "Point located outside of epsilon distance. Distance: 2, Accepted distance: 0.5"},
      {E::ProfileInputBoxTooShifted{3, 0.25},
       "Bounding Box origin outside of tolerated margin. 3, Tolerated distance: 0.25"},
      {E::ProfileInputBoxTooLarge{{2, 3}, 1.5},
       "Bounding Box size outside of tolerated margin. x: 2, y: 3, Tolerated scale: 1.5"},
  };
  std::uint64_t index = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.discriminant(), index++);
  }
}

TEST(ParserError, DebugFormNamesVariantAndFields) {
  EXPECT_EQ(ParserError(E::NonLocalPath{"r", "c"}).debug_form(),
            "NonLocalPath { root: \"r\", child: \"c\" }");
  EXPECT_EQ(ParserError(E::IncompleteFile{}).debug_form(), "IncompleteFile");
  // A field holding a pair prints in parentheses, as "(2, 3)".
  EXPECT_EQ(ParserError(E::ProfileInputBoxTooLarge{{2, 3}, 1.5}).debug_form(),
            "ProfileInputBoxTooLarge { box_scaling: (2, 3), margin: 1.5 }");
}

TEST(ParserError, ReportHasNoCausesAndTheRaisingLocation) {
  // This is two lines above the raise call, so it names that statement. Adding or removing a line
  // between them breaks the location check.
  const unsigned line = __LINE__ + 2;
  try {
    raise(E::InvalidSyntax{"abc"});
    // Reached only if raise returns instead of throwing.
    FAIL();
  } catch (const platform::ErrorReport& report) {
    EXPECT_EQ(report.message(), "invalid syntax: 'abc' ");
    EXPECT_TRUE(report.causes().empty());
    EXPECT_EQ(report.location().line, line);
    EXPECT_NE(report.location().file.find("parser_error_test.cpp"), std::string::npos);
  }
}

}  // namespace
}  // namespace orvex_parsers
