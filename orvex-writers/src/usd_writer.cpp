#include "orvex_writers/usd_writer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "orvex_algorithms/sgrid_to_mesh.hpp"
#include "orvex_geometry/buffered_geometry.hpp"
#include "orvex_geometry/elevation_grid_to_tin.hpp"
#include "orvex_geometry/extents.hpp"
#include "orvex_geometry/merge.hpp"
#include "orvex_geometry/tetrahedral_to_tin.hpp"
#include "chunked_lines.hpp"
#include "orvex_writers/writer_error.hpp"
#include "orvex_writers/material_colour.hpp"
#include "orvex_writers/writer_checks.hpp"
#include "platform/error_report.hpp"
#include "platform/fatal.hpp"

namespace orvex_writers::usd {

namespace og = orvex_geometry;
using og::GeometryKind;
using og::Point;

namespace {

// The scene texts. Every "{}" is a slot filled in order; there is no line
// feed after the closing brace.
constexpr std::string_view kMeshScene = R"(#usda 1.0
(
    defaultPrim = "mesh"
    upAxis = "Y"
)

def Xform "mesh" (
    assetInfo = {
        asset identifier = {}
        string name = "{}"
    }
    kind = "component"
)
{
    def Scope "Geom"
    {
        def Mesh "mesh"
        {
            float3[] extent = [({}, {}, {}), ({}, {}, {})]
            int[] faceVertexCounts = [{}]
            int[] faceVertexIndices = [{}]
            rel material:binding = </mesh/Materials/meshMaterial>
            point3f[] points = [{}]
            uniform token subdivisionScheme = "none"
            uniform bool doubleSided = 1
        }
    }

    def Scope "Materials"
    {
        def Material "meshMaterial"
        {
            token outputs:surface.connect = </mesh/Materials/meshMaterial/PBRShader.outputs:surface>

            def Shader "PBRShader"
            {
                uniform token info:id = "UsdPreviewSurface"
                color3f inputs:diffuseColor = ({}, {}, {})
                token outputs:surface
            }
        }
    }
})";

constexpr std::string_view kLinesScene = R"(#usda 1.0
(
    defaultPrim = "lines"
    upAxis = "Y"
)

def Xform "lines" (
    assetInfo = {
        asset identifier = {}
        string name = "{}"
    }
    kind = "component"
)
{
    def Scope "Geom"
    {
        def BasisCurves "lines"
        {
            int[] curveVertexCounts = [{}]
            point3f[] points = [{}]
            uniform token type = "linear"
            uniform token wrap = "nonperiodic"
            float3[] extent = [({}, {}, {}), ({}, {}, {})]
            rel material:binding = </lines/Materials/meshMaterial>
        }
    }

    def Scope "Materials"
    {
        def Material "meshMaterial"
        {
            token outputs:surface.connect = </lines/Materials/meshMaterial/PBRShader.outputs:surface>

            def Shader "PBRShader"
            {
                uniform token info:id = "UsdPreviewSurface"
                color3f inputs:diffuseColor = ({}, {}, {})
                token outputs:surface
            }
        }
    }
})";

// Writes `scene`, calling fill(slot) at each "{}" with the slot's number.
template <class Fill>
void write_scene(OutputFile& out, std::string_view scene, Fill&& fill) {
  std::size_t slot = 0;
  std::size_t from = 0;
  for (std::size_t at = scene.find("{}"); at != std::string_view::npos;
       at = scene.find("{}", from)) {
    out.write(scene.substr(from, at - from));
    fill(slot++);
    from = at + 2;
  }
  out.write(scene.substr(from));
}

// Numbers as the USD text parser reads them: NaN is "nan".
template <class Out, class Number>
void write_usd_number(Out& out, Number value) {
  if (std::isnan(value)) {
    out.write("nan");
  } else {
    out.write_number(value);
  }
}

char* put_usd_number(char* at, double value) {
  if (std::isnan(value)) return detail::put_text(at, "nan");
  return platform::write_number(at, value);
}

// Room for a point's text.
constexpr std::size_t kPointRoom = 3 * detail::kNumberRoom + 8;

