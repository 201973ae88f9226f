#pragma once
// Checks of the data invariants that the mesh conversions follow: element
// indices below the vertex count, and columns with a value for every vertex
// or element. Model files are untrusted, so a broken invariant is an error
// report, raised before any value is read.

#include <array>
#include <cstdint>
#include <source_location>
#include <span>
#include <string_view>

#include "orvex_geometry/geometry_header.hpp"
#include "orvex_geometry/primitives.hpp"

namespace orvex_geometry::detail {

// The vertex indices of one element.
inline const std::array<std::uint64_t, 3>& element_indices(const Triangle& e) {
  return e.vertices;
}
inline const std::array<std::uint64_t, 4>& element_indices(const Tetrahedron& e) {
  return e.vertices;
}
inline std::array<std::uint64_t, 2> element_indices(const Segment& e) { return {e.start, e.end}; }

// "Element {e} of \"{name}\" refers to vertex {v}, but there are only {n}
// vertices."
[[noreturn]] void raise_bad_element_index(std::string_view name, std::uint64_t element,
                                          std::uint64_t vertex, std::uint64_t vertex_count,
                                          std::source_location location);

// Raises for the first element index at or past vertex_count.
template <class Element>
void check_element_indices(std::string_view name, std::span<const Element> elements,
                           std::uint64_t vertex_count, std::source_location location) {
  for (std::size_t e = 0; e < elements.size(); ++e) {
    for (std::uint64_t v : element_indices(elements[e])) {
      if (v >= vertex_count) raise_bad_element_index(name, e, v, vertex_count, location);
    }
  }
}

// Raises for the first column holding fewer values than its alignment asks
// for: vertex_count for Points, element_count for Cells.
void check_column_lengths(const GeometryHeader& header, std::uint64_t vertex_count,
                          std::uint64_t element_count, std::source_location location);

}  // namespace orvex_geometry::detail
