#include "orvex_geometry/merge.hpp"

#include <cstdint>
#include <source_location>
#include <utility>
#include <vector>

#include "mesh_checks.hpp"
#include "orvex_geometry/geometry_error.hpp"
#include "orvex_geometry/property_ops.hpp"
#include "platform/fatal.hpp"

namespace orvex_geometry {

namespace {

// The element with every vertex index moved up by `offset`. The indices were
// checked against the member's vertex count, and the offset counts vertices
// held in memory, so the sum cannot overflow.
Triangle shifted(const Triangle& e, std::uint64_t offset) {
  return Triangle{{e.vertices[0] + offset, e.vertices[1] + offset, e.vertices[2] + offset}};
}
Segment shifted(const Segment& e, std::uint64_t offset) {
  return Segment{e.start + offset, e.end + offset};
}
Tetrahedron shifted(const Tetrahedron& e, std::uint64_t offset) {
  return Tetrahedron{{e.vertices[0] + offset, e.vertices[1] + offset, e.vertices[2] + offset,
                      e.vertices[3] + offset}};
}

// What the result keeps of the first member's header: its name, its keyed
// properties without entries holding the empty value, origin and flag.
GeometryHeader first_member_header(const GeometryHeader& first) {
  GeometryHeader header;
  header.name = first.name;
  for (const PropertyEntry& entry : first.properties) {
    if (!entry.value.is_empty()) header.properties.push_back(entry);
  }
  header.origin = first.origin;
  header.flag = first.flag;
  return header;
}

// The vertex count of a member of the result's kind.
template <GeometryKind Kind>
std::size_t vertex_count(const Geometry& member) {
  if constexpr (Kind == GeometryKind::PointSet) {
    return member.get<Kind>().points.size();
  } else {
    return member.get<Kind>().vertices.size();
  }
}

// The element type of a mesh payload; a point set has none (unused stand-in).
template <class Payload>
struct ElementOf {
  using type = typename Payload::element_type;
};
template <>
struct ElementOf<PointSetGeometry> {
  using type = std::uint8_t;
};

// Adds one member of the result's kind to the merged lists.
template <GeometryKind Kind, class Element>
void merge_member(const Geometry::Payload<Kind>& part, std::vector<Point>& vertices,
                  std::vector<Element>& elements, AccumulatedColumns& columns,
                  std::uint64_t& offset, std::vector<Property> part_columns,
                  std::source_location location) {
  // A member without vertices and without columns (an empty part, whose
  // columns a reader leaves absent) adds nothing to the columns.
  bool adds_columns = !part_columns.empty();
  if constexpr (Kind != GeometryKind::PointSet) {
    const auto part_vertices = part.vertices.view();
    const auto part_elements = part.elements.view();
    adds_columns = adds_columns || !part_vertices.empty();
    detail::check_element_indices(part.header.name, part_elements, part_vertices.size(),
                                  location);
    vertices.insert(vertices.end(), part_vertices.begin(), part_vertices.end());
    for (const auto& element : part_elements) elements.push_back(shifted(element, offset));
    offset += part_vertices.size();
  } else {
    adds_columns = adds_columns || !part.points.empty();
    vertices.insert(vertices.end(), part.points.begin(), part.points.end());
    offset += part.points.size();
  }
  if (adds_columns) merge_part_properties(columns, std::move(part_columns));
}

// `members` is taken apart member by member when Consume is set, else only
// read (the columns of each member are copied, sharing their values).
template <GeometryKind Kind, bool Consume, class Members>
Geometry merge_members(Members& members, std::source_location location) {
  using Payload = Geometry::Payload<Kind>;
  using Element = typename ElementOf<Payload>::type;
  constexpr bool kHasElements = Kind != GeometryKind::PointSet;

  const Geometry& first = members.front();
  GeometryHeader header = first_member_header(first.get<Kind>().header);

  if constexpr (kHasElements) {
    if (members.size() == 1) {
      // One member (the parts of an object packed in it): its lists are the
      // merged ones as they stand, shared (or taken over), not copied.
      Payload result;
      if constexpr (Consume) {
        result = std::move(members.front().template get<Kind>());
      } else {
        result = members.front().template get<Kind>();
      }
      detail::check_element_indices(result.header.name, result.elements.view(),
                                    result.vertices.size(), location);
      AccumulatedColumns columns;
      if (!result.header.columns.empty() || !result.vertices.empty()) {
        merge_part_properties(columns, std::move(result.header.columns));
      }
      header.columns = std::move(columns.columns);
      result.header = std::move(header);
      return Geometry::make<Kind>(std::move(result));
    }
  }

  // Room for every contributing member at once, so the copies below never
  // reallocate.
  std::size_t total_vertices = 0;
  std::size_t total_elements = 0;
  for (const Geometry& member : members) {
    if (member.kind() != Kind) continue;
    total_vertices += vertex_count<Kind>(member);
    if constexpr (kHasElements) total_elements += member.get<Kind>().elements.size();
  }

  std::vector<Point> vertices;
  vertices.reserve(total_vertices);
  std::vector<Element> elements;
  if constexpr (kHasElements) elements.reserve(total_elements);
  AccumulatedColumns columns;
  std::uint64_t offset = 0;

  if constexpr (Consume) {
    // Each member is taken off the list and released once copied.
    while (!members.empty()) {
      Geometry member = std::move(members.front());
      members.pop_front();
      Payload* part = member.get_if<Kind>();
      if (!part) continue;
      std::vector<Property> part_columns = std::move(part->header.columns);
      merge_member<Kind>(*part, vertices, elements, columns, offset, std::move(part_columns),
                         location);
    }
  } else {
    // The members stay as they are: the payload is only read, and each
    // member's columns are copies that share their values until merged.
    for (const Geometry& member : members) {
      const Payload* part = member.get_if<Kind>();
      if (!part) continue;
      merge_member<Kind>(*part, vertices, elements, columns, offset,
                         part->header.columns, location);
    }
  }

  header.columns = std::move(columns.columns);
  Payload result;
  result.header = std::move(header);
  if constexpr (kHasElements) {
    result.vertices = SharedBuffer<Point>(std::move(vertices));
    result.elements = SharedBuffer<Element>(std::move(elements));
  } else {
    result.points = std::move(vertices);
  }
  return Geometry::make<Kind>(std::move(result));
}

}  // namespace

namespace {

// `packed`: a member may hold several parts (PackedParts), which are merged
// as if they were members of their own.
template <bool Consume, class Members>
Geometry merge_list(Members& members, bool packed) {
  const std::source_location location = std::source_location::current();
  if (members.empty()) raise(GeometryError::EmptyCollection{});
  if (members.size() == 1 && !packed) {
    if constexpr (Consume) {
      Geometry only = std::move(members.front());
      return only;
    } else {
      return members.front();
    }
  }
  switch (members.front().kind()) {
    case GeometryKind::PointSet:
      return merge_members<GeometryKind::PointSet, Consume>(members, location);
    case GeometryKind::Tin:
      return merge_members<GeometryKind::Tin, Consume>(members, location);
    case GeometryKind::MultiLine:
      return merge_members<GeometryKind::MultiLine, Consume>(members, location);
    case GeometryKind::Tetrahedral:
      return merge_members<GeometryKind::Tetrahedral, Consume>(members, location);
    case GeometryKind::Segy:
      return merge_members<GeometryKind::Segy, Consume>(members, location);
    case GeometryKind::Voxet:
    case GeometryKind::SGrid:
    case GeometryKind::ElevationGrid:
    case GeometryKind::AltVoxet:
      // Grid readers hand a grid over as the only member of its collection.
      platform::unreachable("a grid is the only member of its collection");
    case GeometryKind::Collection:
    case GeometryKind::Subdivided:
      platform::unreachable("a collection member is never a collection");
  }
  platform::unreachable("geometry kind out of range");
}

}  // namespace

Geometry merge_parts(GeometryCollection collection) {
  return merge_list<true>(collection.members, !collection.packed.empty());
}

Geometry merge_shared_parts(const GeometryCollection& collection) {
  return merge_list<false>(collection.members, !collection.packed.empty());
}

}  // namespace orvex_geometry
