/*
 * Tests WriterError: the kind, message and debug form each factory produces, the order of Kind's
 * values, how raise turns an error into a platform::ErrorReport with no causes that records where
 * it was raised, and io_error_report for a system error number.
 */
#include "orvex_writers/writer_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using orvex_writers::WriterError;

TEST(WriterError, MessagesAndDebugForms) {
  struct Case {
    WriterError error;
    WriterError::Kind kind;
    std::string message;
    std::string debug;
  };
  const Case cases[] = {
      {WriterError::invalid_filename("a.usda"), WriterError::Kind::InvalidFilename,
       "Try to open invalid file a.usda", "InvalidFilename { filename: \"a.usda\" }"},
      {WriterError::unsupported_geometry_type("Pointset", "USD-Writer"),
       WriterError::Kind::UnsupportedGeometryType, "Pointset does not support USD-Writer",
       "UnsupportedGeometryType { geom: \"Pointset\", fileformat: \"USD-Writer\" }"},
      {WriterError::unsupported_property_type("USD-Writer", "Float32"),
       WriterError::Kind::UnsupportedPropertyType, "USD-Writer does not support Float32",
       "UnsupportedPropertyType { writer: \"USD-Writer\", property_type: \"Float32\" }"},
      {WriterError::unknown_error(""), WriterError::Kind::UnknownError, "",
       "UnknownError { msg: \"\" }"},
      {WriterError::os_string_error("a\"b\xFF"), WriterError::Kind::OsStringError,
       "Could not convert OsString [\"a\\\"b\\u{ff}\"] to String",
       "OsStringError { oss: \"a\\\"b\\u{ff}\" }"},
      {WriterError::scene_service_info_error("disk"), WriterError::Kind::SceneServiceInfoError,
       "Error creating `SceneServiceInfo.json`: disk",
       "SceneServiceInfoError { message: \"disk\" }"},
      {WriterError::missing_i3s_data_error("nodes"), WriterError::Kind::MissingI3SDataError,
       "MissingI3SData is missing data that must be present: nodes",
       "MissingI3SDataError { field: \"nodes\" }"},
      {WriterError::incompatible_geometry_error("tin"),
       WriterError::Kind::IncompatibleGeometryError,
       "Geometry passed to I3S Writer cannot be processed (NB, currently only point-sets and 3D "
       "Objects are supported for this format): tin",
       "IncompatibleGeometryError { arg: \"tin\" }"},
  };
  int tag = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    // Kind values must run 0 to 7 in the table's order, so reordering either the enum or the cases
    // fails this check.
    EXPECT_EQ(static_cast<int>(c.error.kind()), tag++);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug_form(), c.debug);
  }
  // A backslash and an x in the string itself stay an escaped backslash.
  EXPECT_EQ(WriterError::os_string_error("\\xff\x80").message(),
            "Could not convert OsString [\"\\\\xff\\u{80}\"] to String");
}

TEST(WriterError, ReportHasNoCausesAndTheRaisingLocation) {
  try {
    orvex_writers::raise(WriterError::unsupported_geometry_type("Voxet", "USD-Writer"));
    // Reached only if raise returns instead of throwing.
    FAIL();
  } catch (const platform::ErrorReport& report) {
    EXPECT_EQ(report.message(), "Voxet does not support USD-Writer");
    EXPECT_TRUE(report.causes().empty());
    // The long form prints no cause chain.
    EXPECT_EQ(report.long_form().find("Caused by"), std::string::npos);
    // The location is the caller of raise, not the library's source file.
    EXPECT_NE(report.location().file.find("writer_error_test.cpp"), std::string::npos);
  }
}

TEST(WriterError, IoErrorReportCarriesTheSystemText) {
  const auto report = orvex_writers::io_error_report(ENOSPC);
  EXPECT_EQ(report.message(), platform::os_error_message(ENOSPC));
  // The system text carries the error number as " (os error N)".
  EXPECT_NE(report.message().find(" (os error " + std::to_string(ENOSPC) + ")"), std::string::npos);
  EXPECT_TRUE(report.causes().empty());
}

}  // namespace
