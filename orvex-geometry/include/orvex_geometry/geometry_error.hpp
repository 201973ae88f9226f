#pragma once
// GeometryError: the failures the geometry model detects, each with a fixed
// message. The variant index is the fixed discriminant. A value is turned into
// a platform::ErrorReport where it is raised, so the report records that
// place:
//   raise(GeometryError::EmptyCollection{});
//   raise(GeometryError::InvalidSGrid{"no points"});

#include <array>
#include <cstdint>
#include <source_location>
#include <string>
#include <variant>

#include "orvex_geometry/geometry_header.hpp"
#include "orvex_geometry/primitives.hpp"
#include "platform/error_report.hpp"

namespace orvex_geometry {

struct GeometryError {
  struct PropertyTypeMismatch {};            // 0
  struct StreamExhausted {};                 // 1
  struct NotEnoughPointsForConcaveHull {};   // 2
  struct PropertyNotFound {};                // 3
  struct NamedPropertyNotFound {             // 4
    std::string name;
  };
  struct BrokenConcaveHull {};               // 5
  struct NoPartsForCollection {              // 6
    std::string feature_name;
    std::int64_t feature_id = 0;
  };
  struct EmptyCollection {};                 // 7
  struct InvalidRegionFlags {};              // 8
  struct InvalidGridOrientation {            // 9 (the vectors are not in the message)
    std::array<Vec3, 3> axis{};
  };
  struct InvalidSGrid {                      // 10
    std::string msg;
  };
  struct InvalidSGridPropertyOutputType {};  // 11
  struct InvalidElevationGrid {              // 12
    std::string msg;
  };
  struct InvalidHex {                        // 13
    std::string hex;
  };
  struct InvalidGeologicalProfile {          // 14
    std::uint64_t line_idx = 0;
    std::string msg;
  };
  struct NormalizedZeroNormal {};            // 15
  struct DegeneratedTriangle {               // 16
    Triangle broken;
    std::array<Point, 3> vertices{};
  };

  using Variant =
      std::variant<PropertyTypeMismatch, StreamExhausted, NotEnoughPointsForConcaveHull,
                   PropertyNotFound, NamedPropertyNotFound, BrokenConcaveHull,
                   NoPartsForCollection, EmptyCollection, InvalidRegionFlags,
                   InvalidGridOrientation, InvalidSGrid, InvalidSGridPropertyOutputType,
                   InvalidElevationGrid, InvalidHex, InvalidGeologicalProfile,
                   NormalizedZeroNormal, DegeneratedTriangle>;
  Variant value;

  template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, GeometryError>)
  GeometryError(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

  std::size_t discriminant() const { return value.index(); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value); }
};

// The fixed message with its fields filled in.
std::string geometry_error_message(const GeometryError& error);

// The diagnostic form: the variant name, then for variants with fields the
// field names and values ("InvalidSGrid { msg: \"x\" }").
std::string geometry_error_debug(const GeometryError& error);

// The report for `error`, recording the caller's location.
platform::ErrorReport geometry_error_report(
    const GeometryError& error, std::source_location location = std::source_location::current());

// Throws the report for `error`, recording the caller's location.
[[noreturn]] void raise(const GeometryError& error,
                        std::source_location location = std::source_location::current());

}  // namespace orvex_geometry
