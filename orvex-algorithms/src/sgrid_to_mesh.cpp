#include "orvex_algorithms/sgrid_to_mesh.hpp"

#include <utility>
#include <vector>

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
  // The grid's point list, when it holds it alone, serves the merge of the
  // runs and becomes the mesh's vertex list.
  convert_with_node_flags(grid, mesh, kDefaultRunFaces, [&grid] {
    std::vector<og::Point> points;
    if (grid.points.is_unique()) points = std::move(grid.points.mutable_data());
    grid = og::SGridGeometry{};
    return points;
  });
  grid = og::SGridGeometry{};
  return og::Geometry::make<og::GeometryKind::Tin>(std::move(mesh));
}

}  // namespace orvex_algorithms::segmentation
