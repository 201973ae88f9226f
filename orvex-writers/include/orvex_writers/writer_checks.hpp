#pragma once
// Checks shared by the writers.

#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <utility>

#include "orvex_geometry/primitives.hpp"
#include "platform/error_report.hpp"

namespace orvex_writers::writer_helper {

// Raises a report when an element of `geometry` names a vertex at or beyond
// its vertex count, so that no writer writes an index that points nowhere:
//   "Triangle 4 of Top refers to vertex 9, but the geometry has 8 vertices"
void check_element_indices(const orvex_geometry::TinGeometry& geometry,
                           std::source_location loc = std::source_location::current());
void check_element_indices(const orvex_geometry::MultiLineGeometry& geometry,
                           std::source_location loc = std::source_location::current());
// The same for part of a mesh of that name: `elements` name vertices of the
// mesh counting from its first, and the part holds the `count` vertices from
// `first` on; an index is reported as the part's own (less `first`).
void check_element_indices(const std::string& name,
                           std::span<const orvex_geometry::Triangle> elements,
                           std::uint64_t first, std::uint64_t count,
                           std::source_location loc = std::source_location::current());
void check_element_indices(const std::string& name,
                           std::span<const orvex_geometry::Segment> elements,
                           std::uint64_t first, std::uint64_t count,
                           std::source_location loc = std::source_location::current());

// Runs `write`, a stretch of writes through OutputFile handles and nothing
// else, and raises an I/O error report from it again with the caller's
// location, so that the report names the writer whose write failed.
template <class Write>
void io_section(Write&& write, std::source_location loc = std::source_location::current()) {
  try {
    std::forward<Write>(write)();
  } catch (const platform::ErrorReport& report) {
    throw platform::ErrorReport(report.message(), report.causes(), loc);
  }
}

}  // namespace orvex_writers::writer_helper
