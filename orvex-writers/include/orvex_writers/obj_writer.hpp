#pragma once
// The OBJ writer: one geometry as a Wavefront OBJ file with its MTL material
// library, named after the geometry ("<name>.obj", "<name>.mtl"; each
// numbered apart when taken, the .obj naming its .mtl in "mtllib").
//
// Layout of the .obj text for one geometry, with the default options:
//   mtllib <mtl file>
//   usemtl mtl1
//   o <name>
//   v x z y 1.0          (one per vertex; the axis order follows the options)
//   vt u v               (meshes with "tex_u" and "tex_v" columns)
//   vn x z y             (meshes, when write_normals is set)
//   f a b c              (or "f a/a b/b c/c" when every vertex has a vt line)
//   l a b c ...          (runs of chained segments)
// A multi-part geometry is written member by member after "g group_<i>"
// lines, with relative (negative) indices. Tetrahedral solids and voxets are
// refused; stratigraphic and elevation grids are written as their meshes.
//
// Lines are formatted straight into the file buffers of the FileWriter.
// write_obj closes the folder's files through finish(), so an I/O error, a
// full disk included, fails the call. On failure the report is thrown and
// the FileWriter is dropped, its files keeping what was written so far.

#include <cstdint>
#include <optional>
#include <string>

#include "orvex_geometry/geometry.hpp"
#include "orvex_writers/file_writer.hpp"

namespace orvex_writers {

// Default values are the ones the program uses.
struct ObjOptions {
  // When present, the material is the line "newmtl mtl<n> <text>" instead of
  // the colour block.
  std::optional<std::string> material_text;
  // Set by write_obj from the geometry; a caller's value has no effect there.
  std::optional<std::string> base_name;
  // Materials written so far; each top-level geometry takes the next number.
  std::uint64_t material_count = 0;
  // Set: vertices and normals keep (x, y, z); clear: (x, z, -y).
  bool keep_z_up = false;
  // Set: y is negated before the axis order is applied.
  bool flip_y = true;
  // Set: meshes get one "vn" line per vertex.
  bool write_normals = false;
  // Set: the .obj file holds its "mtllib" line already; indices are relative.
  bool header_written = false;
};

// Writes `geometry` with a copy of `options`; hands the FileWriter back with
// every file closed. The geometry is only read, so another writer may read
// the same geometry on another thread meanwhile.
FileWriter write_obj(const orvex_geometry::Geometry& geometry, FileWriter file_writer,
                     const ObjOptions& options);

namespace obj {

// One top-level geometry: header, material, "o" line, body. Updates
// base_name, material_count and header_written in `context`.
void write_obj_file(const orvex_geometry::Geometry& geometry, FileWriter& file_writer,
                    ObjOptions& context);

// The body of a geometry that is not a collection, by kind.
void write_obj_geometry(const orvex_geometry::Geometry& geometry, FileWriter& file_writer,
                        const ObjOptions& context, const std::string& base_name,
                        bool absolute_indices);

// The body of a triangle mesh: "v", "vt", "vn" and "f" lines.
void write_obj_body(const orvex_geometry::TinGeometry& mesh, FileWriter& file_writer,
                    const ObjOptions& context, const std::string& base_name,
                    bool absolute_indices);

// The state the element writers share while the elements of one geometry
// are written.
struct ObjElementContext {
  // The 0-based end vertex of the last segment while an "l" line is open.
  std::optional<std::uint64_t> open_line_end;
  OutputFile* out = nullptr;
  // "v" lines written for the geometry.
  std::uint64_t vertex_count = 0;
  // "vt" lines written for the geometry (textured faces only).
  std::uint64_t texture_count = 0;
  bool absolute_indices = true;
};

// One segment: continues the open "l" line when it starts where the last one
// ended, else starts a new line. The caller ends an open line after the last
// segment (end_obj_lines).
void write_obj_line_elements(const orvex_geometry::Segment& segment, ObjElementContext& context);
void end_obj_lines(ObjElementContext& context);
// "f a b c".
void write_obj_face(const orvex_geometry::Triangle& triangle, ObjElementContext& context);
// "f a/ta b/tb c/tc", the texture index numbered like the vertex index.
void write_obj_textured_face(const orvex_geometry::Triangle& triangle, ObjElementContext& context);

}  // namespace obj
}  // namespace orvex_writers
