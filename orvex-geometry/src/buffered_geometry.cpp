/*
 * Turns a geometry into its buffered form by moving the payload into the matching boxed_ready_*
 * helper and rewrapping it under the same kind. Point sets, primitive meshes and lines, regular
 * grids and sgrids each go to their own helper. Collection and Subdivided both go through
 * collection_into_buffered, which calls into_buffered for every member, so nested collections are
 * handled by mutual recursion. The input is taken by value and consumed.
 */
#include "orvex_geometry/buffered_geometry.hpp"

namespace orvex_geometry {

Geometry into_buffered(Geometry geometry) {
  // The kind picks the payload type that get<> reads. Each case moves that payload out, so the
  // input geometry is left holding moved-from contents.
  switch (geometry.kind()) {
    case GeometryKind::PointSet:
      return Geometry::make<GeometryKind::PointSet>(
          boxed_ready_point_set(std::move(geometry.get<GeometryKind::PointSet>())));
    case GeometryKind::Tin:
      return Geometry::make<GeometryKind::Tin>(
          boxed_ready_primitive(std::move(geometry.get<GeometryKind::Tin>())));
    case GeometryKind::MultiLine:
      return Geometry::make<GeometryKind::MultiLine>(
          boxed_ready_primitive(std::move(geometry.get<GeometryKind::MultiLine>())));
    case GeometryKind::Tetrahedral:
      return Geometry::make<GeometryKind::Tetrahedral>(
          boxed_ready_primitive(std::move(geometry.get<GeometryKind::Tetrahedral>())));
    case GeometryKind::Segy:
      return Geometry::make<GeometryKind::Segy>(
          boxed_ready_primitive(std::move(geometry.get<GeometryKind::Segy>())));
    case GeometryKind::Voxet:
      return Geometry::make<GeometryKind::Voxet>(
          boxed_ready_grid(std::move(geometry.get<GeometryKind::Voxet>())));
    case GeometryKind::ElevationGrid:
      return Geometry::make<GeometryKind::ElevationGrid>(
          boxed_ready_grid(std::move(geometry.get<GeometryKind::ElevationGrid>())));
    case GeometryKind::AltVoxet:
      return Geometry::make<GeometryKind::AltVoxet>(
          boxed_ready_grid(std::move(geometry.get<GeometryKind::AltVoxet>())));
    case GeometryKind::SGrid:
      return Geometry::make<GeometryKind::SGrid>(
          boxed_ready_sgrid(std::move(geometry.get<GeometryKind::SGrid>())));
    case GeometryKind::Collection:
      return Geometry::make<GeometryKind::Collection>(
          collection_into_buffered(std::move(geometry.get<GeometryKind::Collection>())));
    case GeometryKind::Subdivided:
      return Geometry::make<GeometryKind::Subdivided>(
          collection_into_buffered(std::move(geometry.get<GeometryKind::Subdivided>())));
  }
  // Reached only when kind() returns a value outside the listed enumerators.
  platform::unreachable("geometry kind out of range");
}

GeometryCollection collection_into_buffered(GeometryCollection collection) {
  GeometryCollection result;
  // Header, empty_repeats and packed carry over unchanged; only the members are rebuilt.
  result.header = std::move(collection.header);
  result.empty_repeats = std::move(collection.empty_repeats);
  result.packed = std::move(collection.packed);
  // Members keep their order because they are popped from the front and pushed to the back. The
  // loop ends with collection.members empty.
  while (!collection.members.empty()) {
    // Take the member out before buffering it, so each member is held once.
    Geometry member = std::move(collection.members.front());
    collection.members.pop_front();
    result.members.push_back(into_buffered(std::move(member)));
  }
  return result;
}

}  // namespace orvex_geometry
