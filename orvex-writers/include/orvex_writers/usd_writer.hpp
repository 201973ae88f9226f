#pragma once
// The USD ASCII writer: one geometry as one "<name>.usda" scene, Y up.
//
// A triangle mesh becomes a Mesh prim, polylines a BasisCurves prim of
// two-point linear curves (one per segment); both bind one UsdPreviewSurface
// material carrying the colour that pick_preferred_color chooses. Multi-part
// geometries are merged first; tetrahedral solids, stratigraphic grids and
// elevation grids are turned into meshes; point sets, voxets and seismic
// lines are refused with WriterError::UnsupportedGeometryType. Vertices
// (x, y, z) are written as (x, z, -y).
//
// Each call streams its text straight into the file buffer of the
// FileWriter; write_file then closes the folder's files through finish(), so
// an I/O error, a full disk included, fails the call. On failure the
// FileWriter is dropped (its files flushed and closed) and the report is
// thrown.

#include "orvex_geometry/geometry.hpp"
#include "orvex_writers/file_writer.hpp"

namespace orvex_writers::usd {

// The options of the USD writer; it has none.
struct UsdOptions {};

// Writes `geometry` into a new .usda file of `file_writer`'s folder and hands
// the FileWriter back with every file closed.
FileWriter write_file(orvex_geometry::Geometry geometry, FileWriter file_writer,
                      const UsdOptions& options);

// As write_file, for a geometry that other holders go on reading (another
// writer may read it on another thread meanwhile): the geometry is only read,
// a multi-part one merged from its members where they are.
FileWriter write_shared_file(const orvex_geometry::Geometry& geometry, FileWriter file_writer,
                             const UsdOptions& options);

// Dispatch by kind; a Collection or Subdivided geometry must be merged first.
FileWriter write_usd_geometry(FileWriter file_writer, orvex_geometry::Geometry geometry);

// The Mesh scene of a triangle mesh.
FileWriter write_usd_mesh(FileWriter file_writer, const orvex_geometry::TinGeometry& mesh);

// The BasisCurves scene of a line geometry: one two-point curve per segment.
FileWriter write_usd_lines(FileWriter file_writer, const orvex_geometry::MultiLineGeometry& lines);

}  // namespace orvex_writers::usd
