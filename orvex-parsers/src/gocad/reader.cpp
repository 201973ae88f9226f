#include "orvex_parsers/gocad/reader.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <system_error>
#include <string>
#include <unordered_map>
#include <vector>

#include "gocad/chunk_window.hpp"
#include "orvex_geometry/collection.hpp"
#include "orvex_geometry/geometry_error.hpp"
#include "orvex_geometry/packed_parts.hpp"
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
  const RootFolder folder(std::move(root));
  FileSource reader = folder.open(file);
  const GocadParser options = *this;
  return read_gocad_geometry(reader, options, folder, file);
}

og::GeometryCollection read_gocad_geometry(FileSource& reader, const GocadParser& options,
                                           const std::filesystem::path& root,
                                           const std::filesystem::path& file) {
  const RootFolder folder(root);
  return read_gocad_geometry(reader, options, folder, file);
}

og::GeometryCollection read_gocad_geometry(FileSource& reader, const GocadParser& options,
                                           const RootFolder& root,
                                           const std::filesystem::path& file) {
  std::uint64_t hint = reader.size().value_or(0);
  const std::string stem = unnamed_object_name(file);
  if (options.range_start) {
    reader.seek(*options.range_start);
    hint = hint > *options.range_start ? hint - *options.range_start : 0;
  }
  const GridFileAccess grid_files{root,
                                  file,
                                  options.range_start.value_or(0),
                                  options.range_end,
                                  options.sgrid_property_values,
                                  options.sgrid_share};
  if (!options.range_end) {
    return read_gocad_objects(reader, options.property_requests, options.temporal_z_axis, hint,
                              stem, &grid_files, options.mesh_property_values);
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
                            std::min(hint, limit), stem, &grid_files, options.mesh_property_values);
}

namespace {

// The number of the line of `file` below `root` that holds byte `offset`:
// one more than the line feeds before it. Asked for only when a report names
// a line, so reading an object in the middle of a file costs nothing more.
// A file that cannot be read again gives 1: lines then count from the
// object's own first line.
std::uint64_t line_of_offset(const RootFolder& root,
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
                      requests, temporal_z_axis, files->sgrid_property_values,
                      files->sgrid_share);
  }
  std::vector<GocadLine> items;
  detail::gather_header(window, items);
  return read_grid_object(type, items, requests, temporal_z_axis, files->root);
}

// The header of a mesh object, read line by line as detail::stream_header
// hands the lines over: its property header (the lines up to the first at
// which names, component counts and no-data values are all given) and its
// header facts. A failure of a line is kept and raised by the step it
// belongs to, in the order of the steps (the property header before the
// facts), once the whole header has been read: a line that breaks the
// grammar further down is reported first, as when the header was read
// whole before any step.
class MeshHeaderLines {
 public:
  MeshHeaderLines(GocadObjectType type, ZAxisRequirement requirement)
      : requirement_(requirement) {
    info_.object_type = type;
  }

  void take(const GocadLine& item) {
    if (!property_failure_ && !properties_complete_) {
      try {
        read_mesh_property_line(item, properties_);
      } catch (...) {
        property_failure_ = std::current_exception();
      }
      properties_complete_ = !properties_.names.empty() &&
                             !properties_.component_counts.empty() &&
                             !properties_.no_data_values.empty();
    }
    if (const auto* map = item.get_if<GocadLine::PropertyMap>(); map && map->name == "HEADER") {
      header_block_ = true;
      if (!map->entries.empty()) only_empty_header_blocks_ = false;
    }
    // The regions of a mesh object are read by no one here: a REGION entry
    // adds nothing to its facts but a list of them.
    if (const auto* entry = item.get_if<GocadLine::PropertyEntry>();
        entry && entry->key == "REGION") {
      return;
    }
    if (!fact_failure_) {
      try {
        parse_grid_header(item, requirement_, info_);
      } catch (...) {
        fact_failure_ = std::current_exception();
      }
    }
  }