// "(x, z, -y)": the Y-up point of a z-up vertex; -y flips the sign bit.
char* put_point(char* at, const Point& p) {
  *at++ = '(';
  at = put_usd_number(at, p.x);
  at = detail::put_text(at, ", ");
  at = put_usd_number(at, p.z);
  at = detail::put_text(at, ", ");
  at = put_usd_number(at, -p.y);
  *at++ = ')';
  return at;
}

// The asset path of the file itself: "@name@", or "@@@name@@@" for a name
// holding "@", which the single-@ form cannot carry (an "@@@" inside is
// escaped as "\@@@"). File names never hold a backslash.
void write_asset_path(OutputFile& out, std::string_view file_name) {
  if (file_name.find('@') == std::string_view::npos) {
    out.put('@');
    out.write(file_name);
    out.put('@');
    return;
  }
  out.write("@@@");
  std::size_t from = 0;
  for (std::size_t at = file_name.find("@@@"); at != std::string_view::npos;
       at = file_name.find("@@@", from)) {
    out.write(file_name.substr(from, at - from));
    out.write("\\@@@");
    from = at + 3;
  }
  out.write(file_name.substr(from));
  out.write("@@@");
}

// Most bytes of the text put_usd_number gives `value`, from its binary
// exponent alone: at most 17 significant digits, a sign, a point and "0.",
// and as many digits as the decimal exponent has places beyond them.
std::uint64_t number_text_bound(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if ((bits << 1) == 0) return 2;  // "0", "-0"
  const auto biased = static_cast<std::int64_t>((bits >> 52) & 0x7ff);
  if (biased == 0x7ff) return 4;  // "nan", "inf", "-inf"
  // A subnormal lies below 2^-1022, at 2^-1074 or above.
  const std::int64_t exponent = biased == 0 ? -1074 : biased - 1023;
  const std::uint64_t magnitude = static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent);
  // 1234 / 4096 is just above log10(2).
  return 22 + ((magnitude * 1234) >> 12);
}

// Most bytes of a point's text: three numbers, "(", ", ", ", ", ")".
std::uint64_t point_text_bound(const Point& p) {
  return number_text_bound(p.x) + number_text_bound(p.y) + number_text_bound(p.z) + 6;
}

// The lines scene writes both end points of every segment, so a vertex is
// written as often as segments name it, and a number without exponent can
// take over 300 digits: an 8-byte segment line could ask for 2 KB of text.
// Each vertex may be written twice at any length (a chain of segments
// writes each of its vertices twice), and each segment may add
// kSegmentAllowance bytes, which points of ordinary coordinates stay well
// within; a geometry whose points would take more (from the bound of each
// point's text) is refused before its file is made.
constexpr std::uint64_t kSegmentAllowance = 256;
constexpr std::uint64_t kPointTextAlways = std::uint64_t{16} << 20;

void check_repeated_points(std::string_view name, std::span<const Point> vertices,
                           std::span<const og::Segment> segments,
                           std::source_location loc = std::source_location::current()) {
  // Every point's text is below kPointRoom: few segments need no count.
  if (segments.size() <= kPointTextAlways / (2 * kPointRoom)) return;
  constexpr std::size_t kGrain = std::size_t{1} << 16;
  struct Sums {
    std::uint64_t total = 0;    // of the vertices' point bounds
    std::uint64_t longest = 0;  // the largest of them
  };
  const Sums points = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, vertices.size(), kGrain), Sums{},
      [&](const tbb::blocked_range<std::size_t>& range, Sums sums) {
        for (std::size_t v = range.begin(); v < range.end(); ++v) {
          const std::uint64_t bound = point_text_bound(vertices[v]);
          sums.total += bound;
          sums.longest = std::max(sums.longest, bound);
        }
        return sums;
      },
      [](Sums a, Sums b) { return Sums{a.total + b.total, std::max(a.longest, b.longest)}; });
  // Points of ordinary length fit each segment's allowance whatever the
  // segments name: only long ones are counted segment by segment.
  if (2 * points.longest + 4 <= kSegmentAllowance) return;
  const std::uint64_t allowed =
      kPointTextAlways + kSegmentAllowance * segments.size() + 2 * points.total;
  const std::uint64_t needed = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, segments.size(), kGrain), std::uint64_t{0},
      [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t sum) {
        for (std::size_t i = range.begin(); i < range.end(); ++i) {
          const og::Segment& s = segments[i];
          sum += point_text_bound(vertices[s.start]) + point_text_bound(vertices[s.end]) + 4;
        }
        return sum;
      },
      std::plus<>());
  if (needed <= allowed) return;
  throw platform::ErrorReport(
      "The lines of \"" + std::string(name) + "\" would write up to " + std::to_string(needed) +
          " bytes of point text for " + std::to_string(segments.size()) +
          " segments: their segments name the same vertices far more often than their file "
          "holds text for them",
      loc);
}

