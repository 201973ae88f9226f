/*
 * Writes geometries as OBJ text with a companion MTL library in a FileWriter's folder. Each
 * write_obj_file call adds a material block to the .mtl file and usemtl and o records to the .obj
 * file. It then writes the geometry's v, vt, vn, f or l lines, or a g group for each member of a
 * collection and each part of a packed member. Large vertex, normal and face lists go through
 * write_in_chunks, and every run of writes sits in io_section so that an I/O error names its
 * writer. Files are fetched from the FileWriter by base name each time they are needed, since one
 * request may close a file fetched earlier. Indices are absolute only for the first non-collection
 * geometry written; all others are negative and count back from their own lines.
 */
#include "orvex_writers/obj_writer.hpp"

#include <cmath>
#include <limits>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvex_algorithms/sgrid_to_mesh.hpp"
#include "orvex_geometry/elevation_grid_to_tin.hpp"
#include "orvex_geometry/geometry_error.hpp"
#include "orvex_geometry/packed_parts.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "chunked_lines.hpp"
#include "orvex_writers/material_colour.hpp"
#include "orvex_writers/writer_checks.hpp"
#include "platform/error_report.hpp"
#include "platform/fatal.hpp"

namespace orvex_writers::obj {

namespace og = orvex_geometry;
using og::GeometryKind;
using og::Point;

namespace {

// This is an absolute threshold below which each component of a face normal or of a normal sum
// counts as zero. It does not scale with the mesh's size, so very small triangles count as
// degenerate too.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// The written axis order of a vertex or normal. Negation is subtraction
// from 0.0, so a negated zero is +0.0.
Point axis_order(const Point& p, const ObjOptions& context) {
  // With both options off, (1, 2, 3) is written as (1, 3, -2): z becomes the second axis and the
  // negated y the third. flip_y negates y first, so (1, 2, 3) becomes (1, 3, 2).
  const double y1 = context.flip_y ? 0.0 - p.y : p.y;
  if (context.keep_z_up) return {p.x, y1, p.z};
  return {p.x, p.z, 0.0 - y1};
}

// `head`, "x y z" and `tail`.
template <class Out>
void write_triple_line(Out& out, std::string_view head, const Point& p, std::string_view tail) {
  // The 16 spare bytes cover the head, the two spaces of the triple and the tail; the longest case
  // here is "v " with " 1.0\n".
  char* at = out.reserve(3 * detail::kNumberRoom + 16);
  at = detail::put_text(at, head);
  at = detail::put_triple(at, p.x, p.y, p.z);
  out.commit(detail::put_text(at, tail));
}

// "v x y z 1.0" for every point; returns the number of lines.
std::uint64_t write_vertex_lines(OutputFile& out, std::span<const Point> points,
                                 const ObjOptions& context) {
  // The callable is generic, so the same text goes straight into the file or into a chunk buffer.
  // It only reads points and context, as the parallel formatting requires.
  detail::write_in_chunks(out, points.size(), [&](auto& sink, std::uint64_t i) {
    write_triple_line(sink, "v ", axis_order(points[i], context), " 1.0\n");
  });
  // The count becomes vertex_count, from which relative face and line indices count back.
  return points.size();
}

// Part of a mesh's lists: the mesh's vertices [first, first +
// vertices.size()), the elements that use them, whose indices count from the
// mesh's first vertex, and the texture columns' rows [rows_begin, rows_end).
// A whole mesh is its part from 0 with every row; a packed member's part is
// written so without being copied out.
template <class Element>
struct MeshPart {
  const og::GeometryHeader* header = nullptr;
  std::span<const Point> vertices;
  std::span<const Element> elements;
  // counted_from subtracts this, so that element indices address `vertices`.
  std::uint64_t first = 0;
  std::uint64_t rows_begin = 0;
  // The largest value lets write_texture_lines stop at the shorter column's end.
  std::uint64_t rows_end = std::numeric_limits<std::uint64_t>::max();
};

template <class Element>
MeshPart<Element> whole(const og::PrimitiveGeometry<Element>& mesh) {
  // The part covering the whole mesh: first is 0 and every row is included.
  return {&mesh.header, mesh.vertices.view(), mesh.elements.view()};
}

// The first vertex-aligned Float64 column of that name, or nullptr.
const og::Float64Column* texture_column(const og::GeometryHeader& header, std::string_view name) {
  // A column of that name is skipped unless it is aligned with points, typed Float64 and castable
  // to a Float64Column.
  for (const og::Property& column : header.columns) {
    if (column.name == name && column.alignment == og::PropertyAlignment::Points &&
        column.type == og::PropertyType::Float64) {
      if (const auto* values = column.as<og::Float64Column>()) return values;
    }
  }
  return nullptr;
}

// "vt u v" for the pairs of the two columns' rows [first, end), up to the
// shorter one's end; a missing value repeats the last value written (0
// before the first). Returns the number of lines.
std::uint64_t write_texture_lines(OutputFile& out, const og::Float64Column& u_column,
                                  const og::Float64Column& v_column, std::uint64_t first,
                                  std::uint64_t end) {
  // With a u column of 5 rows, a v column of 4 and no end limit, stop is 4: from first 0 that
  // gives 4 lines, and from first 6 it gives none.
  const std::uint64_t stop = std::min({u_column.len(), v_column.len(), end});
  double u = 0.0;
  double v = 0.0;
  for (std::uint64_t i = first; i < stop; ++i) {
    // value_or keeps the previous value for a missing row, so a line is still written and the vt
    // lines stay aligned with the rows.
    u = u_column.get(i).value_or(u);
    v = v_column.get(i).value_or(v);
    out.write("vt ");
    out.write_number(u);
    out.put(' ');
    out.write_number(v);
    out.put('\n');
  }
  return stop > first ? stop - first : 0;
}

// One unit normal per vertex: the normalised sum of the (unnormalised) face
// normals of the triangles that use it, in triangle order; (0, 0, 0) for an
// unused vertex. Vertices are settled in index order: the first vertex with
// a degenerate triangle fails with that triangle (its earliest one), a used
// vertex whose sum vanishes fails with NormalizedZeroNormal.
std::vector<Point> vertex_normals(const MeshPart<og::Triangle>& mesh) {
  const auto vertices = mesh.vertices;
  const auto triangles = mesh.elements;
  constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  std::vector<Point> sums(vertices.size());
  std::vector<std::uint64_t> first_degenerate(vertices.size(), kNone);
  std::vector<std::uint8_t> used(vertices.size(), 0);
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    // counted_from turns mesh-wide indices into indices into this part's vertices;
    // check_element_indices has already checked that they fit.
    const auto index = og::counted_from(triangles[t], mesh.first).vertices;
    const Point& p0 = vertices[index[0]];
    const Point& p1 = vertices[index[1]];
    const Point& p2 = vertices[index[2]];
    const Point u{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const Point v{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    // The face normal is the cross product of the two edges from p0, left unnormalised, so a
    // larger triangle weighs more in its vertices' sums.
    const Point n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const bool degenerate =
        std::abs(n.x) < kEpsilon && std::abs(n.y) < kEpsilon && std::abs(n.z) < kEpsilon;
    // A degenerate triangle still marks its vertices as used but adds nothing to their sums; its
    // error waits for the second pass, so vertex order, not triangle order, picks what is
    // reported.
    for (std::uint64_t m : index) {
      used[m] = 1;
      if (degenerate) {
        if (first_degenerate[m] == kNone) first_degenerate[m] = t;
      } else {
        sums[m].x += n.x;
        sums[m].y += n.y;
        sums[m].z += n.z;
      }
    }
  }
  // The lowest-numbered used vertex that either touches a degenerate triangle or has a vanishing
  // sum decides which error is raised.
  for (std::size_t m = 0; m < vertices.size(); ++m) {
    if (used[m] == 0) continue;  // stays (0, 0, 0)
    if (first_degenerate[m] != kNone) {
      // The error carries the triangle with part-relative indices, together with its three points.
      const og::Triangle broken = og::counted_from(triangles[first_degenerate[m]], mesh.first);
      og::raise(og::GeometryError::DegeneratedTriangle{
          broken,
          {vertices[broken.vertices[0]], vertices[broken.vertices[1]],
           vertices[broken.vertices[2]]}});
    }
    Point& s = sums[m];
    if (std::abs(s.x) < kEpsilon && std::abs(s.y) < kEpsilon && std::abs(s.z) < kEpsilon) {
      og::raise(og::GeometryError::NormalizedZeroNormal{});
    }
    // At least one component is at least kEpsilon here, so the length is nonzero.
    const double length = std::sqrt((s.x * s.x + s.y * s.y) + s.z * s.z);
    s = {s.x / length, s.y / length, s.z / length};
  }
  return sums;
}

// A 0-based vertex index as written: 1-based, or negative from the end of
// the `count` lines written for this geometry.
std::int64_t written_index(std::uint64_t index, std::uint64_t count, bool absolute) {
  // In absolute mode index 0 becomes 1. In relative mode with count 8, index 0 becomes -8 and
  // index 7 becomes -1, the last line written, with no need to know how many lines came before
  // this geometry.
  if (absolute) return static_cast<std::int64_t>(index) + 1;
  return static_cast<std::int64_t>(index) - static_cast<std::int64_t>(count);
}

// The material block of material number `material` in the .mtl file.
void write_material(OutputFile& mtl, std::uint64_t material, const og::Color& colour,
                    const ObjOptions& context) {
  // Material 3 gives "newmtl mtl3". When material_text is set, it follows on the same line and
  // replaces all the colour lines.
  mtl.write("newmtl mtl");
  mtl.write_integer(material);
  if (context.material_text) {
    mtl.put(' ');
    mtl.write(*context.material_text);
    mtl.put('\n');
    return;
  }
  // The colour serves as both the ambient and the diffuse reflectance.
  for (std::string_view key : {"\nKa ", "\nKd "}) {
    mtl.write(key);
    mtl.write_number(colour.red);
    mtl.put(' ');
    mtl.write_number(colour.green);
    mtl.put(' ');
    mtl.write_number(colour.blue);
  }
  // There is no specular reflectance, and the alpha becomes the dissolve value d.
  mtl.write("\nKs 0.0 0.0 0.0\nd ");
  mtl.write_number(colour.alpha);
  mtl.put('\n');
}

// "f a b c".
template <class Out>
void write_face_line(Out& out, const og::Triangle& triangle, const ObjElementContext& context) {
  // The room holds 'f', three times a space and an integer, and the newline.
  char* at = out.reserve(3 * (1 + detail::kIntegerRoom) + 2);
  *at++ = 'f';
  for (std::uint64_t vertex : triangle.vertices) {
    *at++ = ' ';
    at = platform::write_integer(
        at, written_index(vertex, context.vertex_count, context.absolute_indices));
  }
  *at++ = '\n';
  out.commit(at);
}

// "f a/ta b/tb c/tc".
template <class Out>
void write_textured_face_line(Out& out, const og::Triangle& triangle,
                              const ObjElementContext& context) {
  char* at = out.reserve(3 * (2 + 2 * detail::kIntegerRoom) + 2);
  *at++ = 'f';
  for (std::uint64_t vertex : triangle.vertices) {
    *at++ = ' ';
    at = platform::write_integer(
        at, written_index(vertex, context.vertex_count, context.absolute_indices));
    *at++ = '/';
    // Texture indices count back from texture_count, not vertex_count, so relative indices land on
    // this geometry's vt lines even when there are more vt lines than v lines.
    at = platform::write_integer(
        at, written_index(vertex, context.texture_count, context.absolute_indices));
  }
  *at++ = '\n';
  out.commit(at);
}

[[noreturn]] void unsupported(const char* message,
                              std::source_location loc = std::source_location::current()) {
  // Through the default argument, the report names the location of unsupported's caller.
  throw platform::ErrorReport(message, loc);
}

void write_line_part(const MeshPart<og::Segment>& lines, FileWriter& file_writer,
                     const ObjOptions& context, const std::string& base_name,
                     bool absolute_indices) {
  // Indices are checked before a file is requested or a line is written, so a bad part writes none
  // of its own lines.
  writer_helper::check_element_indices(lines.header->name, lines.elements, lines.first,
                                       lines.vertices.size());
  ObjElementContext elements;
  elements.out = &file_writer.get_or_create_file(base_name, "obj").writer;
  elements.absolute_indices = absolute_indices;
  writer_helper::io_section([&] {
    elements.vertex_count = write_vertex_lines(*elements.out, lines.vertices, context);
    // Segments are written one at a time and in order, not in chunks, since each one may extend
    // the line the previous one left open.
    for (const og::Segment& segment : lines.elements) {
      write_obj_line_elements(og::counted_from(segment, lines.first), elements);
    }
    // This ends the last open line, so the next record starts on a line of its own.
    end_obj_lines(elements);
  });
}

void write_line_geometry(const og::MultiLineGeometry& lines, FileWriter& file_writer,
                         const ObjOptions& context, const std::string& base_name,
                         bool absolute_indices) {
  write_line_part(whole(lines), file_writer, context, base_name, absolute_indices);
}

void write_tin_part(const MeshPart<og::Triangle>& mesh, const og::Float64Column* u_column,
                    const og::Float64Column* v_column, FileWriter& file_writer,
                    const ObjOptions& context, const std::string& base_name,
                    bool absolute_indices);

}  // namespace

void write_obj_line_elements(const og::Segment& segment, ObjElementContext& context) {
  OutputFile& out = *context.out;
  const bool absolute = context.absolute_indices;
  // A segment that starts where the open line ended adds only its end: with absolute indices,
  // (0,1), (1,2), (5,6) give "l 1 2 3" and "l 6 7".
  if (context.open_line_end && *context.open_line_end == segment.start) {
    out.put(' ');
    out.write_integer(written_index(segment.end, context.vertex_count, absolute));
  } else {
    if (context.open_line_end) out.put('\n');
    out.write("l ");
    out.write_integer(written_index(segment.start, context.vertex_count, absolute));
    out.put(' ');
    out.write_integer(written_index(segment.end, context.vertex_count, absolute));
  }
  // The end is remembered even when a new line starts, so the next segment may continue it.
  context.open_line_end = segment.end;
}

void end_obj_lines(ObjElementContext& context) {
  if (context.open_line_end) context.out->put('\n');
  // The reset lets the same context serve a later geometry.
  context.open_line_end.reset();
}

void write_obj_face(const og::Triangle& triangle, ObjElementContext& context) {
  write_face_line(*context.out, triangle, context);
}

void write_obj_textured_face(const og::Triangle& triangle, ObjElementContext& context) {
  write_textured_face_line(*context.out, triangle, context);
}

void write_obj_body(const og::TinGeometry& mesh, FileWriter& file_writer,
                    const ObjOptions& context, const std::string& base_name,
                    bool absolute_indices) {
  // The texture columns are looked up by name; unless both are found, the faces are written
  // untextured.
  obj::write_tin_part(obj::whole(mesh), obj::texture_column(mesh.header, "tex_u"),
                      obj::texture_column(mesh.header, "tex_v"), file_writer, context, base_name,
                      absolute_indices);
}

namespace {

void write_tin_part(const MeshPart<og::Triangle>& mesh, const og::Float64Column* u_column,
                    const og::Float64Column* v_column, FileWriter& file_writer,
                    const ObjOptions& context, const std::string& base_name,
                    bool absolute_indices) {
  writer_helper::check_element_indices(mesh.header->name, mesh.elements, mesh.first,
                                       mesh.vertices.size());
  ObjElementContext elements;
  elements.absolute_indices = absolute_indices;
  // The reference is kept for the whole part, because no other file is requested before the part
  // is done.
  OutputFile& out = file_writer.get_or_create_file(base_name, "obj").writer;
  elements.out = &out;
  writer_helper::io_section([&] {
    elements.vertex_count = write_vertex_lines(out, mesh.vertices, context);
    if (u_column && v_column) {
      // The vt lines follow the v lines directly and use the part's own row range.
      elements.texture_count =
          write_texture_lines(out, *u_column, *v_column, mesh.rows_begin, mesh.rows_end);
    }
  });
  // A face refers to the texture line of each of its vertices, so only a
  // full set of lines makes textured faces.
  const bool textured = u_column && v_column && elements.texture_count >= elements.vertex_count;

  if (context.write_normals) {
    // Normals are computed outside io_section, so a geometry error raised here is not given this
    // writer's location.
    const std::vector<Point> normals = vertex_normals(mesh);
    writer_helper::io_section([&] {
      // One vn line per vertex, in vertex order, each passed through the same axis order as the
      // vertices.
      detail::write_in_chunks(out, normals.size(), [&](auto& sink, std::uint64_t i) {
        write_triple_line(sink, "vn ", axis_order(normals[i], context), "\n");
      });
    });
  }

  writer_helper::io_section([&] {
    const auto triangles = mesh.elements;
    const std::uint64_t first = mesh.first;
    // The choice is made once per part, so every face of a part has the same form.
    if (textured) {
      detail::write_in_chunks(out, triangles.size(), [&](auto& sink, std::uint64_t t) {
        write_textured_face_line(sink, og::counted_from(triangles[t], first), elements);
      });
    } else {
      detail::write_in_chunks(out, triangles.size(), [&](auto& sink, std::uint64_t t) {
        write_face_line(sink, og::counted_from(triangles[t], first), elements);
      });
    }
  });
}

}  // namespace

void write_obj_geometry(const og::Geometry& geometry, FileWriter& file_writer,
                        const ObjOptions& context,
                        const std::string& base_name, bool absolute_indices) {
  switch (geometry.kind()) {
    case GeometryKind::PointSet: {
      // A point set writes only v lines; no element refers to them.
      OutputFile& out = file_writer.get_or_create_file(base_name, "obj").writer;
      writer_helper::io_section(
          [&] { write_vertex_lines(out, geometry.get<GeometryKind::PointSet>().points, context); });
      return;
    }
    case GeometryKind::Tin:
      write_obj_body(geometry.get<GeometryKind::Tin>(), file_writer, context, base_name,
                     absolute_indices);
      return;
    case GeometryKind::MultiLine:
      write_line_geometry(geometry.get<GeometryKind::MultiLine>(), file_writer, context,
                          base_name, absolute_indices);
      return;
    case GeometryKind::Segy:
      // A Segy geometry is written in the same way as a line set.
      write_line_geometry(geometry.get<GeometryKind::Segy>(), file_writer, context, base_name,
                          absolute_indices);
      return;
    case GeometryKind::Tetrahedral:
      unsupported("Tetrahedron based geometries are currently not supported by the obj writer.");
    case GeometryKind::Voxet:
    case GeometryKind::AltVoxet:
      unsupported("Voxets are not supported by the obj writer.");
    case GeometryKind::SGrid: {
      // The converted mesh lives only for this call, and its texture columns are looked up in its
      // own header.
      const og::Geometry mesh =
          orvex_algorithms::segmentation::convert_to_mesh(geometry.get<GeometryKind::SGrid>());
      write_obj_body(mesh.get<GeometryKind::Tin>(), file_writer, context, base_name,
                     absolute_indices);
      return;
    }
    case GeometryKind::ElevationGrid: {
      const og::Geometry mesh =
          og::elevation_grid_to_tin(geometry.get<GeometryKind::ElevationGrid>());
      const auto* tin = mesh.get_if<GeometryKind::Tin>();
      if (tin == nullptr) platform::unreachable("an elevation grid converts to a tin");
      write_obj_body(*tin, file_writer, context, base_name, absolute_indices);
      return;
    }
    case GeometryKind::Collection:
    case GeometryKind::Subdivided:
      platform::unreachable("collections are handled earlier");
  }
  platform::unreachable("geometry kind out of range");
}

namespace {

// One part of a packed member, as write_obj_geometry writes the part as a
// member of its own (indices relative); `u` and `v` are the member's
// texture columns.
void write_packed_part(const og::Geometry& member, const og::PartRange& range,
                       const og::Float64Column* u, const og::Float64Column* v,
                       FileWriter& file_writer, const ObjOptions& context,
                       const std::string& base_name) {
  // Cuts the member's lists down to the part's range. first is set to vertices_begin, so
  // member-wide element indices count from the part's first vertex, and the rows come from the
  // range.
  const auto part = [&range](const auto& mesh) {
    const auto vertices = mesh.vertices.view();
    const auto elements = mesh.elements.view();
    // The range is checked before subspan, because a subspan beyond the end is undefined.
    if (range.vertices_begin > range.vertices_end || range.vertices_end > vertices.size() ||
        range.elements_begin > range.elements_end || range.elements_end > elements.size()) {
      platform::unreachable("a packed part lies within its member");
    }
    using Element = typename std::remove_cvref_t<decltype(mesh)>::element_type;
    return MeshPart<Element>{
        &mesh.header,
        vertices.subspan(range.vertices_begin, range.vertices_end - range.vertices_begin),
        elements.subspan(range.elements_begin, range.elements_end - range.elements_begin),
        range.vertices_begin, range.rows_begin, range.rows_end};
  };
  switch (member.kind()) {
    case GeometryKind::PointSet: {
      const auto& points = member.get<GeometryKind::PointSet>().points;
      if (range.vertices_begin > range.vertices_end || range.vertices_end > points.size()) {
        platform::unreachable("a packed part lies within its member");
      }
      OutputFile& out = file_writer.get_or_create_file(base_name, "obj").writer;
      writer_helper::io_section([&] {
        write_vertex_lines(out,
                           std::span<const Point>(points).subspan(
                               range.vertices_begin, range.vertices_end - range.vertices_begin),
                           context);
      });
      return;
    }
    case GeometryKind::Tin:
      // Only a tin part gets the texture columns, and every part is written with relative indices.
      write_tin_part(part(member.get<GeometryKind::Tin>()), u, v, file_writer, context, base_name,
                     false);
      return;
    case GeometryKind::MultiLine:
      write_line_part(part(member.get<GeometryKind::MultiLine>()), file_writer, context,
                      base_name, false);
      return;
    case GeometryKind::Segy:
      write_line_part(part(member.get<GeometryKind::Segy>()), file_writer, context, base_name,
                      false);
      return;
    case GeometryKind::Tetrahedral:
      unsupported("Tetrahedron based geometries are currently not supported by the obj writer.");
    default:
      platform::unreachable("only meshes and point sets are packed");
  }
}

}  // namespace

void write_obj_file(const og::Geometry& geometry, FileWriter& file_writer, ObjOptions& context) {
  // An unset base name is taken from this geometry; write_obj sets it beforehand.
  if (!context.base_name) context.base_name = std::string(og::geometry_name(geometry));
  const std::string base_name = *context.base_name;
  // Each call adds one material, numbered one above the previous count, and this geometry's usemtl
  // line names it.
  const std::uint64_t material = ++context.material_count;

  if (!context.header_written) {
    // The obj file is requested first so that it is created before the mtl file; its writer is
    // fetched again after the mtl request, which could have closed it.
    file_writer.get_or_create_file(base_name, "obj");
    const std::string mtl_name = file_writer.get_or_create_file(base_name, "mtl").file_name;
    OutputFile& obj = file_writer.get_or_create_file(base_name, "obj").writer;
    writer_helper::io_section([&] {
      obj.write("mtllib ");
      obj.write(mtl_name);
      obj.put('\n');
    });
  }

  // The colour comes from the whole geometry's properties, so every member of a collection shares
  // one material.
  const og::Color colour = writer_helper::pick_preferred_color(writer_helper::kPreferredColors,
                                                               geometry.header().properties);
  {
    OutputFile& mtl = file_writer.get_or_create_file(base_name, "mtl").writer;
    writer_helper::io_section([&] { write_material(mtl, material, colour, context); });
  }
  {
    OutputFile& obj = file_writer.get_or_create_file(base_name, "obj").writer;
    writer_helper::io_section([&] {
      obj.write("usemtl mtl");
      obj.write_integer(material);
      obj.write("\no ");
      obj.write(og::geometry_name(geometry));
      obj.put('\n');
    });
  }

  const og::GeometryCollection* collection = geometry.get_if<GeometryKind::Collection>();
  // Only a plain collection names each group after its member's subfeature kind, as in "g
  // group_2_" followed by the kind text.
  const bool named_groups = collection != nullptr;
  if (!collection) collection = geometry.get_if<GeometryKind::Subdivided>();
  if (collection) {
    // group counts across all members and packed parts, so group names do not repeat within one
    // call.
    std::uint64_t group = 0;
    std::uint64_t ordinal = 0;
    // Both lists are walked alongside the members and advance only on a match, so they must be in
    // ascending member order with at most one entry per member.
    auto repeat = collection->empty_repeats.begin();
    auto packed = collection->packed.begin();
    for (const og::Geometry& member : collection->members) {
      const std::string* kind =
          named_groups ? og::get_property(member, og::PropertyKey::SubfeatureKind{}).text()
                       : nullptr;
      const auto write_group_line = [&] {
        OutputFile& obj = file_writer.get_or_create_file(base_name, "obj").writer;
        writer_helper::io_section([&] {
          obj.write("g group_");
          obj.write_integer(group);
          if (kind) {
            obj.put('_');
            obj.write(*kind);
          }
          obj.put('\n');
        });
        ++group;
      };
      if (packed != collection->packed.end() && packed->member == ordinal) {
        // A group for each part the member holds, written from the part's
        // stretch of the member's lists.
        if (repeat != collection->empty_repeats.end() && repeat->member == ordinal) {
          platform::unreachable("a packed member stands for no empty members");
        }
        const auto* tin = member.get_if<GeometryKind::Tin>();
        const og::Float64Column* u = tin ? texture_column(tin->header, "tex_u") : nullptr;
        const og::Float64Column* v = tin ? texture_column(tin->header, "tex_v") : nullptr;
        og::for_each_part(member, *packed, [&](const og::PartRange& range) {
          write_group_line();
          write_packed_part(member, range, u, v, file_writer, context, base_name);
        });
        ++packed;
      } else {
        // The member's own group, then one for each empty member it stands for.
        std::uint64_t groups = 1;
        if (repeat != collection->empty_repeats.end() && repeat->member == ordinal) {
          groups += repeat->repeats;
          ++repeat;
        }
        for (std::uint64_t g = 0; g < groups; ++g) {
          write_group_line();
          // Members are always written with relative indices, whatever was written before them.
          write_obj_geometry(member, file_writer, context, base_name, false);
        }
      }
      ++ordinal;
    }
  } else {
    // Only the first geometry written uses absolute indices; a later one counts back from its own
    // lines, so it need not know how many lines the file already holds.
    write_obj_geometry(geometry, file_writer, context, base_name,
                       !context.header_written);
  }
  // This is set after a collection too, so any geometry written later gets relative indices.
  context.header_written = true;
}

}  // namespace orvex_writers::obj

namespace orvex_writers {

FileWriter write_obj(const orvex_geometry::Geometry& geometry, FileWriter file_writer,
                     const ObjOptions& options) {
  namespace og = orvex_geometry;
  ObjOptions context = options;
  // The files are named after the geometry, or after the first member of a
  // multi-part one.
  const og::Geometry* naming = &geometry;
  // The name comes from descending through nested subdivided geometries to the first leaf; an
  // empty one raises EmptyCollection before any file is made.
  while (const auto* parts = naming->get_if<og::GeometryKind::Subdivided>()) {
    if (parts->members.empty()) og::raise(og::GeometryError::EmptyCollection{});
    naming = &parts->members.front();
  }
  context.base_name = std::string(og::geometry_name(*naming));
  obj::write_obj_file(geometry, file_writer, context);
  // Every file is closed, and the first error is raised with write_obj's location.
  writer_helper::io_section([&] { file_writer.finish(); });
  return file_writer;
}

}  // namespace orvex_writers
