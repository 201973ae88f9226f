#include "orvex_writers/grid_meshes.hpp"

#include <utility>

#include "orvex_algorithms/sgrid_to_mesh.hpp"

namespace orvex_writers {

namespace og = orvex_geometry;

void convert_grids_to_meshes(og::GeometryCollection& collection) {
  for (og::Geometry& member : collection.members) {
    if (auto* grid = member.get_if<og::GeometryKind::SGrid>()) {
      // The mesh takes no property column of the grid: they go first, and
      // the rest of the grid as soon as the conversion no longer reads it.
      grid->header.columns = {};
      og::Geometry mesh = orvex_algorithms::segmentation::convert_to_mesh(std::move(*grid));
      member = std::move(mesh);
    }
  }
}

}  // namespace orvex_writers
