#include "orvex_parsers/gocad/reader.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>
#include <string>
#include <vector>

#include "gocad/chunk_window.hpp"
#include "orvex_geometry/collection.hpp"
#include "orvex_geometry/geometry_error.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/gocad/grammar.hpp"
#include "orvex_parsers/gocad/grid_objects.hpp"
#include "orvex_parsers/gocad/mesh.hpp"
#include "orvex_parsers/gocad/sgrid_reader.hpp"
#include "orvex_parsers/parser_error.hpp"
#include "platform/keyed_hash.hpp"

namespace orvex_parsers {

namespace og = orvex_geometry;

og::GeometryCollection GocadParser::parse(std::filesystem::path root,
                                          const std::filesystem::path& file) const {
  FileSource reader = open_in_root(root, file);
  const GocadParser options = *this;
  return read_gocad_geometry(reader, options, root, file);
}

og::GeometryCollection read_gocad_geometry(FileSource& reader, const GocadParser& options,
                                           const std::filesystem::path& root,
                                           const std::filesystem::path& file) {
  std::uint64_t hint = reader.size().value_or(0);
  const std::string stem = unnamed_object_name(file);
  if (options.range_start) {
    reader.seek(*options.range_start);
    hint = hint > *options.range_start ? hint - *options.range_start : 0;
  }
  const GridFileAccess grid_files{root, file, options.range_start.value_or(0), options.range_end,
                                  options.sgrid_property_values};
  if (!options.range_end) {
    return read_gocad_objects(reader, options.property_requests, options.temporal_z_axis, hint,
                              stem, &grid_files);
  }
  // range_end is the last byte that may be read: a range ending before its
  // start reads nothing; one reaching the last offset has no limit.
  const std::uint64_t start = options.range_start.value_or(0);
  const std::uint64_t end = *options.range_end;
  std::uint64_t limit = 0;
  if (end >= start) {
    limit = end - start == std::numeric_limits<std::uint64_t>::max()
                ? std::numeric_limits<std::uint64_t>::max()
                : end - start + 1;
  }
  LimitedSource limited(reader, limit);
  return read_gocad_objects(limited, options.property_requests, options.temporal_z_axis,
                            std::min(hint, limit), stem, &grid_files);
}

namespace {

// The number of the line of `file` below `root` that holds byte `offset`:
// one more than the line feeds before it. Asked for only when a report names
// a line, so reading an object in the middle of a file costs nothing more.
// A file that cannot be read again gives 1: lines then count from the
// object's own first line.
std::uint64_t line_of_offset(const std::filesystem::path& root,
                             const std::filesystem::path& file, std::uint64_t offset) noexcept {
  try {
    FileSource source = open_in_root(root, file);
    LimitedSource before(source, offset);
    std::vector<char> buffer(65536);
    std::uint64_t line_feeds = 0;
    while (const std::size_t n = before.read(buffer)) {
      line_feeds += detail::count_line_feeds({buffer.data(), n});
    }
    return line_feeds + 1;
  } catch (...) {
    return 1;
  }
}

[[noreturn]] void refuse_grid(GocadObjectType type) {
  const char* word = type == GocadObjectType::Voxet   ? "Voxet"
                     : type == GocadObjectType::GSurf ? "GSurf"
                                                      : "SGrid";
  throw gocad_error(std::string("Reading GOCAD ") + word +
                    " objects needs the model file's folder");
}

// A grid object is read alone: a Voxet or GSurf from its header lines, an
// SGrid by the stratigraphic grid reader, which reads the file again from
// the object's type line (at `object_start` of the byte source).
og::GeometryCollection read_grid(detail::ChunkWindow& window, GocadObjectType type,
                                 std::uint64_t object_start,
                                 std::span<const PropertyRequest> requests,
                                 ZAxisRequirement temporal_z_axis, const GridFileAccess* files) {
  if (!files) refuse_grid(type);
  if (type == GocadObjectType::SGrid) {
    return read_sgrid(files->file, files->root, files->start + object_start, files->range_end,
                      requests, temporal_z_axis, files->sgrid_property_values);
  }
  std::vector<GocadLine> items;
  detail::gather_header(window, items);
  return read_grid_object(type, items, requests, temporal_z_axis, files->root);
}

// The header facts of a mesh object. A header whose HEADER blocks are all
// empty names nothing: the object takes `unnamed_object_name`. Without any
// HEADER block read_grid_header fails with "No Header found".
GocadGeomInfo read_object_header(std::span<const GocadLine> items, ZAxisRequirement requirement,
                                 GocadObjectType type, std::string_view unnamed_object_name) {
  if (!has_only_empty_header_blocks(items)) return read_grid_header(items, requirement, type);
  GocadGeomInfo info;
  info.object_type = type;
  for (const GocadLine& item : items) parse_grid_header(item, requirement, info);
  info.name = std::string(unnamed_object_name);
  return info;
}

// The rows a member's columns hold: those of its first column, else one
// per point.
std::uint64_t column_rows(const og::Geometry& member) {
  const std::vector<og::Property>& columns = member.header().columns;
  if (!columns.empty()) return columns.front().len();
  std::uint64_t points = 0;
  member.visit([&](const auto& payload) {
    if constexpr (requires { payload.points.size(); }) {
      points = payload.points.size();
    } else if constexpr (requires { payload.vertices.size(); }) {
      points = payload.vertices.size();
    }
  });
  return points;
}

// Objects of one file may declare different vertex properties, while the
// members of one geometry are put together column by column. Every member
// that holds rows gets every column of the file (by name, typed as first
// declared); the rows of a column that a member's object did not declare
// are no-data. A member without rows has no columns and gets none: there is
// nothing for them to hold. The collection's own columns list them all,
// empty. What the added columns cost is charged to the read's budget before
// they are made.
void share_member_columns(og::GeometryCollection& collection, ReadBudget& budget) {
  const auto holds_rows = [](const og::Geometry& member) {
    return !member.header().columns.empty() || column_rows(member) > 0;
  };
  // The file's columns, and where each name stands among them (names the
  // file chose: hashed with the run's key).
  std::vector<og::Property> all = collection.header.columns;
  platform::KeyedTextMap<std::size_t> index;
  for (std::size_t i = 0; i < all.size(); ++i) index.try_emplace(all[i].name, i);
  const std::size_t declared = all.size();
  for (const og::Geometry& member : collection.members) {
    for (const og::Property& column : member.header().columns) {
      if (index.try_emplace(column.name, all.size()).second) {
        all.push_back(og::new_property(column.type, column.name));
      }
    }
  }

  // Stamps the file's columns that `member` (ordinal m) holds; returns how
  // many of them it lacks.
  std::vector<std::uint64_t> stamp(all.size(), UINT64_MAX);
  const auto lacking = [&](const og::Geometry& member, std::uint64_t m) {
    std::uint64_t held = 0;
    for (const og::Property& column : member.header().columns) {
      std::uint64_t& mark = stamp[index.find(column.name)->second];
      if (mark != m) {
        mark = m;
        ++held;
      }
    }
    return all.size() - held;
  };

  // What the missing columns cost, charged before any is made.
  bool uniform = all.size() == declared;
  std::uint64_t m = 0;
  for (const og::Geometry& member : collection.members) {
    ++m;
    if (!holds_rows(member) || lacking(member, m) == 0) continue;
    uniform = false;
    const std::uint64_t rows = column_rows(member);
    std::uint64_t cost = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (stamp[i] != m) cost += column_cost(all[i]) + rows * sizeof(double);
    }
    budget.charge(cost, "its objects declare different property columns");
  }
  if (uniform) return;

