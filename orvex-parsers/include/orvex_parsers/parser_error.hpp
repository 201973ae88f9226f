#pragma once
// ParserError: the error enumeration of the model file readers.
//
// Each variant has a fixed message with its values inserted. A reader never
// hands a bare ParserError upward: the statement that detects the failure
// turns it into a platform::ErrorReport (raise / to_report), which records
// that statement's source location. A report made from a ParserError has no
// causes of its own; a reader of text adds where it failed (line_cause).

#include <cstdint>
#include <source_location>
#include <string>
#include <utility>
#include <variant>

#include "platform/error_report.hpp"

namespace orvex_parsers {

struct ParserError {
  struct InvalidSyntax {
    std::string t;
  };
  struct InvalidFile {
    std::string filename;
  };
  struct InvalidGeometry {
    std::string f_type;
    std::string msg;
  };
  struct IncompleteFile {};
  struct VoxetNotOrthogonal {};
  struct OneDimensionalVoxet {};
  struct BrokenGSurf {
    std::string msg;
  };
  struct IncompatibleProperties {
    std::string msg;
  };
  struct IncompatibleZAxis {
    std::string msg;
  };
  struct InvalidTimestamp {
    std::string format;
    std::string timestamp;
  };
  struct NonLocalPath {
    std::string root;
    std::string child;
  };
  struct ProfilePointOutsideOfPositionLine {
    double max_accepted_length = 0;
    double point_length = 0;
  };
  struct ProfilePointOutsideOfEpsilonDistance {
    double epsilon_distance = 0;
    double point_distance = 0;
  };
  struct ProfileInputBoxTooShifted {
    double translation_length = 0;
    double accepted_distance = 0;
  };
  struct ProfileInputBoxTooLarge {
    std::pair<double, double> box_scaling{0, 0};
    double margin = 0;
  };

  // Alternatives in discriminant order (0 InvalidSyntax ... 14 ProfileInputBoxTooLarge).
  using Value = std::variant<InvalidSyntax, InvalidFile, InvalidGeometry, IncompleteFile,
                             VoxetNotOrthogonal, OneDimensionalVoxet, BrokenGSurf,
                             IncompatibleProperties, IncompatibleZAxis, InvalidTimestamp,
                             NonLocalPath, ProfilePointOutsideOfPositionLine,
                             ProfilePointOutsideOfEpsilonDistance, ProfileInputBoxTooShifted,
                             ProfileInputBoxTooLarge>;

  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&>
  ParserError(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit by design

  // The discriminant, 0 to 14.
  std::uint64_t discriminant() const noexcept { return value.index(); }

  // The fixed message with the values inserted.
  std::string message() const;

  // Variant name and fields, e.g. `InvalidSyntax { t: "abc" }`.
  std::string debug_form() const;
};

// The report of a ParserError: its message, no causes, the caller's location.
platform::ErrorReport to_report(const ParserError& error,
                                std::source_location loc = std::source_location::current());

// Throws to_report(error, loc).
[[noreturn]] void raise(const ParserError& error,
                        std::source_location loc = std::source_location::current());

// The cause by which a reader of a text format says where in its input a
// failure lies: "at line N", lines counted from 1. The report's message
// stays the failure's own text.
std::string line_cause(std::uint64_t line);

}  // namespace orvex_parsers
