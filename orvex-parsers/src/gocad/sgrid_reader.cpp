#include "orvex_parsers/gocad/sgrid_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include <tbb/parallel_invoke.h>

#include "orvex_geometry/collection.hpp"
#include "orvex_geometry/grid_builders.hpp"
#include "orvex_parsers/binary_blocks.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/gocad/grid_properties.hpp"
#include "orvex_parsers/gocad/sgrid_data_share.hpp"
#include "orvex_parsers/gocad/sgrid_files.hpp"
#include "orvex_parsers/gocad/sgrid_splits.hpp"
#include "platform/text.hpp"

namespace orvex_parsers {

namespace og = orvex_geometry;

namespace {

constexpr std::size_t kTextChunk = 8388608;
constexpr std::uint64_t kMaxSGridNodes = 2400000000;

// What the reading passes gather from the object's text.
struct SGridText {
  std::optional<std::string> points_file;
  std::optional<std::array<double, 3>> node_counts;
  bool double_precision = false;
  GocadGeomInfo header;
  std::vector<GridPropertyDescriptor> descriptors;
  std::vector<FaceSetBlock> sided_face_sets;
  std::vector<GocadLine::SplitNodeData> split_nodes;
};

// Whether a line's item is kept for the header, split-node and face-set steps.
bool is_kept(const GocadLine& item) noexcept {
  if (const auto* entry = item.get_if<GocadLine::PropertyEntry>()) {
    return !entry->key.empty() || !entry->values.empty();
  }
  if (const auto* map = item.get_if<GocadLine::PropertyMap>()) return map->name == "HEADER";
  return item.is<GocadLine::SplitFace>() || item.is<GocadLine::SidedSplitFace>() ||
         item.is<GocadLine::SplitNodeData>();
}

// The kept items of one pass, in file order.
void process_pass(std::span<const GocadLine> kept, SGridText& text,
                  ZAxisRequirement temporal_z_axis) {
  // Only the first POINTS_FILE entry of a pass is looked at.
  for (const GocadLine& item : kept) {
    const auto* entry = item.get_if<GocadLine::PropertyEntry>();
    if (!entry || entry->key != "POINTS_FILE") continue;
    if (!text.points_file && !entry->values.empty() && platform::is_utf8(entry->values[0])) {
      text.points_file = std::string(entry->values[0]);
    }
    break;
  }
  if (!text.node_counts) text.node_counts = find_header_vector("AXIS_N", kept, 3);

  for (const GocadLine& item : kept) {
    if (const auto* entry = item.get_if<GocadLine::PropertyEntry>();
        entry && entry->key == "BINARY_POINTS_IN_DOUBLE_PRECISION") {
      text.double_precision = entry->values.size() == 1 && entry->values[0] == "1";
    } else if (const auto* split = item.get_if<GocadLine::SplitNodeData>()) {
      text.split_nodes.push_back(*split);
    } else if (const auto* sided = item.get_if<GocadLine::SidedSplitFace>()) {
      text.sided_face_sets.push_back(
          FaceSetBlock{std::string(sided->name), sided->count, std::string(sided->pairs), true});
    } else if (item.is<GocadLine::SplitFace>()) {
      // Unsided face sets are not read (the conversion to a mesh does not
      // use split faces; only sided sets are kept).
    } else {
      parse_grid_header(item, temporal_z_axis, text.header);
      parse_grid_property_header(item, text.descriptors);
    }
  }
}

// Reads the object's text pass by pass.
SGridText read_sgrid_text(FileSource& source, std::optional<std::uint64_t> range_start,
                          std::optional<std::uint64_t> range_end,
                          ZAxisRequirement temporal_z_axis) {
  SGridText text;
  text.header.object_type = GocadObjectType::SGrid;
  std::uint64_t position = range_start.value_or(0);
  source.seek(position);

  std::vector<char> buffer;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<GocadLine> kept;
  for (;;) {
    std::size_t to_read = kTextChunk;
    if (range_end) {
      to_read = position >= *range_end
                    ? 0
                    : static_cast<std::size_t>(std::min<std::uint64_t>(to_read, *range_end - position));
    }
    // The unparsed rest moves to the front; the new bytes follow it.
    if (begin > 0) {
      std::memmove(buffer.data(), buffer.data() + begin, end - begin);
      end -= begin;
      begin = 0;
    }
    std::size_t got = 0;
    if (to_read > 0) {
      if (buffer.size() < end + to_read) buffer.resize(end + to_read);
      got = read_block(source, std::span<char>(buffer.data() + end, to_read));
      position += got;
      end += got;
    }

    const std::string_view window(buffer.data(), end);
    std::size_t pos = 0;
    kept.clear();
    while (pos < window.size()) {
      Parsed<GocadLine> line = parse_sgrid_line(window, pos);
      if (line.status == Status::NeedMore) break;
      if (!line.matched()) raise(parser_failed_error(window, line));
      pos = line.pos;
      if (line.value.is<GocadLine::END>()) break;
      if (is_kept(line.value)) kept.push_back(std::move(line.value));
    }
    if (got == 0 && kept.empty()) break;
    process_pass(kept, text, temporal_z_axis);
    begin = pos;
  }
  return text;
}

// The node count along an axis as a signed integer: the fraction dropped,
// clamped to the integer range, NaN 0.
std::int64_t axis_nodes(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// |upper - lower| multiplied over the axes; none on overflow.
std::optional<std::uint64_t> sgrid_node_count(const og::GridBound& b) noexcept {
  const std::int64_t lower[3] = {b.lower.x, b.lower.y, b.lower.z};
  const std::int64_t upper[3] = {b.upper.x, b.upper.y, b.upper.z};
  std::int64_t count = 1;
  for (int a = 0; a < 3; ++a) {
    std::int64_t extent = 0;
    if (__builtin_sub_overflow(upper[a], lower[a], &extent)) return std::nullopt;
    if (extent < 0) {
      if (extent == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
      extent = -extent;
    }
    if (__builtin_mul_overflow(count, extent, &count)) return std::nullopt;
  }
  return static_cast<std::uint64_t>(count);
}

// The bytes of `nodes` words of four bytes, at most the largest count.
std::uint64_t saturating_words(std::uint64_t nodes) noexcept {
  return nodes > UINT64_MAX / 4 ? UINT64_MAX : nodes * 4;
}

// The size of an opened file as file_size_hint gives it: 0 for what is not
// a regular file.
std::uint64_t size_of(const platform::FileFacts& facts) noexcept {
  return facts.is_regular ? facts.size : 0;
}

}  // namespace

Parsed<GocadLine> parse_sgrid_line(std::string_view w, std::size_t pos) {
  if (pos >= w.size()) return Outcome::need_more(pos, 1);
  // END and the white space after it.
  Outcome end = keyword(w, pos, "END");
  if (end.stops_choice()) return end;
  if (end.matched()) {
    std::size_t p = end.pos;
    if (p >= w.size()) return Outcome::need_more(p, 1);
    if (is_white_space(w[p])) {
      while (p < w.size() && is_white_space(w[p])) ++p;
      return {p, GocadLine(GocadLine::END{})};
    }
  }
  if (w[pos] == 'S') {
    if (Parsed<GocadLine> split = parse_split_node_line(w, pos); !split.no_match()) return split;
  }
  if (w[pos] == 'S' || w[pos] == 'F') {
    if (Parsed<GocadLine> faces = parse_face_set_block(w, pos); !faces.no_match()) return faces;
  }
  return parse_gocad_line(w, pos);
}

og::GeometryCollection read_sgrid(const std::filesystem::path& file,
                                  const RootFolder& root,
                                  std::optional<std::uint64_t> range_start,
                                  std::optional<std::uint64_t> range_end,
                                  std::span<const PropertyRequest> requests,
                                  ZAxisRequirement temporal_z_axis, bool property_values,
                                  SGridDataShare* share) {
  SGridText text;
  {
    FileSource source = open_in_root(root, file);
    text = read_sgrid_text(source, range_start, range_end, temporal_z_axis);
  }
  GocadGeomInfo& header = text.header;

  if (header.name.empty()) throw gocad_error("No Header found");
  if (!text.points_file || !text.node_counts) {
    throw gocad_error("No points file/AXIS_N found for SGrid");
  }
  og::GridBound bounds;
  bounds.upper = og::GridPoint{axis_nodes((*text.node_counts)[0]),
                               axis_nodes((*text.node_counts)[1]),
                               axis_nodes((*text.node_counts)[2])};
  const std::optional<std::uint64_t> node_count = sgrid_node_count(bounds);
  if (!node_count || *node_count > kMaxSGridNodes) {
    throw gocad_error("Unsupported sgrid with " + og::grid_bound_debug(bounds));
  }

  std::vector<og::Property> columns =
      collect_grid_properties(text.descriptors, requests, header.prop_alignment,
                              GocadObjectType::SGrid);
  std::optional<og::RegionFlags> region_flags;
  if (header.has_regions()) {
    FileSource flags_file = open_in_root(root, *header.region_flags_file);
    if (property_values) {
      region_flags = read_region_flags(header, flags_file);
    } else {
      check_region_flags(header, flags_file, file_size_hint(root, *header.region_flags_file));
    }
  }
  const std::optional<std::string> node_flags_file = header.node_flags_file;
  og::GeometryCollection collection =
      og::new_geometry_part(header.name, header.properties, header.origin,
                            header.temporal_z ? 1 : 0, std::move(columns));
  const double z_factor = header.effective_z_factor();

  // The sets of the sided blocks, found by name once: the grid holds no set
  // before them, so each block's set is its name's declaration.
  std::vector<std::size_t> set_of_block;
  std::vector<og::SplitFaceSetDeclaration> declarations =
      sided_face_set_declarations(text.sided_face_sets, &set_of_block);

  if (header.prop_alignment == 2) {
    throw gocad_error("SGrid header file should contain PROP_ALIGNMENT but it was not found.");
  }
  og::SGridGeometry& grid =
      og::build_sgrid(collection, bounds, std::move(region_flags), node_flags_file.has_value(),
                      std::move(declarations), header.prop_alignment == 1);

  push_split_node_lines(grid, text.split_nodes, z_factor);
  text.split_nodes = {};
  for (std::size_t b = 0; b < text.sided_face_sets.size(); ++b) {
    const FaceSetBlock& block = text.sided_face_sets[b];
    read_split_faces_at(block.name, block.declared_count, block.pairs, grid, true,
                        set_of_block[b]);
  }
  text.sided_face_sets = {};

  // The node flags, the points and the property files fill parts of the
  // grid of their own, so they are read at the same time. A failure is the
  // one reading them in this order would meet first.
  std::exception_ptr failures[3];
  const auto reading = [&failures](int part, auto&& read) {
    return [&failures, part, read] {
      try {
        read();
      } catch (...) {
        failures[part] = std::current_exception();
      }
    };
  };
  // A file that an earlier object of the model file read the same way is
  // not read again: its list is shared; other reads are charged (see
  // SGridDataShare).
  tbb::parallel_invoke(
      reading(0,
              [&] {
                if (!node_flags_file) return;
                FileSource flags = open_in_root(root, *node_flags_file);
                const std::optional<platform::FileFacts> facts =
                    share ? flags.facts() : std::nullopt;
                if (facts) {
                  if (auto kept = share->find_node_flags(*node_flags_file, *facts, *node_count,
                                                         property_values)) {
                    *grid.node_flags = std::move(kept->flags);
                    grid.node_flag_summary = std::move(kept->summary);
                    return;
                  }
                  // The driver's reading takes the nodes' words and checks
                  // the rest; a reading that keeps them all reads it all.
                  share->charge_read(*node_flags_file, *facts,
                                     property_values
                                         ? facts->size
                                         : std::min(facts->size, saturating_words(*node_count)));
                }
                const std::uint64_t size =
                    facts ? size_of(*facts) : file_size_hint(root, *node_flags_file);
                if (property_values) {
                  read_node_flags_at(grid, flags, *node_count, size);
                } else {
                  read_node_flags_of_nodes_at(grid, flags, *node_count, size);
                }
                if (facts) {
                  grid.node_flag_summary = share->leave_node_flags(
                      *node_flags_file, *facts, *node_count, property_values, *grid.node_flags);
                }
              }),
      reading(1,
              [&] {
                FileSource points = open_in_root(root, *text.points_file);
                const std::optional<platform::FileFacts> facts =
                    share ? points.facts() : std::nullopt;
                if (facts) {
                  if (auto kept = share->find_points(*text.points_file, *facts,
                                                     text.double_precision, z_factor,
                                                     *node_count)) {
                    grid.points = std::move(*kept);
                    return;
                  }
                  const std::uint64_t record = text.double_precision ? 24 : 12;
                  share->charge_read(
                      *text.points_file, *facts,
                      *node_count > facts->size / record ? facts->size : *node_count * record);
                }
                read_sgrid_points_at(grid, points, text.double_precision, z_factor, *node_count,
                                     facts ? size_of(*facts)
                                           : file_size_hint(root, *text.points_file));
                if (facts) {
                  share->leave_points(*text.points_file, *facts, text.double_precision, z_factor,
                                      *node_count, grid.points);
                }
              }),
      reading(2, [&] {
        read_grid_property_data(text.descriptors, grid.header.columns, root,
                                GocadObjectType::SGrid, property_values);
      }));
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  if (!property_values) grid.header.columns = {};
  return collection;
}

namespace {

constexpr std::size_t kPlanBlock = std::size_t{1} << 20;
// Longer lines are passed over by the plan (reading them costs a read).
constexpr std::size_t kPlanLine = std::size_t{1} << 16;

// The line without its leading blanks.
std::string_view without_blanks(std::string_view line) noexcept {
  std::size_t first = 0;
  while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
  return line.substr(first);
}

// Whether a line can name a points or node-flags file: it starts with one of
// their keywords or with a quoted key.
bool may_name_data_file(std::string_view line) noexcept {
  const std::string_view rest = without_blanks(line);
  return rest.starts_with("POINTS_FILE") || rest.starts_with("FLAGS_FILE") ||
         rest.starts_with('"');
}

// What a POINTS_FILE or FLAGS_FILE line with a value says, as the reader's
// own grammar reads the line alone.
struct DataFileLine {
  bool points = false;
  // The first value (a view into the scratch text), when it is UTF-8.
  std::optional<std::string_view> name;
};
std::optional<DataFileLine> data_file_line(std::string_view line, std::string& scratch) {
  scratch.assign(line);
  scratch.push_back('\n');
  Parsed<GocadLine> parsed = parse_sgrid_line(scratch, 0);
  if (!parsed.matched()) return std::nullopt;
  const auto* entry = parsed.value.get_if<GocadLine::PropertyEntry>();
  if (!entry || (entry->key != "POINTS_FILE" && entry->key != "FLAGS_FILE") ||
      entry->values.empty()) {
    return std::nullopt;
  }
  DataFileLine found;
  found.points = entry->key == "POINTS_FILE";
  if (platform::is_utf8(entry->values[0])) found.name = entry->values[0];
  return found;
}

// The files one object reads, as the reader takes them from its lines: the
// first points file named in UTF-8, the node-flags file of the last line
// with a value. Lines are parsed only as far as that needs: no POINTS_FILE
// line after the first name, and of the plain FLAGS_FILE lines only the last
// one, once the object's lines are done.
class PlannedFiles {
 public:
  void line(std::string_view line, std::string& scratch) {
    const std::string_view rest = without_blanks(line);
    if (rest.starts_with("POINTS_FILE") && files_.points) return;
    if (rest.starts_with("FLAGS_FILE") &&
        (rest.size() == 10 || rest[10] == ' ' || rest[10] == '\t')) {
      if (rest.find_first_not_of(" \t\r", 10) != std::string_view::npos) {
        last_flags_line_.assign(line);
        flags_line_pending_ = true;
      }
      return;
    }
    const std::optional<DataFileLine> found = data_file_line(line, scratch);
    if (!found) return;
    if (!found->points) {
      files_.node_flags = found->name;
      flags_line_pending_ = false;
    } else if (!files_.points && found->name) {
      files_.points = found->name;
    }
  }

  SGridDataShare::ObjectFiles done(std::string& scratch) {
    if (flags_line_pending_) {
      if (const std::optional<DataFileLine> found = data_file_line(last_flags_line_, scratch);
          found && !found->points) {
        files_.node_flags = found->name;
      }
    }
    return std::move(files_);
  }

 private:
  SGridDataShare::ObjectFiles files_;
  std::string last_flags_line_;
  bool flags_line_pending_ = false;
};

// Calls `on_line` with every line from `start` up to `end` (exclusive) of
// `source` that may name a data file, in order. Lines that run on past 64 KiB
// beyond a block of 1 MiB are passed over. `buffer` is kept from one object
// to the next.
template <class OnLine>
void data_file_lines(FileSource& source, std::uint64_t start, std::uint64_t end,
                     std::vector<char>& buffer, OnLine&& on_line) {
  if (start >= end) return;
  // Room for the whole range or one block, and a line left over.
  const std::size_t room =
      static_cast<std::size_t>(std::min<std::uint64_t>(end - start, kPlanBlock)) + kPlanLine;
  if (buffer.size() < room) buffer.resize(room);
  std::size_t have = 0;
  std::uint64_t position = start;
  // In the middle of a line too long to look at.
  bool passing_over = false;
  while (position < end) {
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size() - have, end - position));
    const std::size_t got =
        read_block_at(source, position, std::span<char>(buffer.data() + have, want));
    position += got;
    have += got;
    const bool last = got < want || position >= end;
    const std::string_view window(buffer.data(), have);
    std::size_t pos = 0;
    while (pos < window.size()) {
      std::size_t line_end = window.find('\n', pos);
      if (line_end == std::string_view::npos) {
        if (!last) break;
        line_end = window.size();
      }
      if (passing_over) {
        passing_over = false;
      } else if (const std::string_view line = window.substr(pos, line_end - pos);
                 may_name_data_file(line)) {
        on_line(line);
      }
      pos = line_end + 1;
    }
    if (last) break;
    std::size_t rest = have - pos;
    if (rest > kPlanLine) {
      passing_over = true;
      rest = 0;
      pos = have;
    }
    std::memmove(buffer.data(), buffer.data() + pos, rest);
    have = rest;
  }
}

}  // namespace

std::unique_ptr<SGridDataShare> plan_sgrid_data_share(FileSource& opened,
                                                      std::span<const SGridTextRange> objects) {
  if (objects.size() < 2) return nullptr;
  std::vector<SGridDataShare::ObjectFiles> files;
  files.reserve(objects.size());
  std::vector<char> buffer;
  std::string scratch;
  for (const SGridTextRange& object : objects) {
    PlannedFiles planned;
    data_file_lines(opened, object.start, object.end, buffer,
                    [&planned, &scratch](std::string_view line) { planned.line(line, scratch); });
    files.push_back(planned.done(scratch));
  }
  return std::make_unique<SGridDataShare>(files, opened.size().value_or(0));
}

}  // namespace orvex_parsers
