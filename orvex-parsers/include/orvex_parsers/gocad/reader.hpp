#pragma once
// GocadParser: the GOCAD reader behind the GeometryParser interface.
//
// A file (or a byte range of it) is read into one GeometryCollection: the
// first object's type line and header give the collection its name, keyed
// properties and columns, and every part opener (TFACE, ILINE, SUBVSET,
// TVOLUME) of every object that follows starts a new member. Each object's
// vertex lines are read with its own property columns and z factor, and a
// later object's body always starts a new member. Mesh objects (TSurf, PLine,
// VSet, TSolid, LightTSolid) are read here; a first object that is a Voxet or
// GSurf is read by read_grid_object and an SGrid by read_sgrid, each alone.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "orvex_geometry/geometry.hpp"
#include "orvex_parsers/byte_source.hpp"
#include "orvex_parsers/geometry_parser.hpp"
#include "orvex_parsers/gocad/grid_header.hpp"

namespace orvex_parsers {

class RootFolder;
class SGridDataShare;

class GocadParser final : public GeometryParser {
 public:
  // Offset of the first byte to read; the file position moves there first.
  std::optional<std::uint64_t> range_start;
  // Offset of the last byte that may be read (inclusive).
  std::optional<std::uint64_t> range_end;
  // Column types of the caller's choice, by property name.
  std::vector<PropertyRequest> property_requests;
  // Demand on the object's z axis (ZAxisRequirement::None checks nothing).
  ZAxisRequirement temporal_z_axis = ZAxisRequirement::None;
  // Whether a stratigraphic grid keeps its property values, region flags and
  // node-flag words past its node count (read_sgrid).
  bool sgrid_property_values = true;
  // Whether surfaces, lines and point sets keep every property column, or
  // only "tex_u" and "tex_v" (the values of the others are still checked).
  // Solids keep all theirs: their conversion to a surface tells vertices
  // apart by their values.
  bool mesh_property_values = true;
  // The data files that the stratigraphic grids of the file share, for a
  // reader of its objects one after the other (read_sgrid); none when null.
  SGridDataShare* sgrid_share = nullptr;

  GocadParser() = default;
  GocadParser(std::optional<std::uint64_t> range_start, std::optional<std::uint64_t> range_end,
              std::vector<PropertyRequest> property_requests, ZAxisRequirement temporal_z_axis)
      : range_start(range_start),
        range_end(range_end),
        property_requests(std::move(property_requests)),
        temporal_z_axis(temporal_z_axis) {}

  // Opens `file` below `root` with open_in_root and reads it with a copy of
  // the options (read_gocad_geometry).
  orvex_geometry::GeometryCollection parse(std::filesystem::path root,
                                           const std::filesystem::path& file) const override;
};

// Reads an opened GOCAD file: moves to range_start when given, limits the
// input to range_end when given, then read_gocad_objects, with the opened
// file's size as the size hint. `root` and `file` name the file for readers
// that open companion files. Each object of a file can be read this way from
// one opened file, one after the other.
orvex_geometry::GeometryCollection read_gocad_geometry(FileSource& reader,
                                                       const GocadParser& options,
                                                       const RootFolder& root,
                                                       const std::filesystem::path& file);
// The same below `root` opened here.
orvex_geometry::GeometryCollection read_gocad_geometry(FileSource& reader,
                                                       const GocadParser& options,
                                                       const std::filesystem::path& root,
                                                       const std::filesystem::path& file);

// Where a grid object's text and companion files are: the file below its
// root folder, and the offset of the byte source's first byte in it. The
// mesh reader takes the same record to number lines from the file's start.
// The paths are the caller's, held for the length of one read.
struct GridFileAccess {
  const RootFolder& root;
  const std::filesystem::path& file;
  std::uint64_t start = 0;
  // Offset at which the stratigraphic grid reader stops (exclusive).
  std::optional<std::uint64_t> range_end;
  // Whether the stratigraphic grid reader keeps the property values.
  bool sgrid_property_values = true;
  // What the stratigraphic grid reader shares with the file's other objects.
  SGridDataShare* sgrid_share = nullptr;
};

// Reads GOCAD text from a byte source (a file, a range of it, or memory).
// A failure of the grammar, of a body line, or of an input cut off inside a
// line names that line: its report's cause is line_cause(N). N counts from
// the start of the input, or, when `grid_files` says where the input starts
// in its file, from the start of the file.
//
// The body is parsed in chunks of about 1 MiB; a line longer than that
// grows the window, up to 100 MiB ("Ran out of memory"). Reading goes on to
// the end of the input, whatever follows an END line. Failures, besides the
// grammar's and those of the header, mesh and geometry steps:
//   - the input ends before an object's type line, inside a line, or inside
//     an object (no END line): IncompleteFile, "The file is incomplete";
//   - no element at all: the geometry error "The collection is empty.";
//   - a Voxet, GSurf or SGrid object without `grid_files` (its companion
//     files cannot be found): "Reading GOCAD <type> objects needs the
//     model file's folder".
// `size_hint`, when not 0, is about the number of bytes the input holds; it
// only lets the point and element buffers grow in fewer steps.
//
// Objects that are not read: an object whose type line names another kind
// (Model3d, ...) is passed over through its END line, wherever it stands; a
// group (HomogeneousGroup, HeterogeneousGroup) is read as the objects between
// its BEGIN_MEMBERS and END_MEMBERS lines. A first object whose HEADER blocks
// are all empty takes `unnamed_object_name` as its name (GocadParser passes
// the file's stem); without any HEADER block it fails with "No Header found".
// Without `mesh_property_values`, the meshes of surfaces, lines and point
// sets keep only their "tex_u" and "tex_v" columns (GocadParser).
orvex_geometry::GeometryCollection read_gocad_objects(ByteSource& input,
                                                      std::span<const PropertyRequest> requests,
                                                      ZAxisRequirement temporal_z_axis,
                                                      std::uint64_t size_hint = 0,
                                                      std::string_view unnamed_object_name = {},
                                                      const GridFileAccess* grid_files = nullptr,
                                                      bool mesh_property_values = true);

}  // namespace orvex_parsers