using og::Extent;

// The extent of the vertices as lower and upper corner, z up.
Extent extent_of(std::span<const Point> points) {
  return og::grid_min_corner(og::bounding_box(points));
}

// The six extent numbers in scene order: (lower.x, lower.z, -upper.y),
// (upper.x, upper.z, -lower.y).
void write_extent_number(OutputFile& out, const Extent& e, std::size_t n) {
  const double values[6] = {e.lower.x, e.lower.z, -e.upper.y, e.upper.x, e.upper.z, -e.lower.y};
  write_usd_number(out, values[n]);
}

void write_colour_number(OutputFile& out, const og::Color& colour, std::size_t n) {
  const float values[3] = {colour.red, colour.green, colour.blue};
  write_usd_number(out, values[n]);
}

// Where a scene's shared slots start: 0 and 1 are always the asset path and
// the name; the six extent numbers and the three colour numbers follow from
// these slots on.
struct SharedSlots {
  std::size_t extent;
  std::size_t colour;
};

// Writes `scene` into the "usda" file of `header`'s name. The shared slots
// are filled here; every other slot goes to body(out, slot).
template <class Body>
void write_usd_scene(FileWriter& file_writer, const og::GeometryHeader& header,
                     std::span<const Point> vertices, std::string_view scene,
                     SharedSlots slots, Body&& body) {
  const og::Color colour =
      writer_helper::pick_preferred_color(writer_helper::kPreferredColors, header.properties);
  const Extent extent = extent_of(vertices);
  RequestedFile file = file_writer.get_or_create_file(header.name, "usda");
  OutputFile& out = file.writer;
  const auto fill = [&](std::size_t slot) {
    if (slot == 0) {
      write_asset_path(out, file.file_name);
    } else if (slot == 1) {
      out.write(file.file_name);
    } else if (slot >= slots.extent && slot < slots.extent + 6) {
      write_extent_number(out, extent, slot - slots.extent);
    } else if (slot >= slots.colour && slot < slots.colour + 3) {
      write_colour_number(out, colour, slot - slots.colour);
    } else {
      body(out, slot);
    }
  };
  writer_helper::io_section([&] { write_scene(out, scene, fill); });
}

}  // namespace

FileWriter write_usd_mesh(FileWriter file_writer, const og::TinGeometry& mesh) {
  writer_helper::check_element_indices(mesh);
  const auto vertices = mesh.vertices.view();
  const auto triangles = mesh.elements.view();
  write_usd_scene(file_writer, mesh.header, vertices, kMeshScene, {.extent = 2, .colour = 11},
                  [&](OutputFile& out, std::size_t slot) {
    switch (slot) {
      case 8:
        detail::write_repeated_item(out, '3', triangles.size());
        break;
      case 9:
        detail::write_in_chunks(out, triangles.size(), [&](auto& sink, std::uint64_t t) {
          const auto& v = triangles[t].vertices;
          char* at = sink.reserve(3 * (2 + detail::kIntegerRoom));
          if (t != 0) at = detail::put_text(at, ", ");
          at = platform::write_integer(at, v[0]);
          at = detail::put_text(at, ", ");
          at = platform::write_integer(at, v[1]);
          at = detail::put_text(at, ", ");
          sink.commit(platform::write_integer(at, v[2]));
        });
        break;
      case 10:
        detail::write_in_chunks(out, vertices.size(), [&](auto& sink, std::uint64_t i) {
          char* at = sink.reserve(2 + kPointRoom);
          if (i != 0) at = detail::put_text(at, ", ");
          sink.commit(put_point(at, vertices[i]));
        });
        break;
      default:
        platform::unreachable("the mesh scene has 14 slots");
    }
  });
  return file_writer;
}