  // The property header (read_mesh_property_header's failures).
  MeshPropertyHeader properties() {
    if (property_failure_) std::rethrow_exception(property_failure_);
    check_mesh_property_counts(properties_);
    return std::move(properties_);
  }

  // The header facts: a header whose HEADER blocks are all empty names
  // nothing, and the object takes `unnamed_object_name`; without any
  // HEADER block (`named` set) the read fails with "No Header found", as
  // read_grid_header does.
  GocadGeomInfo facts(bool named, std::string_view unnamed_object_name) {
    if (fact_failure_) std::rethrow_exception(fact_failure_);
    if (header_block_ && only_empty_header_blocks_) {
      info_.name = std::string(unnamed_object_name);
    } else if (named && info_.name.empty()) {
      throw gocad_error("No Header found");
    }
    return std::move(info_);
  }

 private:
  ZAxisRequirement requirement_;
  MeshPropertyHeader properties_;
  bool properties_complete_ = false;
  std::exception_ptr property_failure_;
  GocadGeomInfo info_;
  std::exception_ptr fact_failure_;
  bool header_block_ = false;
  bool only_empty_header_blocks_ = true;
};

// The rows a member's columns hold: those of its first column, else one
// per point.
std::uint64_t column_rows(const og::Geometry& member) {
  const std::vector<og::Property>& columns = member.header().columns;
  if (!columns.empty()) return columns.front().len();
  return og::member_vertex_count(member);
}

