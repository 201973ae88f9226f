#pragma once
// The writer library's own failures and the conversion of writer and I/O
// failures into error reports.

#include <cstdint>
#include <source_location>
#include <string>

#include "platform/error_report.hpp"

namespace orvex_writers {

class WriterError {
 public:
  // The tag is the position, 0 to 7.
  enum class Kind : std::uint8_t {
    InvalidFilename,
    UnsupportedGeometryType,
    UnsupportedPropertyType,
    UnknownError,
    OsStringError,
    SceneServiceInfoError,
    MissingI3SDataError,
    IncompatibleGeometryError,
  };

  static WriterError invalid_filename(std::string filename);
  static WriterError unsupported_geometry_type(std::string geom, std::string fileformat);
  static WriterError unsupported_property_type(std::string writer, std::string property_type);
  static WriterError unknown_error(std::string msg);
  // `oss` is an operating-system string; it need not be valid UTF-8.
  static WriterError os_string_error(std::string oss);
  static WriterError scene_service_info_error(std::string message);
  static WriterError missing_i3s_data_error(std::string field);
  static WriterError incompatible_geometry_error(std::string arg);

  Kind kind() const noexcept { return kind_; }
  std::string message() const;
  // Variant name with its fields, e.g.
  // UnsupportedGeometryType { geom: "Pointset", fileformat: "USD-Writer" }.
  std::string debug_form() const;

 private:
  WriterError(Kind kind, std::string first, std::string second = {})
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

  Kind kind_;
  std::string first_;
  std::string second_;
};

// A report whose message is the error's message, without causes.
platform::ErrorReport writer_error_report(WriterError error,
                                          std::source_location loc = std::source_location::current());
[[noreturn]] void raise(WriterError error,
                        std::source_location loc = std::source_location::current());

// A report whose message is the system's text of the error followed by
// " (os error N)", without causes.
platform::ErrorReport io_error_report(int error_number,
                                      std::source_location loc = std::source_location::current());
[[noreturn]] void raise_io_error(int error_number,
                                 std::source_location loc = std::source_location::current());

}  // namespace orvex_writers
