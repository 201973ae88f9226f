/*
 * Checks that every vertex index named by a mesh's triangles or a line set's segments points at an
 * existing vertex, and throws a platform::ErrorReport if one does not. Each public overload passes
 * its elements, an index offset and a vertex count to check_part. check_part first asks all_below
 * for the largest index, a parallel reduction for long lists. Only when that fails does it rescan
 * the elements in order to report the first bad one, so valid input costs a single pass.
 */
#include "orvex_writers/writer_checks.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "platform/error_report.hpp"

namespace orvex_writers::writer_helper {

namespace og = orvex_geometry;

namespace {

// Builds the message, e.g. "Triangle 3 of Grid refers to vertex 7, but the geometry has 5
// vertices"; `index` is the element's position in the span and `vertex` is the index less the
// part's first vertex.
[[noreturn]] void raise_bad_index(std::string_view element, std::uint64_t index,
                                  const std::string& name, std::uint64_t vertex,
                                  std::uint64_t vertex_count, std::source_location loc) {
  throw platform::ErrorReport(std::string(element) + " " + std::to_string(index) + " of " + name +
                                  " refers to vertex " + std::to_string(vertex) +
                                  ", but the geometry has " + std::to_string(vertex_count) +
                                  " vertices",
                              loc);
}

// Whether every vertex index `indices_of(element)` names of the elements
// is below `count`; large lists are searched on the pool.
template <class Element, class Indices>
bool all_below(std::span<const Element> elements, std::uint64_t count, Indices indices_of) {
  // Lists of up to 65536 elements are scanned on the calling thread; longer ones are cut into
  // ranges of about this size.
  constexpr std::size_t kGrain = std::size_t{1} << 16;
  const auto highest = [&](std::size_t begin, std::size_t end) {
    std::uint64_t most = 0;
    for (std::size_t e = begin; e < end; ++e) {
      for (std::uint64_t vertex : indices_of(elements[e])) most = std::max(most, vertex);
    }
    return most;
  };
  // An empty list passes even when `count` is 0; otherwise a zero count fails, since no index is
  // below it.
  if (elements.size() <= kGrain) return elements.empty() || highest(0, elements.size()) < count;
  // The largest index over all ranges decides: 0 is the neutral start, and max joins partial
  // results in any order.
  return tbb::parallel_reduce(
             tbb::blocked_range<std::size_t>(0, elements.size(), kGrain), std::uint64_t{0},
             [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t most) {
               return std::max(most, highest(range.begin(), range.end()));
             },
             [](std::uint64_t a, std::uint64_t b) { return std::max(a, b); }) < count;
}

}  // namespace

namespace {

// Both return the indices by value, so `local` in check_part can shift its copy without touching
// the geometry.
std::array<std::uint64_t, 3> indices_of(const og::Triangle& t) { return t.vertices; }
std::array<std::uint64_t, 2> indices_of(const og::Segment& s) { return {s.start, s.end}; }

// Every index less `first` (an index below `first` wraps past `count`).
template <class Element>
void check_part(std::string_view element, const std::string& name,
                std::span<const Element> elements, std::uint64_t first, std::uint64_t count,
                std::source_location loc) {
  // Unsigned subtraction: with first = 10, index 12 becomes 2, and index 9 wraps to near 2^64,
  // which always fails `count`.
  const auto local = [first](const Element& e) {
    auto indices = indices_of(e);
    for (std::uint64_t& v : indices) v -= first;
    return indices;
  };
  // The rescan below runs only on failure, so it always finds an element and throws.
  if (all_below(elements, count, local)) return;
  // The first element in order with an index out of range is reported.
  for (std::size_t e = 0; e < elements.size(); ++e) {
    for (std::uint64_t vertex : local(elements[e])) {
      if (vertex >= count) raise_bad_index(element, e, name, vertex, count, loc);
    }
  }
}

}  // namespace

// The whole geometry is one part: offset 0, and every index must be below the vertex count.
void check_element_indices(const og::TinGeometry& geometry, std::source_location loc) {
  check_part("Triangle", geometry.header.name, geometry.elements.view(), 0,
             geometry.vertices.size(), loc);
}

void check_element_indices(const og::MultiLineGeometry& geometry, std::source_location loc) {
  check_part("Segment", geometry.header.name, geometry.elements.view(), 0,
             geometry.vertices.size(), loc);
}

// The element lists of a single part of a larger vertex list: indices must lie in [first, first +
// count).
void check_element_indices(const std::string& name, std::span<const og::Triangle> elements,
                           std::uint64_t first, std::uint64_t count, std::source_location loc) {
  check_part("Triangle", name, elements, first, count, loc);
}

void check_element_indices(const std::string& name, std::span<const og::Segment> elements,
                           std::uint64_t first, std::uint64_t count, std::source_location loc) {
  check_part("Segment", name, elements, first, count, loc);
}

}  // namespace orvex_writers::writer_helper
