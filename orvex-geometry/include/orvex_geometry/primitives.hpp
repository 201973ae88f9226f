#pragma once
// Points and the element records of the mesh kinds, the payload shared by
// triangle meshes, polylines, tetrahedral solids and seismic lines, and the
// typed appends the readers use to fill it.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "orvex_geometry/geometry_header.hpp"
#include "orvex_geometry/shared_buffer.hpp"

namespace orvex_geometry {

// A triangle of a Tin: three 0-based indices into `vertices`.
struct Triangle {
  std::array<std::uint64_t, 3> vertices{};
  bool operator==(const Triangle&) const = default;
};

// A segment of a MultiLine or Segy: start and end vertex.
struct Segment {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const Segment&) const = default;
};

// A tetrahedron of a Tetrahedral solid: four vertex indices.
struct Tetrahedron {
  std::array<std::uint64_t, 4> vertices{};
  bool operator==(const Tetrahedron&) const = default;
};

// The payload of Tin, MultiLine, Tetrahedral and Segy. Element indices are
// not checked when stored; a consumer that follows one checks it.
template <class Element>
struct PrimitiveGeometry {
  using element_type = Element;

  GeometryHeader header;
  SharedBuffer<Point> vertices;
  SharedBuffer<Element> elements;
};

// The element with its vertex indices counted from vertex `first` of its
// mesh (the first vertex of a part of a packed member). An index below
// `first` wraps past any vertex count, so a check of the result against the
// part's vertex count still refuses it.
inline Triangle counted_from(const Triangle& e, std::uint64_t first) {
  return Triangle{{e.vertices[0] - first, e.vertices[1] - first, e.vertices[2] - first}};
}
inline Segment counted_from(const Segment& e, std::uint64_t first) {
  return Segment{e.start - first, e.end - first};
}
inline Tetrahedron counted_from(const Tetrahedron& e, std::uint64_t first) {
  return Tetrahedron{{e.vertices[0] - first, e.vertices[1] - first, e.vertices[2] - first,
                      e.vertices[3] - first}};
}

using TinGeometry = PrimitiveGeometry<Triangle>;
using MultiLineGeometry = PrimitiveGeometry<Segment>;
using TetrahedralGeometry = PrimitiveGeometry<Tetrahedron>;
using SegyGeometry = PrimitiveGeometry<Segment>;

// An empty mesh payload: the header holds `name` (sharing the text when it
// is a SharedText) and the other values unchanged; `vertices` and `elements`
// are new, empty buffers.
template <class Element>
PrimitiveGeometry<Element> new_primitive_geometry(platform::SharedText name, Point origin,
                                                  std::vector<Property> columns,
                                                  PropertyList properties,
                                                  std::uint8_t flag) {
  PrimitiveGeometry<Element> geometry;
  geometry.header.name = std::move(name);
  geometry.header.columns = std::move(columns);
  geometry.header.properties = std::move(properties);
  geometry.header.origin = origin;
  geometry.header.flag = flag;
  return geometry;
}

// Appends (copy on write) and return the index of the new entry.
template <class Element>
std::uint64_t push_point(PrimitiveGeometry<Element>& geometry, Point point) {
  return geometry.vertices.push(point);
}
inline std::uint64_t push_triangle(TinGeometry& geometry, Triangle triangle) {
  return geometry.elements.push(triangle);
}
inline std::uint64_t push_segment(MultiLineGeometry& geometry, Segment segment) {
  return geometry.elements.push(segment);
}
inline std::uint64_t push_tetrahedron(TetrahedralGeometry& geometry, Tetrahedron tetrahedron) {
  return geometry.elements.push(tetrahedron);
}

}  // namespace orvex_geometry
