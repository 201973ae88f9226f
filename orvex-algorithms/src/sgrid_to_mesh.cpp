#include "orvex_algorithms/sgrid_to_mesh.hpp"

#include <utility>

namespace orvex_algorithms::segmentation {

namespace og = orvex_geometry;

og::Geometry convert_to_mesh(const og::SGridGeometry& grid) {
  MeshBuilder builder;
  builder.mesh = og::new_primitive_geometry<og::Triangle>(
      grid.header.name, grid.header.origin, {}, grid.header.properties, grid.header.flag);
  builder.dedupe = true;
  builder = convert_to_mesh_with_matcher(grid, std::move(builder), node_flag_matcher);
  return og::Geometry::make<og::GeometryKind::Tin>(std::move(builder.mesh));
}

}  // namespace orvex_algorithms::segmentation
