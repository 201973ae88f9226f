#pragma once
// Turning an elevation grid into a triangle mesh.

#include "orvex_geometry/geometry.hpp"

namespace orvex_geometry {

// One vertex per node with an elevation (row by row, i fastest) at
// (i·u.x + origin.x + j·v.x, i·u.y + origin.y + j·v.y, elevation); every
// column is filtered to the nodes that got a vertex. A cell with four such
// corners gives two triangles split along the diagonal whose midpoint lies
// nearer the cell's centroid (Q00–Q11 on a tie), a cell with three gives one.
// Returns a Tin geometry with the grid's name, origin, flag, keyed properties
// and filtered columns.
//
// Failures (GeometryError InvalidElevationGrid), checked in this order:
// no elevation data; fewer than two nodes along u or v; elevation values (or
// their no-data bits) not one per node. A column with another length than
// the node count fails with the message of filter.
Geometry elevation_grid_to_tin(RegularGrid grid);

}  // namespace orvex_geometry
