#pragma once
// Bringing a geometry into the form the writers take, and reading a mesh's
// vertices and elements as streams.
//
// Every kind already holds its data in memory, so buffering a geometry hands
// its payload back unchanged (buffers and columns stay the same blocks); a
// collection is rebuilt member by member, in order, around its unchanged
// header.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "orvex_geometry/geometry.hpp"
#include "platform/fatal.hpp"

namespace orvex_geometry {

// The per-kind steps: each yields its payload unchanged.
inline PointSetGeometry boxed_ready_point_set(PointSetGeometry payload) { return payload; }
template <class Element>
PrimitiveGeometry<Element> boxed_ready_primitive(PrimitiveGeometry<Element> payload) {
  return payload;
}
inline RegularGrid boxed_ready_grid(RegularGrid payload) { return payload; }
inline SGridGeometry boxed_ready_sgrid(SGridGeometry payload) { return payload; }

// A Geometry of the same kind whose data are ready in memory; a collection's
// members are buffered one after the other and keep their order.
Geometry into_buffered(Geometry geometry);

// The collection's header, unchanged, with every member buffered in turn.
GeometryCollection collection_into_buffered(GeometryCollection collection);

// A stream over the entries of one shared buffer as they were when the
// stream was made. It is a holder of the buffer's block (a copy of the
// SharedBuffer), so the data stay alive
// while it runs and an append to the geometry's buffer copies the block first
// (copy on write) instead of changing the block the stream reads.
template <class T>
class ElementStream {
 public:
  ElementStream() = default;
  explicit ElementStream(const SharedBuffer<T>& buffer) : holder_(buffer), end_(buffer.size()) {}

  // The next entry (a copy), or none at the end. Never fails, never waits.
  std::optional<T> next() {
    if (next_ == end_) return std::nullopt;
    if (next_ >= holder_.size()) platform::unreachable("element stream index beyond its buffer");
    return holder_[next_++];
  }
  // The number of entries left, exact.
  std::uint64_t size_hint() const { return end_ - next_; }

 private:
  SharedBuffer<T> holder_;
  std::uint64_t next_ = 0;
  std::uint64_t end_ = 0;
};

// The points of a mesh's `vertices`, three doubles each.
template <class Element>
ElementStream<Point> vertex_stream(const PrimitiveGeometry<Element>& geometry) {
  return ElementStream<Point>(geometry.vertices);
}
// The elements of a mesh: Triangle of a Tin, Segment of a MultiLine or Segy,
// Tetrahedron of a Tetrahedral solid.
template <class Element>
ElementStream<Element> element_stream(const PrimitiveGeometry<Element>& geometry) {
  return ElementStream<Element>(geometry.elements);
}

// Both streams of one mesh.
template <class Element>
struct MeshStreams {
  ElementStream<Point> vertices;
  ElementStream<Element> elements;
};
template <class Element>
MeshStreams<Element> mesh_ready_future(const PrimitiveGeometry<Element>& geometry) {
  return MeshStreams<Element>{vertex_stream(geometry), element_stream(geometry)};
}

}  // namespace orvex_geometry
