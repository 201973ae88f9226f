#pragma once
// Stratigraphic grid to triangle mesh.

#include "orvex_algorithms/mesh_builder.hpp"
#include "orvex_geometry/geometry.hpp"

namespace orvex_algorithms::segmentation {

// The Tin made of the cell faces that the grid's node flags select: name,
// keyed properties, origin and flag copied from the grid, no property
// columns, vertices in the order of first insertion (z up, unchanged).
// A grid without node flags gives an empty Tin. A grid that breaks its
// invariants fails with an InvalidSGrid report (check_sgrid).
orvex_geometry::Geometry convert_to_mesh(const orvex_geometry::SGridGeometry& grid);

// The same, for a grid that is not needed afterwards: its lists are let go as
// soon as the conversion no longer reads them, which lowers the peak memory
// of the conversion by the grid's size. The grid is left empty.
orvex_geometry::Geometry convert_to_mesh(orvex_geometry::SGridGeometry&& grid);

}  // namespace orvex_algorithms::segmentation