  m = 0;
  std::fill(stamp.begin(), stamp.end(), UINT64_MAX);
  for (og::Geometry& member : collection.members) {
    ++m;
    if (!holds_rows(member) || lacking(member, m) == 0) continue;
    const std::uint64_t rows = column_rows(member);
    std::vector<og::Property>& columns = member.header().columns;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (stamp[i] == m) continue;
      og::Property filled = og::new_property(all[i].type, all[i].name);
      og::PropertyContainer& values = og::make_unique(filled);
      values.reserve(rows);
      for (std::uint64_t r = 0; r < rows; ++r) values.push_empty();
      columns.push_back(std::move(filled));
    }
  }
  for (std::size_t i = declared; i < all.size(); ++i) {
    collection.header.columns.push_back(og::new_property(all[i].type, all[i].name));
  }
}

// Each vertex line of an object carries one value, after a blank, per
// property column, and no line outgrows the window: a header declaring more
// columns than the rest of the input (`remaining` bytes, 0 when not known)
// could ever fill is refused before the columns are made.
void check_column_count(const MeshPropertyHeader& header, std::uint64_t remaining) {
  std::uint64_t columns = 0;
  for (const std::uint8_t count : header.component_counts) columns += count;
  std::uint64_t room = std::uint64_t{detail::kMaxWindowMiB} * detail::kMiB;
  if (remaining > 0) room = std::min(room, remaining);
  if (columns > room / 2) {
    throw gocad_error("PROPERTIES and ESIZES declare more property columns than the file holds");
  }
}


}  // namespace

