#include "orvex_algorithms/sgrid_to_mesh.hpp"

#include <utility>

namespace orvex_algorithms::segmentation {

namespace og = orvex_geometry;

og::Geometry convert_to_mesh(const og::SGridGeometry& grid) {
  og::TinGeometry mesh = og::new_primitive_geometry<og::Triangle>(
      grid.header.name, grid.header.origin, {}, grid.header.properties, grid.header.flag);
  convert_with_node_flags(grid, mesh);
  return og::Geometry::make<og::GeometryKind::Tin>(std::move(mesh));
}

og::Geometry convert_to_mesh(og::SGridGeometry&& grid) {
  og::TinGeometry mesh = og::new_primitive_geometry<og::Triangle>(
      grid.header.name, grid.header.origin, {}, grid.header.properties, grid.header.flag);
  convert_with_node_flags(grid, mesh, kDefaultRunFaces, [&grid] { grid = og::SGridGeometry{}; });
  grid = og::SGridGeometry{};
  return og::Geometry::make<og::GeometryKind::Tin>(std::move(mesh));
}

}  // namespace orvex_algorithms::segmentation
