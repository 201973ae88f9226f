#include "orvex_writers/writer_checks.hpp"

#include <string>
#include <string_view>

#include "platform/error_report.hpp"

namespace orvex_writers::writer_helper {

namespace og = orvex_geometry;

namespace {

[[noreturn]] void raise_bad_index(std::string_view element, std::uint64_t index,
                                  const std::string& name, std::uint64_t vertex,
                                  std::uint64_t vertex_count, std::source_location loc) {
  throw platform::ErrorReport(std::string(element) + " " + std::to_string(index) + " of " + name +
                                  " refers to vertex " + std::to_string(vertex) +
                                  ", but the geometry has " + std::to_string(vertex_count) +
                                  " vertices",
                              loc);
}

}  // namespace

void check_element_indices(const og::TinGeometry& geometry, std::source_location loc) {
  const std::uint64_t count = geometry.vertices.size();
  const auto triangles = geometry.elements.view();
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    for (std::uint64_t vertex : triangles[t].vertices) {
      if (vertex >= count) raise_bad_index("Triangle", t, geometry.header.name, vertex, count, loc);
    }
  }
}

void check_element_indices(const og::MultiLineGeometry& geometry, std::source_location loc) {
  const std::uint64_t count = geometry.vertices.size();
  const auto segments = geometry.elements.view();
  for (std::size_t s = 0; s < segments.size(); ++s) {
    for (std::uint64_t vertex : {segments[s].start, segments[s].end}) {
      if (vertex >= count) raise_bad_index("Segment", s, geometry.header.name, vertex, count, loc);
    }
  }
}

}  // namespace orvex_writers::writer_helper
