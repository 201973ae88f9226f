#pragma once
// Joining the members of a multi-part geometry into one geometry.

#include "orvex_geometry/geometry.hpp"

namespace orvex_geometry {

// Turns the members of a Collection or Subdivided payload into one geometry
// of the first member's kind.
//
// - No member: the GeometryError EmptyCollection report ("The collection is
//   empty.").
// - One member: that member, unchanged.
// - Several members of a point, triangle, line, tetrahedron or seismic-line
//   kind: the vertices of every member of that kind, in member order, with
//   each member's element indices shifted by the number of vertices before
//   it; members of other kinds are left out. The columns are merged with
//   merge_part_properties (its messages when they do not agree); a member
//   with neither vertices nor columns (an empty part) is passed over there,
//   whatever the other members' columns are. The result
//   takes the first member's name, origin, flag and keyed properties (without
//   entries holding the empty value).
//
// A member whose element refers to a vertex it does not have is refused with
// an error report before its data are used. Members are released as soon as
// they have been copied.
Geometry merge_parts(GeometryCollection collection);

// The same result, from a collection that stays whole for its other holders
// (another thread may read it at the same time): members are only read, and
// each member's columns are copied (sharing their values) before they merge.
Geometry merge_shared_parts(const GeometryCollection& collection);

}  // namespace orvex_geometry
