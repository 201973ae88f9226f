#pragma once
// The record at the start of every geometry payload.

#include <cstdint>
#include <string>
#include <vector>

#include "orvex_geometry/property.hpp"
#include "orvex_geometry/property_list.hpp"
#include "platform/shared_text.hpp"

namespace orvex_geometry {

// A point or vector of three doubles (z up).
struct Point {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  bool operator==(const Point&) const = default;
};
using Vec3 = Point;

struct GeometryHeader {
  // The parts of an object, the copies the writers take and the mesh merged
  // from the parts share the object's name.
  platform::SharedText name;
  // Per-element columns in reader order; copies share their value stores.
  std::vector<Property> columns;
  // Keyed properties of the whole geometry.
  PropertyList properties;
  // Point of reference: node (0, 0, 0) for grids, (0, 0, 0) for meshes.
  Point origin;
  // 1 when the object's z axis is temporal, else 0. Carried, never read.
  std::uint8_t flag = 0;
};

}  // namespace orvex_geometry