og::GeometryCollection read_gocad_objects(ByteSource& input,
                                          std::span<const PropertyRequest> requests,
                                          ZAxisRequirement temporal_z_axis,
                                          std::uint64_t size_hint,
                                          std::string_view unnamed_object_name,
                                          const GridFileAccess* grid_files) {
  detail::ChunkWindow window(input);
  if (grid_files && grid_files->start > 0) {
    window.set_first_line([grid_files] {
      return line_of_offset(grid_files->root, grid_files->file, grid_files->start);
    });
  }
  // Objects of other kinds (Model3d, ...) and the lines of groups ahead of
  // the first object read here are passed over; a file of nothing else has
  // no element.
  if (detail::pass_over_other_objects(window) > 0 && window.view().empty()) {
    og::raise(og::GeometryError::EmptyCollection{});
  }
  const std::uint64_t object_start = window.position();
  const GocadObjectType type = detail::read_type_line(window);
  if (type == GocadObjectType::Voxet || type == GocadObjectType::GSurf ||
      type == GocadObjectType::SGrid) {
    return read_grid(window, type, object_start, requests, temporal_z_axis, grid_files);
  }

  // Header: property header, columns and header facts, all taken before the
  // window moves on.
  std::vector<GocadLine> items;
  const detail::HeaderLines header_lines = detail::gather_header(window, items);
  MeshPropertyHeader property_header = read_mesh_property_header(items);
  check_column_count(property_header, size_hint);
  std::vector<og::Property> columns = build_property_columns(property_header, requests);
  const GocadGeomInfo info = read_object_header(items, temporal_z_axis, type, unnamed_object_name);
  og::GeometryCollection collection =
      og::new_geometry_part(info.name, info.properties, info.origin,
                            info.temporal_z ? 1 : 0, std::move(columns));
  window.consume(header_lines.length);
  items.clear();
  // The body is read in chunks of about 1 MiB.
  window.limit_to_mib(1);

  MeshBodyReader body(type, info.effective_z_factor(), property_header);
  body.number_lines_with([&window](std::size_t offset) { return window.line_at(offset); });
  bool object_open = header_lines.end != BatchEnd::End;
  MeshBodyReader::Batch lines;
  lines.collection = &collection;
  std::uint64_t elements = 0;
  // After an END line: objects of other kinds that follow are passed over.
  bool between_objects = !object_open;

  for (;;) {
    if (between_objects) {
      detail::pass_over_other_objects(window);
      between_objects = false;
      // A later mesh object is read with its own property columns and z
      // factor, and its body starts a new member.
      if (const std::optional<GocadObjectType> later = detail::read_mesh_type_line(window)) {
        const detail::HeaderLines later_lines = detail::gather_header(window, items);
        MeshPropertyHeader later_header = read_mesh_property_header(items);
        const std::uint64_t at = window.position();
        check_column_count(later_header, size_hint > at ? size_hint - at : 0);
        std::vector<og::Property> later_columns = build_property_columns(later_header, requests);
        GocadGeomInfo later_info;
        later_info.object_type = *later;
        for (const GocadLine& item : items) parse_grid_header(item, temporal_z_axis, later_info);
        body.start_object(later_info.effective_z_factor(), std::move(later_header),
                          std::move(later_columns));
        window.consume(later_lines.length);
        items.clear();
        lines.member_due = true;
        object_open = later_lines.end != BatchEnd::End;
        between_objects = !object_open;
        continue;
      }
    }
    const std::string_view view = window.view();
    if (view.empty()) {
      if (window.at_end()) break;
      window.fill();
      continue;
    }
    const std::uint64_t at = window.position();
    lines.consumed = at;
    lines.remaining = size_hint > at ? size_hint - at : 0;
    lines.seen = at + view.size();
    const BodyBatch batch = body.read_batch(view, lines);
    if (!batch.outcome.matched()) {
      detail::raise_at(window, batch.outcome.pos, parser_failed_error(view, batch.outcome));
    }
    const std::size_t consumed = batch.outcome.pos;
    if (lines.type_line) object_open = true;
    elements += lines.elements;
    if (batch.end == BatchEnd::End) {
      body.end_object();
      object_open = false;
      between_objects = true;
    }
    window.consume(consumed);

    if (batch.end == BatchEnd::WindowEnd || batch.end == BatchEnd::NeedMore) {
      const bool progress = consumed > 0;
      if (!progress && batch.end == BatchEnd::NeedMore) {
        if (window.at_end()) {
          // A line that the input cuts off; only a closing END (or white
          // space) may stand there.
          const std::string_view rest = window.view();
          if (!detail::only_end_remains(rest)) {
            detail::raise_at(window, 0, ParserError::IncompleteFile{});
          }
          if (rest == "END") {
            body.end_object();
            object_open = false;
          }
          break;
        }
        if (window.full()) window.grow();
      }
      window.fill();
    }
  }

  if (object_open) raise(ParserError::IncompleteFile{});
  if (elements == 0) og::raise(og::GeometryError::EmptyCollection{});
  share_member_columns(collection, body.budget());
  return collection;
}

}  // namespace orvex_parsers
