/*
 * Builds WriterError values and turns them into text and into thrown platform::ErrorReport
 * exceptions. Each factory stores a kind and one or two strings. message() gives the text for
 * users, and debug_form() gives a variant-and-fields rendering with quoted values. raise and
 * raise_io_error throw a report that carries the caller's source location. The I/O variants take
 * an OS error number instead of a WriterError.
 */
#include "orvex_writers/writer_error.hpp"

#include "platform/text.hpp"

namespace orvex_writers {

using platform::debug_quoted;

namespace {

// An operating-system string need not be UTF-8; its other bytes show as
// escapes of their code units.
std::string os_string_debug(std::string_view oss) {
  // Bytes that are not valid UTF-8 are escaped, so the text can be shown even when the string is
  // not valid UTF-8.
  return debug_quoted(oss, platform::InvalidUtf8::EscapeBytes);
}

}  // namespace

// Each factory keeps its arguments in order: the first goes to first_ and a second, if given, to
// second_; message and debug_form read them back by kind.
WriterError WriterError::invalid_filename(std::string filename) {
  return WriterError(Kind::InvalidFilename, std::move(filename));
}
WriterError WriterError::unsupported_geometry_type(std::string geom, std::string fileformat) {
  return WriterError(Kind::UnsupportedGeometryType, std::move(geom), std::move(fileformat));
}
WriterError WriterError::unsupported_property_type(std::string writer, std::string property_type) {
  return WriterError(Kind::UnsupportedPropertyType, std::move(writer), std::move(property_type));
}
WriterError WriterError::unknown_error(std::string msg) {
  return WriterError(Kind::UnknownError, std::move(msg));
}
WriterError WriterError::os_string_error(std::string oss) {
  return WriterError(Kind::OsStringError, std::move(oss));
}
WriterError WriterError::scene_service_info_error(std::string message) {
  return WriterError(Kind::SceneServiceInfoError, std::move(message));
}
WriterError WriterError::missing_i3s_data_error(std::string field) {
  return WriterError(Kind::MissingI3SDataError, std::move(field));
}
WriterError WriterError::incompatible_geometry_error(std::string arg) {
  return WriterError(Kind::IncompatibleGeometryError, std::move(arg));
}

// The stored strings are joined without quoting. Only OsStringError escapes its text.
std::string WriterError::message() const {
  switch (kind_) {
    case Kind::InvalidFilename:
      return "Try to open invalid file " + first_;
    case Kind::UnsupportedGeometryType:
    case Kind::UnsupportedPropertyType:
      // For example, unsupported_property_type("OBJ", "colour") reads "OBJ does not support
      // colour".
      return first_ + " does not support " + second_;
    case Kind::UnknownError:
      return first_;
    case Kind::OsStringError:
      return "Could not convert OsString [" + os_string_debug(first_) + "] to String";
    case Kind::SceneServiceInfoError:
      return "Error creating `SceneServiceInfo.json`: " + first_;
    case Kind::MissingI3SDataError:
      return "MissingI3SData is missing data that must be present: " + first_;
    case Kind::IncompatibleGeometryError:
      return "Geometry passed to I3S Writer cannot be processed (NB, currently only point-sets "
             "and 3D Objects are supported for this format): " +
             first_;
  }
  // Reached only when kind_ holds a value outside the listed enumerators; the text is then empty.
  return {};
}

std::string WriterError::debug_form() const {
  // `one` and `two` render a variant with one or two named fields, each value passed through
  // debug_quoted.
  const auto one = [&](const char* variant, const char* field) {
    return std::string(variant) + " { " + field + ": " + debug_quoted(first_) + " }";
  };
  const auto two = [&](const char* variant, const char* field1, const char* field2) {
    return std::string(variant) + " { " + field1 + ": " + debug_quoted(first_) + ", " + field2 +
           ": " + debug_quoted(second_) + " }";
  };
  switch (kind_) {
    case Kind::InvalidFilename: return one("InvalidFilename", "filename");
    case Kind::UnsupportedGeometryType:
      return two("UnsupportedGeometryType", "geom", "fileformat");
    case Kind::UnsupportedPropertyType:
      return two("UnsupportedPropertyType", "writer", "property_type");
    case Kind::UnknownError: return one("UnknownError", "msg");
    // Uses the byte-escaping form rather than `one`, so OS strings that are not valid UTF-8 still
    // render.
    case Kind::OsStringError: return "OsStringError { oss: " + os_string_debug(first_) + " }";
    case Kind::SceneServiceInfoError: return one("SceneServiceInfoError", "message");
    case Kind::MissingI3SDataError: return one("MissingI3SDataError", "field");
    case Kind::IncompatibleGeometryError: return one("IncompatibleGeometryError", "arg");
  }
  return {};
}

// Only message() goes into the report; the kind and the debug form are not kept.
platform::ErrorReport writer_error_report(WriterError error, std::source_location loc) {
  return platform::ErrorReport(error.message(), loc);
}

// Throws at once. `loc` is expected to default to the caller's location, so the report points at
// the raise site.
void raise(WriterError error, std::source_location loc) {
  throw writer_error_report(std::move(error), loc);
}

// The text comes from platform::os_error_message for the given error number, e.g. an errno value.
platform::ErrorReport io_error_report(int error_number, std::source_location loc) {
  return platform::ErrorReport(platform::os_error_message(error_number), loc);
}

void raise_io_error(int error_number, std::source_location loc) {
  throw io_error_report(error_number, loc);
}

}  // namespace orvex_writers
