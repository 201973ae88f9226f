/*
 * Creates collection parts and appends typed, still-empty members to them. A part is made with
 * new_geometry_part, or with new_geometry_part_obj, which passes flag 0. Each build_* function
 * derives the member's header from the part through inherit_header, appends the member through
 * append_member and returns a reference to it for the caller to fill.
 */
#include "orvex_geometry/collection.hpp"

#include "platform/fatal.hpp"

namespace orvex_geometry {

GeometryCollection new_geometry_part(platform::SharedText name, PropertyList properties,
                                     Point origin, std::uint8_t flag,
                                     std::vector<Property> columns) {
  GeometryCollection collection;
  collection.header.name = std::move(name);
  collection.header.columns = std::move(columns);
  collection.header.properties = std::move(properties);
  collection.header.origin = origin;
  collection.header.flag = flag;
  return collection;
}

// ObjPartHeader supplies no flag, so a part made here has flag 0.
GeometryCollection new_geometry_part_obj(ObjPartHeader header, std::vector<Property> columns) {
  return new_geometry_part(std::move(header.name), std::move(header.properties), header.origin, 0,
                           std::move(columns));
}

// The member copies the part's name, origin and flag as they are. Its properties come from
// inherit_properties applied to own_properties and the part's list. Its columns are the caller's
// when given, else a copy of the part's. Example: an empty optional copies the part's columns,
// while an optional holding an empty vector leaves the member with no columns.
GeometryHeader inherit_header(const GeometryCollection& collection, PropertyList own_properties,
                              std::optional<std::vector<Property>> own_columns) {
  const GeometryHeader& object = collection.header;
  GeometryHeader header;
  header.name = object.name;
  header.properties = inherit_properties(std::move(own_properties), object.properties);
  header.columns = own_columns ? std::move(*own_columns) : object.columns;
  header.origin = object.origin;
  header.flag = object.flag;
  return header;
}

namespace {

// Pushes the new member, then reads it back as Kind. The member was just made with Kind, so get_if
// finds it, and stop_text names that expectation for the unreachable call.
template <GeometryKind Kind>
Geometry::Payload<Kind>& append_member(GeometryCollection& collection,
                                       Geometry::Payload<Kind> payload, const char* stop_text) {
  collection.members.push_back(Geometry::make<Kind>(std::move(payload)));
  auto* appended = collection.members.back().get_if<Kind>();
  if (!appended) platform::unreachable(stop_text);
  return *appended;
}

// A part may stay empty (a file can open a part every other line): its
// lists take their blocks with their first change.
template <class Element>
PrimitiveGeometry<Element> empty_primitive(GeometryHeader header) {
  return PrimitiveGeometry<Element>{std::move(header), SharedBuffer<Point>::without_block(),
                                    SharedBuffer<Element>::without_block()};
}

}  // namespace

// Apart from its inherited header, the point set payload is default-constructed.
PointSetGeometry& build_point_set(GeometryCollection& collection, PropertyList own_properties,
                                  std::optional<std::vector<Property>> own_columns) {
  PointSetGeometry payload;
  payload.header = inherit_header(collection, std::move(own_properties), std::move(own_columns));
  return append_member<GeometryKind::PointSet>(collection, std::move(payload),
                                               "the member just appended is a point set");
}

// Tin, multi-line and tetrahedral members start as empty primitives, whose vertex and element
// buffers take a block only with their first change.
TinGeometry& build_tin(GeometryCollection& collection, PropertyList own_properties,
                       std::optional<std::vector<Property>> own_columns) {
  return append_member<GeometryKind::Tin>(
      collection,
      empty_primitive<Triangle>(
          inherit_header(collection, std::move(own_properties), std::move(own_columns))),
      "the member just appended is a tin");
}

MultiLineGeometry& build_multi_line(GeometryCollection& collection, PropertyList own_properties,
                                    std::optional<std::vector<Property>> own_columns) {
  return append_member<GeometryKind::MultiLine>(
      collection,
      empty_primitive<Segment>(
          inherit_header(collection, std::move(own_properties), std::move(own_columns))),
      "the member just appended is a multi-line");
}

TetrahedralGeometry& build_tetrahedral(GeometryCollection& collection,
                                       PropertyList own_properties,
                                       std::optional<std::vector<Property>> own_columns) {
  return append_member<GeometryKind::Tetrahedral>(
      collection,
      empty_primitive<Tetrahedron>(
          inherit_header(collection, std::move(own_properties), std::move(own_columns))),
      "the member just appended is a tetrahedral solid");
}

}  // namespace orvex_geometry
