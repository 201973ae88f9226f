#pragma once
// Stratigraphic grids are written as meshes: the USD and the OBJ writer each
// write a grid as the Tin that convert_to_mesh makes of it. Writers that run
// on one geometry (both platforms at once) can be handed that Tin instead,
// made once and shared, with the same files as the result.

#include "orvex_geometry/geometry.hpp"

namespace orvex_writers {

// Replaces every stratigraphic grid member of `collection` by its mesh, in
// place and in order; other members are left as they are. A grid's property
// columns go before the conversion (the mesh takes none) and the rest of the
// grid as soon as its mesh is made, so a collection that holds its grid
// alone holds a grid and a mesh only while the mesh is made. Fails as
// convert_to_mesh fails, leaving the members converted so far.
void convert_grids_to_meshes(orvex_geometry::GeometryCollection& collection);

}  // namespace orvex_writers
