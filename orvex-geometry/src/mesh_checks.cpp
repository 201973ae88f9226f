/*
 * Turns broken mesh invariants into platform::ErrorReport exceptions that carry the caller's
 * source location. One builds the report for an element naming a vertex past the end. The other
 * walks a header's columns and throws at the first one that is too short.
 */
#include "mesh_checks.hpp"

#include <string>

#include "platform/error_report.hpp"

namespace orvex_geometry::detail {

void raise_bad_element_index(std::string_view name, std::uint64_t element, std::uint64_t vertex,
                             std::uint64_t vertex_count, std::source_location location) {
  throw platform::ErrorReport("Element " + std::to_string(element) + " of \"" +
                                  std::string(name) + "\" refers to vertex " +
                                  std::to_string(vertex) + ", but there are only " +
                                  std::to_string(vertex_count) + " vertices.",
                              location);
}

void check_column_lengths(const GeometryHeader& header, std::uint64_t vertex_count,
                          std::uint64_t element_count, std::source_location location) {
  for (const Property& column : header.columns) {
    const bool per_point = column.alignment == PropertyAlignment::Points;
    // Any alignment other than Points is measured against the element count.
    const std::uint64_t wanted = per_point ? vertex_count : element_count;
    // Only a shortfall throws; a longer column passes, e.g. 12 values for 10 vertices.
    if (column.len() < wanted) {
      throw platform::ErrorReport("Property \"" + column.name.str() + "\" of \"" + header.name +
                                      "\" holds " + std::to_string(column.len()) +
                                      " values for " + std::to_string(wanted) +
                                      (per_point ? " vertices." : " elements."),
                                  location);
    }
  }
}

}  // namespace orvex_geometry::detail
