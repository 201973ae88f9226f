#include "orvex_writers/lib.hpp"

#include <utility>

#include "orvex_geometry/errors.hpp"
#include "orvex_writers/writer_helper/mod.hpp"

namespace orvex_writers {

namespace og = orvex_geometry;

FileWriter write_obj(og::Geometry geometry, FileWriter file_writer, const ObjOptions& options) {
  ObjOptions context = options;
  // The files are named after the geometry, or after the first member of a
  // multi-part one.
  const og::Geometry* naming = &geometry;
  while (const auto* parts = naming->get_if<og::GeometryKind::Subdivided>()) {
    if (parts->members.empty()) og::raise(og::GeometryError::EmptyCollection{});
    naming = &parts->members.front();
  }
  context.base_name = std::string(og::geometry_name(*naming));
  obj::write_obj_file(std::move(geometry), file_writer, context);
  writer_helper::io_section([&] { file_writer.finish(); });
  return file_writer;
}

}  // namespace orvex_writers