// The columns of a read found by name. The columns of one object share the
// stems of their names (see orvex_geometry::ColumnName), and their copies in
// the members share them too: a stem is found by its identity, by its text
// only the first time the index meets that identity (objects that declare
// the same name have stems of their own), and a column by the stem and its
// component number. The texts are the file's: hashed with the run's key.
class ColumnIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The column of `name`; `column` (and kNone) when it has none yet, which
  // then becomes its column unless it is kNone.
  std::size_t find_or_add(const og::ColumnName& name, std::size_t column) {
    const std::uint64_t key = (stem_of(name) << 16) | name.component();
    if (column == kNone) {
      const auto found = columns_.find(key);
      return found == columns_.end() ? kNone : found->second;
    }
    return columns_.try_emplace(key, column).first->second;
  }

 private:
  std::uint64_t stem_of(const og::ColumnName& name) {
    const auto known = stem_by_identity_.find(name.stem_identity());
    if (known != stem_by_identity_.end()) return known->second;
    // The view is of the stem's shared text, which `stems_` keeps alive (and
    // with it the identity, which no other stem can then take).
    const auto [at, added] = stem_by_text_.try_emplace(name.stem(), stem_by_text_.size());
    stems_.push_back(name);
    stem_by_identity_.emplace(name.stem_identity(), at->second);
    return at->second;
  }

  std::unordered_map<const void*, std::uint64_t> stem_by_identity_;
  platform::KeyedTextMap<std::uint64_t, std::string_view> stem_by_text_;
  std::vector<og::ColumnName> stems_;
  std::unordered_map<std::uint64_t, std::size_t, platform::KeyedHash<std::uint64_t>> columns_;
};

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
  // The file's columns: the collection's own, then one empty column for
  // each name that only members hold.
  const std::vector<og::Property>& declared_columns = collection.header.columns;
  const std::size_t declared = declared_columns.size();
  std::vector<og::Property> undeclared;
  ColumnIndex index;
  for (std::size_t i = 0; i < declared; ++i) index.find_or_add(declared_columns[i].name, i);
  for (const og::Geometry& member : collection.members) {
    for (const og::Property& column : member.header().columns) {
      const std::size_t next = declared + undeclared.size();
      if (index.find_or_add(column.name, next) == next) {
        undeclared.push_back(og::new_property(column.type, column.name));
      }
    }
  }
  const std::size_t total = declared + undeclared.size();
  const auto column_at = [&](std::size_t i) -> const og::Property& {
    return i < declared ? declared_columns[i] : undeclared[i - declared];
  };

  // Stamps the file's columns that `member` (ordinal m) holds; returns how
  // many of them it lacks.
  std::vector<std::uint64_t> stamp(total, UINT64_MAX);
  const auto lacking = [&](const og::Geometry& member, std::uint64_t m) {
    std::uint64_t held = 0;
    for (const og::Property& column : member.header().columns) {
      std::uint64_t& mark = stamp[index.find_or_add(column.name, ColumnIndex::kNone)];
      if (mark != m) {
        mark = m;
        ++held;
      }
    }
    return total - held;
  };

  // What the missing columns cost, charged before any is made.
  bool uniform = undeclared.empty();
  std::uint64_t m = 0;
  for (const og::Geometry& member : collection.members) {
    ++m;
    if (!holds_rows(member) || lacking(member, m) == 0) continue;
    uniform = false;
    const std::uint64_t rows = column_rows(member);
    std::uint64_t cost = 0;
    for (std::size_t i = 0; i < total; ++i) {
      if (stamp[i] != m) cost += column_cost(column_at(i)) + rows * sizeof(double);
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
    for (std::size_t i = 0; i < total; ++i) {
      if (stamp[i] == m) continue;
      og::Property filled = og::new_property(column_at(i).type, column_at(i).name);
      og::PropertyContainer& values = og::make_unique(filled);
      values.reserve(rows);
      for (std::uint64_t r = 0; r < rows; ++r) values.push_empty();
      columns.push_back(std::move(filled));
    }
  }
  for (og::Property& column : undeclared) collection.header.columns.push_back(std::move(column));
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
                                          const GridFileAccess* grid_files,
                                          bool mesh_property_values) {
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

  // Header: property header, columns and header facts, read line by line.
  MeshHeaderLines header(type, temporal_z_axis);
  const BatchEnd header_end =
      detail::stream_header(window, [&header](const GocadLine& item) { header.take(item); });
  MeshPropertyHeader property_header = header.properties();
  check_column_count(property_header, size_hint);
  // The read's budget, charged from here on: first for the object's columns,
  // before they are made.
  ReadBudget budget;
  budget.note_input(std::max(size_hint, window.position() + window.view().size()));
  std::vector<og::Property> columns = build_property_columns(property_header, requests, &budget);
  const GocadGeomInfo info = header.facts(true, unnamed_object_name);
  og::GeometryCollection collection =
      og::new_geometry_part(info.name, info.properties, info.origin,
                            info.temporal_z ? 1 : 0, std::move(columns));
  // The body is read in chunks of about 1 MiB.
  window.limit_to_mib(1);

  MeshBodyReader body(type, info.effective_z_factor(), std::move(property_header), budget);
  if (!mesh_property_values && type != GocadObjectType::TSolid) body.keep_texture_columns_only();
  body.number_lines_with([&window](std::size_t offset) { return window.line_at(offset); });
  bool object_open = header_end != BatchEnd::End;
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
        const std::uint64_t at = window.position();
        MeshHeaderLines later_lines(*later, temporal_z_axis);
        const BatchEnd later_end = detail::stream_header(
            window, [&later_lines](const GocadLine& item) { later_lines.take(item); });
        MeshPropertyHeader later_header = later_lines.properties();
        check_column_count(later_header, size_hint > at ? size_hint - at : 0);
        std::vector<og::Property> later_columns =
            build_property_columns(later_header, requests, &body.budget());
        const GocadGeomInfo later_info = later_lines.facts(false, {});
        body.start_object(later_info.effective_z_factor(), std::move(later_header),
                          std::move(later_columns));
        lines.member_due = true;
        object_open = later_end != BatchEnd::End;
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
  body.drop_unread_columns(collection.header.columns);
  share_member_columns(collection, body.budget());
  return collection;
}

}  // namespace orvex_parsers