FileWriter write_usd_lines(FileWriter file_writer, const og::MultiLineGeometry& lines) {
  writer_helper::check_element_indices(lines);
  const auto vertices = lines.vertices.view();
  const auto segments = lines.elements.view();
  check_repeated_points(lines.header.name, vertices, segments);
  write_usd_scene(file_writer, lines.header, vertices, kLinesScene, {.extent = 4, .colour = 10},
                  [&](OutputFile& out, std::size_t slot) {
    switch (slot) {
      case 2:
        detail::write_repeated_item(out, '2', segments.size());
        break;
      case 3:
        detail::write_in_chunks(out, segments.size(), [&](auto& sink, std::uint64_t s) {
          char* at = sink.reserve(4 + 2 * kPointRoom);
          if (s != 0) at = detail::put_text(at, ", ");
          at = put_point(at, vertices[segments[s].start]);
          at = detail::put_text(at, ", ");
          sink.commit(put_point(at, vertices[segments[s].end]));
        });
        break;
      default:
        platform::unreachable("the lines scene has 13 slots");
    }
  });
  return file_writer;
}

FileWriter write_usd_geometry(FileWriter file_writer, og::Geometry geometry) {
  switch (geometry.kind()) {
    case GeometryKind::PointSet:
      raise(WriterError::unsupported_geometry_type("Pointset", "USD-Writer"));
    case GeometryKind::Tin:
      return write_usd_mesh(std::move(file_writer), geometry.get<GeometryKind::Tin>());
    case GeometryKind::MultiLine:
      return write_usd_lines(std::move(file_writer), geometry.get<GeometryKind::MultiLine>());
    case GeometryKind::Tetrahedral: {
      const og::TinGeometry mesh =
          og::tetrahedral_to_tin(std::move(geometry.get<GeometryKind::Tetrahedral>()));
      return write_usd_mesh(std::move(file_writer), mesh);
    }
    case GeometryKind::Voxet:
    case GeometryKind::AltVoxet:
      raise(WriterError::unsupported_geometry_type("Ordinary Voxet", "USD-Writer"));
    case GeometryKind::SGrid:
      return write_usd_geometry(
          std::move(file_writer),
          orvex_algorithms::segmentation::convert_to_mesh(geometry.get<GeometryKind::SGrid>()));
    case GeometryKind::ElevationGrid:
      return write_usd_geometry(
          std::move(file_writer),
          og::elevation_grid_to_tin(std::move(geometry.get<GeometryKind::ElevationGrid>())));
    case GeometryKind::Segy:
      raise(WriterError::unsupported_geometry_type("Segy2D", "USD-Writer"));
    case GeometryKind::Collection:
    case GeometryKind::Subdivided:
      platform::unreachable("collections are handled earlier");
  }
  platform::unreachable("geometry kind out of range");
}

FileWriter write_file(og::Geometry geometry, FileWriter file_writer, const UsdOptions& options) {
  (void)options;
  geometry = og::into_buffered(std::move(geometry));
  if (auto* collection = geometry.get_if<GeometryKind::Collection>()) {
    geometry = og::merge_parts(std::move(*collection));
  } else if (auto* parts = geometry.get_if<GeometryKind::Subdivided>()) {
    geometry = og::merge_parts(std::move(*parts));
  }
  file_writer = write_usd_geometry(std::move(file_writer), std::move(geometry));
  writer_helper::io_section([&] { file_writer.finish(); });
  return file_writer;
}

FileWriter write_shared_file(const og::Geometry& geometry, FileWriter file_writer,
                             const UsdOptions& options) {
  (void)options;
  // Only a multi-part geometry is merged from its members in place; any other
  // kind is written from a copy, which shares its buffers and columns.
  if (const auto* collection = geometry.get_if<GeometryKind::Collection>()) {
    file_writer = write_usd_geometry(std::move(file_writer), og::merge_shared_parts(*collection));
  } else if (const auto* parts = geometry.get_if<GeometryKind::Subdivided>()) {
    file_writer = write_usd_geometry(std::move(file_writer), og::merge_shared_parts(*parts));
  } else {
    file_writer = write_usd_geometry(std::move(file_writer), geometry);
  }
  writer_helper::io_section([&] { file_writer.finish(); });
  return file_writer;
}

}  // namespace orvex_writers::usd
