#pragma once
// Starting an object under construction and adding its parts.
//
// A reader turns an object into one GeometryCollection: new_geometry_part
// (or new_geometry_part_obj) starts it with the object's header and no
// members, and at each part of the file a part builder appends one new, empty
// member of its kind and returns a reference to the member's payload, into
// which the reader pushes the part's vertices, elements and column values.
//
// The returned reference stays valid when later builders append further
// members (members live in a std::list), until that member is removed or the
// collection is destroyed or assigned to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex_geometry/geometry.hpp"
#include "platform/shared_text.hpp"

namespace orvex_geometry {

// The object's collection with `name` (sharing the text when it is a
// SharedText), the columns, the keyed properties, origin and flag, and no
// members.
GeometryCollection new_geometry_part(platform::SharedText name, PropertyList properties,
                                     Point origin, std::uint8_t flag,
                                     std::vector<Property> columns);

// What the OBJ reader knows of its object.
struct ObjPartHeader {
  platform::SharedText name;
  Point origin;
  PropertyList properties;
};
// As new_geometry_part, with flag 0.
GeometryCollection new_geometry_part_obj(ObjPartHeader header, std::vector<Property> columns);

// The header of a new member: the object's name (shared, not copied: an
// object of many parts holds its name once); `own_properties` merged with
// the object's keyed properties (inherit_properties); `own_columns` when given,
// else a copy of the object's columns (sharing their values); the object's
// origin and flag. Shared by every part builder.
GeometryHeader inherit_header(const GeometryCollection& collection, PropertyList own_properties,
                              std::optional<std::vector<Property>> own_columns);

// Part builders: append one new member (header from inherit_header, empty
// data) and return its payload. The member's vertex and element lists hold
// no block until their first change (SharedBuffer::without_block): they
// share nothing, and a part that stays empty costs no block. The readers pass no own
// properties and no own columns.
PointSetGeometry& build_point_set(GeometryCollection& collection, PropertyList own_properties = {},
                                  std::optional<std::vector<Property>> own_columns = std::nullopt);
TinGeometry& build_tin(GeometryCollection& collection, PropertyList own_properties = {},
                       std::optional<std::vector<Property>> own_columns = std::nullopt);
MultiLineGeometry& build_multi_line(GeometryCollection& collection, PropertyList own_properties = {},
                                    std::optional<std::vector<Property>> own_columns = std::nullopt);
TetrahedralGeometry& build_tetrahedral(GeometryCollection& collection,
                                       PropertyList own_properties = {},
                                       std::optional<std::vector<Property>> own_columns = std::nullopt);

}  // namespace orvex_geometry
