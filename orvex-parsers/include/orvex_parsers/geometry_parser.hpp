#pragma once
// The reader interface the driver uses: a parser object turns one model file,
// found below a root folder, into one GeometryCollection whose members are
// the file's parts. Reading completes within the call.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "orvex_geometry/geometry.hpp"
#include "orvex_geometry/property.hpp"

namespace orvex_parsers {

// Asks for the columns of one named property to be made with a chosen type
// instead of the type the file's data gives them.
struct PropertyRequest {
  std::string name;
  // Carried and copied with the request; no reader consults it.
  std::optional<std::string> second_name;
  orvex_geometry::PropertyType property_type = orvex_geometry::PropertyType::Float64;
};

class GeometryParser {
 public:
  virtual ~GeometryParser() = default;

  // Opens `file` (relative to `root`, or absolute) through open_in_root and
  // reads it. Throws a platform::ErrorReport on any failure; no partial
  // result. One parser object serves one call at a time.
  virtual orvex_geometry::GeometryCollection parse(std::filesystem::path root,
                                                   const std::filesystem::path& file) const = 0;

 protected:
  GeometryParser() = default;
  GeometryParser(const GeometryParser&) = default;
  GeometryParser& operator=(const GeometryParser&) = default;
};

// Calls parser.parse(root, file) and returns its result unchanged.
orvex_geometry::GeometryCollection parse_geometry(const GeometryParser& parser,
                                                  std::filesystem::path root,
                                                  const std::filesystem::path& file);

}  // namespace orvex_parsers
