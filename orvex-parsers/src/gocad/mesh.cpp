#include "orvex_parsers/gocad/mesh.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>
#include <tbb/task_arena.h>

#include "orvex_geometry/packed_parts.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "orvex_parsers/parser_error.hpp"
#include "orvex_parsers/typed_property.hpp"
#include "platform/fatal.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/large_pages.hpp"
#include "platform/text.hpp"

namespace orvex_parsers {

namespace og = orvex_geometry;

// ---------------------------------------------------------------------------
// Mesh property header

void read_mesh_property_line(const GocadLine& item, MeshPropertyHeader& header) {
  const auto* entry = item.get_if<GocadLine::PropertyEntry>();
  if (!entry) return;
  if (entry->key == "PROPERTIES") {
    for (std::string_view value : entry->values) {
      if (!platform::is_utf8(value)) throw gocad_error("non-utf8 property-name found");
      header.names.emplace_back(value);
    }
  } else if (entry->key == "ESIZES") {
    for (std::string_view value : entry->values) {
      if (!platform::is_utf8(value)) throw gocad_error("non-utf8 property-esizes found");
      // An unsigned decimal 0 to 255 with an optional leading '+'.
      if (value.starts_with('+')) value.remove_prefix(1);
      const std::optional<std::uint64_t> count = platform::parse_u64(value);
      if (!count || *count > 255) throw gocad_error("value after ESIZE is no unsigned integer");
      header.component_counts.push_back(static_cast<std::uint8_t>(*count));
    }
  } else if (entry->key == "NO_DATA_VALUES") {
    for (std::string_view value : entry->values) {
      const Parsed<double> number = parse_number_in_text(value, 0);
      if (!number.matched() || number.pos != value.size()) {
        throw gocad_error("Failed to parse nodata value");
      }
      header.no_data_values.push_back(number.value);
    }
  } else if (entry->key == "PROP_STORAGE_TYPES") {
    header.storage_kinds.clear();
    for (std::string_view value : entry->values) {
      header.storage_kinds.push_back(value == "Short" || value == "Long" ? kStorageInteger
                                                                         : kStorageFloat);
    }
  }
}

void check_mesh_property_counts(MeshPropertyHeader& header) {
  const std::size_t n = header.names.size();
  if (header.component_counts.size() != n || header.no_data_values.size() != n ||
      (!header.storage_kinds.empty() && header.storage_kinds.size() != n)) {
    throw gocad_error("PROPERTIES, ESIZES and NO_DATA_VALUES must have same data-count!");
  }
  if (header.storage_kinds.empty()) header.storage_kinds.assign(n, kStorageFloat);
}

MeshPropertyHeader read_mesh_property_header(std::span<const GocadLine> items,
                                             bool stop_when_complete) {
  MeshPropertyHeader header;
  for (const GocadLine& item : items) {
    read_mesh_property_line(item, header);
    if (stop_when_complete && !header.names.empty() && !header.component_counts.empty() &&
        !header.no_data_values.empty()) {
      break;
    }
  }
  check_mesh_property_counts(header);
  return header;
}

std::vector<og::Property> build_property_columns(MeshPropertyHeader& header,
                                                 std::span<const PropertyRequest> requests,
                                                 ReadBudget* budget) {
  if (budget) budget->charge(property_columns_cost(header), "its property columns");
  std::vector<og::Property> columns;
  header.column_no_data.clear();
  // Columns of one type start out sharing one empty store (copies of a
  // column share it); each is copied before its first value, so a header
  // declaring many columns costs little more than their names.
  const og::Property float_store = og::new_float64_property("");
  const og::Property integer_store = og::new_int64_property("");
  for (std::size_t i = 0; i < header.names.size(); ++i) {
    const std::string& name = header.names[i];
    const bool is_float = header.storage_kinds[i] == kStorageFloat;
    const PropertyRequest* request = nullptr;
    for (const PropertyRequest& candidate : requests) {
      if (candidate.name == name) {
        request = &candidate;
        break;
      }
    }
    // The property's name is held once: its columns share it.
    const std::vector<og::ColumnName> column_names =
        og::ColumnName::components_of(og::ColumnName(name), header.component_counts[i]);
    for (unsigned k = 0; k < header.component_counts[i]; ++k) {
      const og::ColumnName& column_name = column_names[k];
      if (request) {
        columns.push_back(create_typed_property(
            *request, column_name, is_float ? og::PropertyType::Float32 : og::PropertyType::Int64));
      } else {
        og::Property column = is_float ? float_store : integer_store;
        column.name = column_name;
        columns.push_back(std::move(column));
      }
      header.column_no_data.push_back({header.no_data_values[i], is_float});
    }
  }
  return columns;
}

// ---------------------------------------------------------------------------
// Vertex map

namespace {

// Ids below this many more than twice the direct table's filled entries go
// into the direct table.
constexpr std::uint64_t kDenseSlack = 1024;

}  // namespace

void VertexMap::insert(std::int64_t id, Entry entry) {
  if (!tables_) {
    if (!runs_.empty()) {
      Run& run = runs_.back();
      if (run.member == entry.member &&
          static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(run.first_id) ==
              run.count &&
          entry.index - run.first_index == run.count) {
        ++run.count;
        return;
      }
    }
    if (runs_.size() < kMaxRuns) {
      runs_.push_back({id, 1, entry.index, entry.member});
      return;
    }
    // Too many runs to search: spell them out into the tables, oldest first
    // so that later entries replace earlier ones.
    tables_ = true;
    const std::vector<Run> runs = std::move(runs_);
    runs_ = {};
    for (const Run& run : runs) {
      for (std::uint64_t k = 0; k < run.count; ++k) {
        insert_table(static_cast<std::int64_t>(static_cast<std::uint64_t>(run.first_id) + k),
                     {run.first_index + k, run.member});
      }
    }
  }
  insert_table(id, entry);
}

void VertexMap::insert_in_order(std::span<const std::span<const std::int64_t>> all_lists,
                                std::uint64_t first_index, std::uint32_t member,
                                std::uint64_t at_once_from) {
  // While the map holds runs, the ids go in one after another (ids in
  // sequence cost nothing there); once it holds tables, the rest may go in
  // at once.
  std::vector<std::span<const std::int64_t>> lists;
  for (const std::span<const std::int64_t> ids : all_lists) {
    std::size_t i = 0;
    for (; i < ids.size() && !tables_; ++i) insert(ids[i], {first_index++, member});
    if (i < ids.size()) lists.push_back(ids.subspan(i));
  }
  std::uint64_t total = 0;
  for (const std::span<const std::int64_t> list : lists) total += list.size();
  // Every id below the direct table's size or bound goes into it whatever
  // came before, so the order of the entries matters only for equal ids:
  // each thread takes all entries of its range of ids, in order.
  const std::uint64_t direct = std::max<std::uint64_t>(dense_.size(), dense_bound_);
  bool at_once = tables_ && total > 0 && total >= at_once_from &&
                 first_index + total - 1 <= std::numeric_limits<std::uint32_t>::max() &&
                 tbb::this_task_arena::max_concurrency() > 1;
  std::uint64_t top = 0;  // one more than the largest id
  for (std::size_t l = 0; at_once && l < lists.size(); ++l) {
    for (const std::int64_t id : lists[l]) {
      if (id < 0 || static_cast<std::uint64_t>(id) >= direct) {
        at_once = false;
        break;
      }
      top = std::max(top, static_cast<std::uint64_t>(id) + 1);
    }
  }
  if (!at_once) {
    std::uint64_t index = first_index;
    for (const std::span<const std::int64_t> ids : lists) {
      for (std::size_t i = 0; i < ids.size(); ++i) {
        constexpr std::size_t kAhead = 8;
        if (i + kAhead < ids.size()) prefetch(ids[i + kAhead]);
        insert(ids[i], {index++, member});
      }
    }
    return;
  }
  grow_dense(top);
  const auto ranges = static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency());
  std::atomic<std::uint64_t> filled{0};
  tbb::parallel_for(std::uint64_t{0}, ranges, [&](std::uint64_t r) {
    const std::uint64_t low = top * r / ranges;
    const std::uint64_t high = top * (r + 1) / ranges;
    auto index = static_cast<std::uint32_t>(first_index);
    std::uint64_t newly = 0;
    for (const std::span<const std::int64_t> ids : lists) {
      for (const std::int64_t id : ids) {
        const auto key = static_cast<std::uint64_t>(id);
        if (key >= low && key < high) {
          DirectEntry& entry = dense_[key];
          if (entry.member == kAbsent) ++newly;
          entry = {index, member};
        }
        ++index;
      }
    }
    filled += newly;
  });
  dense_count_ += filled.load();
}

void VertexMap::grow_dense(std::uint64_t size) {
  if (size <= dense_.size()) return;
  // Large pages spare most of the page faults of a table filled in any
  // order (the advice comes before the entries are copied over), and the
  // pool's threads take the faults of a large growth between them.
  std::vector<DirectEntry> grown;
  const bool moves = size > dense_.capacity();
  if (moves) {
    grown.reserve(std::max<std::uint64_t>(size, 2 * dense_.capacity()));
    platform::advise_large_pages(grown.data(), grown.capacity() * sizeof(DirectEntry));
  }
  // Only a growth of more than a large page is worth the call: ids that
  // come in rising order grow the table entry by entry, and each call is a
  // system call.
  const std::uint64_t from = moves ? 0 : dense_.size();
  if ((size - from) * sizeof(DirectEntry) > platform::kLargePageBytes) {
    platform::populate_pages((moves ? grown.data() : dense_.data()) + from,
                             (size - from) * sizeof(DirectEntry));
  }
  if (moves) {
    grown.assign(dense_.begin(), dense_.end());
    dense_.swap(grown);
  }
  dense_.resize(size);
}

std::optional<VertexMap::Entry> VertexMap::find_elsewhere(std::int64_t id) const noexcept {
  if (tables_) return find_table(id);
  for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
    const std::uint64_t offset =
        static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(run->first_id);
    if (offset < run->count) return Entry{run->first_index + offset, run->member};
  }
  return std::nullopt;
}

void VertexMap::insert_table(std::int64_t id, Entry entry) {
  if (id >= 0) {
    const auto key = static_cast<std::uint64_t>(id);
    const bool direct =
        key < dense_.size() || key < 2 * dense_count_ + kDenseSlack || key < dense_bound_;
    if (direct && entry.index <= std::numeric_limits<std::uint32_t>::max()) {
      grow_dense(key + 1);
      if (dense_[key].member == kAbsent) ++dense_count_;
      dense_[key] = {static_cast<std::uint32_t>(entry.index), entry.member};
      return;
    }
    // An index the direct table cannot hold: an earlier entry there would
    // hide this one.
    if (key < dense_.size() && dense_[key].member != kAbsent) {
      dense_[key].member = kAbsent;
      --dense_count_;
    }
  }
  insert_sparse(id, entry);
}

std::optional<VertexMap::Entry> VertexMap::find_table(std::int64_t id) const noexcept {
  if (id >= 0 && static_cast<std::uint64_t>(id) < dense_.size()) {
    const DirectEntry& entry = dense_[static_cast<std::uint64_t>(id)];
    if (entry.member != kAbsent) return Entry{entry.index, entry.member};
  }
  if (const Entry* entry = find_sparse(id)) return *entry;
  return std::nullopt;
}

const VertexMap::Entry* VertexMap::find_sparse(std::int64_t id) const noexcept {
  const auto probe = sparse_.find(id);
  return probe.found ? &sparse_.at(probe).entry : nullptr;
}

void VertexMap::insert_sparse(std::int64_t id, Entry entry) {
  const auto probe = sparse_.find(id);
  if (probe.found) {
    sparse_.at(probe).entry = entry;
  } else {
    sparse_.insert_at(probe, SparseSlots::Slot{id, entry});
  }
}

void raise_vertex_not_found(std::int64_t id, std::source_location loc) {
  throw gocad_error("Vertexindex " + std::to_string(id) + " not found", loc);
}

// ---------------------------------------------------------------------------
// Property values

// Where the values of one column go, fixed once per member.
struct MeshBodyReader::Sink {
  enum class Mode : std::uint8_t { Float32, Float64, Int64, Mismatch };
  Mode mode = Mode::Mismatch;
  double no_data = 0;
  og::Float32Column* f32 = nullptr;
  og::Float64Column* f64 = nullptr;
  og::Int64Column* i64 = nullptr;
  // The column the values go to, or null for a column the reader was asked
  // not to keep: its values are still checked, and dropped.
  og::PropertyContainer* any = nullptr;
  std::uint32_t column = 0;  // its place in the member's columns
};

// Where the values of one column of a member that is no longer filled are
// read, when vertices are copied from it.
struct MeshBodyReader::SourceColumn {
  const og::Float32Column* f32 = nullptr;
  const og::Float64Column* f64 = nullptr;
  const og::Int64Column* i64 = nullptr;
};

namespace {

using Sink = MeshBodyReader::Sink;

constexpr double kNoDataTolerance = 2.220446049250313e-12;

// The sinks of a member's columns; each column becomes the only holder of
// its values first.
void make_sinks_into(std::vector<og::Property>& columns, const MeshPropertyHeader& header,
                     std::vector<Sink>& sinks) {
  sinks.clear();
  sinks.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    og::Property& column = columns[i];
    Sink sink;
    const bool is_float = i < header.column_no_data.size() ? header.column_no_data[i].is_float
                                                            : true;
    sink.no_data = i < header.column_no_data.size() ? header.column_no_data[i].value : 0.0;
    sink.any = &og::make_unique(column);
    sink.column = static_cast<std::uint32_t>(i);
    if (column.type == og::PropertyType::Float32 && is_float) {
      sink.f32 = og::as_any_mut<og::Float32Column>(*sink.any);
      if (sink.f32) sink.mode = Sink::Mode::Float32;
    } else if (column.type == og::PropertyType::Float64 && is_float) {
      sink.f64 = og::as_any_mut<og::Float64Column>(*sink.any);
      if (sink.f64) sink.mode = Sink::Mode::Float64;
    } else if (column.type == og::PropertyType::Int64 && !is_float) {
      sink.i64 = og::as_any_mut<og::Int64Column>(*sink.any);
      if (sink.i64) sink.mode = Sink::Mode::Int64;
    }
    sinks.push_back(sink);
  }
}

// double to float with IEEE overflow to infinity, without undefined behaviour.
float to_float(double v) noexcept {
  if (std::isfinite(v) && std::fabs(v) > static_cast<double>(FLT_MAX)) {
    return v > 0 ? std::numeric_limits<float>::infinity()
                 : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(v);
}

void push_missing(Sink& sink) {
  if (!sink.any) return;
  switch (sink.mode) {
    case Sink::Mode::Float32:
      sink.f32->push(std::nullopt);
      break;
    case Sink::Mode::Float64:
      sink.f64->push(std::nullopt);
      break;
    case Sink::Mode::Int64:
      sink.i64->push(std::nullopt);
      break;
    case Sink::Mode::Mismatch:
      sink.any->push_empty();
      break;
  }
}

// What a value becomes in its column: a value (the number to store), an
// empty element, or one of the two failures.
enum class Cell : std::uint8_t { Value, Missing, NotInteger, Mismatch };

inline Cell cell_of(const Sink& sink, const LineValue& value, double& v) noexcept {
  if (!value.is_float()) return Cell::Missing;
  v = value.as_float();
  const bool missing =
      v - sink.no_data + kNoDataTolerance > 0 && sink.no_data - v + kNoDataTolerance > 0;
  switch (sink.mode) {
    case Sink::Mode::Float32:
    case Sink::Mode::Float64:
      return missing ? Cell::Missing : Cell::Value;
    case Sink::Mode::Int64:
      if (missing) return Cell::Missing;
      return v >= -0x1p63 && v < 0x1p63 ? Cell::Value : Cell::NotInteger;
    case Sink::Mode::Mismatch:
      break;
  }
  return Cell::Mismatch;
}

void push_row(std::vector<Sink>& sinks, std::span<const LineValue> values) {
  if (values.size() < sinks.size()) {
    throw gocad_error("found VRTX with less properties than PROPERTIES suggests");
  }
  for (std::size_t i = 0; i < sinks.size(); ++i) {
    Sink& sink = sinks[i];
    double v = 0;
    switch (cell_of(sink, values[i], v)) {
      case Cell::Missing:
        push_missing(sink);
        break;
      case Cell::Value:
        if (!sink.any) break;
        if (sink.mode == Sink::Mode::Float32) {
          sink.f32->push(to_float(v));
        } else if (sink.mode == Sink::Mode::Float64) {
          sink.f64->push(v);
        } else {
          sink.i64->push(static_cast<std::int64_t>(v));
        }
        break;
      case Cell::NotInteger:
        raise(ParserError::InvalidSyntax{"Could not parse float value as integer."});
      case Cell::Mismatch:
        throw gocad_error("Mismatched property types found when parsing Gocad mesh.");
    }
  }
}

// Appends element `index` of `from` (missing past its end) to `to`; both
// belong to copies of one column.
template <class Column>
std::optional<typename Column::Value> value_at(const Column* from, std::uint64_t index) {
  return from && index < from->len() ? from->get(index) : std::nullopt;
}

void copy_value(const MeshBodyReader::SourceColumn& from, Sink& to, std::uint64_t index) {
  if (!to.any) return;
  switch (to.mode) {
    case Sink::Mode::Float32:
      to.f32->push(value_at(from.f32, index));
      break;
    case Sink::Mode::Float64:
      to.f64->push(value_at(from.f64, index));
      break;
    case Sink::Mode::Int64:
      to.i64->push(value_at(from.i64, index));
      break;
    case Sink::Mode::Mismatch:
      to.any->push_empty();
      break;
  }
}

}  // namespace

void read_vertex_property_values(std::vector<og::Property>& columns,
                                 std::span<const LineValue> values,
                                 const MeshPropertyHeader& header) {
  if (values.size() < columns.size()) {
    throw gocad_error("found VRTX with less properties than PROPERTIES suggests");
  }
  std::vector<Sink> sinks;
  make_sinks_into(columns, header, sinks);
  push_row(sinks, values);
}

namespace {

// A column record with its store and the store's control block, and the
// first blocks of its value and no-data lists. Its name is shared with the
// other copies of the column.
constexpr std::uint64_t kColumnCost = sizeof(og::Property) + 160;
// A name's shared text, with its control block.
constexpr std::uint64_t kNameCost = 64;

}  // namespace

std::uint64_t column_cost(const og::Property&) noexcept { return kColumnCost; }

std::uint64_t property_columns_cost(const MeshPropertyHeader& header) noexcept {
  // Each property's name once (its columns share it), and a record per
  // column. Every term is below the file's size times 256.
  std::uint64_t total = 0;
  const std::size_t n = std::min(header.names.size(), header.component_counts.size());
  for (std::size_t i = 0; i < n; ++i) {
    total += kNameCost + header.names[i].size() + header.component_counts[i] * kColumnCost;
  }
  return total;
}

// ---------------------------------------------------------------------------
// Body reader

// The member being filled: its geometry in the collection, its lists (each
// reached with its first use: the list of a part that stays empty takes no
// block), whether it took its columns, and their sinks.
struct MeshBodyReader::Member {
  og::Geometry* geometry = nullptr;
  std::vector<og::Point>* points = nullptr;
  std::vector<og::Triangle>* triangles = nullptr;
  std::vector<og::Segment>* segments = nullptr;
  std::vector<og::Tetrahedron>* tetrahedra = nullptr;
  bool has_columns = false;  // the member's columns stay empty until its first row
  std::vector<Sink> sinks;   // kept from member to member for its room
  // When some columns are not kept: the places in `sinks` of those that are.
  std::vector<std::uint32_t> stored;
  // Input offsets at which the first point and the first element came.
  std::uint64_t points_from = 0;
  std::uint64_t elements_from = 0;

  void start(og::Geometry& started) {
    geometry = &started;
    points = nullptr;
    triangles = nullptr;
    segments = nullptr;
    tetrahedra = nullptr;
    has_columns = false;
    sinks.clear();
    stored.clear();
    points_from = 0;
    elements_from = 0;
  }
  std::vector<og::Point>& point_list() {
    if (!points) {
      if (auto* set = geometry->get_if<og::GeometryKind::PointSet>()) {
        points = &set->points;
      } else if (auto* tin = geometry->get_if<og::GeometryKind::Tin>()) {
        points = &tin->vertices.mutable_data();
      } else if (auto* lines = geometry->get_if<og::GeometryKind::MultiLine>()) {
        points = &lines->vertices.mutable_data();
      } else {
        points = &geometry->get<og::GeometryKind::Tetrahedral>().vertices.mutable_data();
      }
    }
    return *points;
  }
  std::uint64_t point_count() const noexcept { return points ? points->size() : 0; }
};

namespace {

// The member's list of elements (taking its block with its first use).
template <GocadObjectType kType>
auto& elements_of(MeshBodyReader::Member& member) {
  if constexpr (kType == GocadObjectType::TSurf) {
    if (!member.triangles) {
      member.triangles = &member.geometry->get<og::GeometryKind::Tin>().elements.mutable_data();
    }
    return *member.triangles;
  } else if constexpr (kType == GocadObjectType::PLine) {
    if (!member.segments) {
      member.segments =
          &member.geometry->get<og::GeometryKind::MultiLine>().elements.mutable_data();
    }
    return *member.segments;
  } else {
    if (!member.tetrahedra) {
      member.tetrahedra =
          &member.geometry->get<og::GeometryKind::Tetrahedral>().elements.mutable_data();
    }
    return *member.tetrahedra;
  }
}

}  // namespace

// One piece of a run: whole lines [begin, end) of the batch, what its lines
// hold, and where the lines the run may take end (`stop`: `end`, or the
// first line that is not a vertex or element line the run takes).
struct MeshBodyReader::RunPiece {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t stop = 0;
  std::vector<og::Point> points;
  std::vector<std::int64_t> vertex_ids;
  std::vector<std::int64_t> element_ids;      // the ids of each element line in turn
  std::vector<std::uint32_t> element_lines;   // where each element's line begins, from `begin`
  // The vertices' values, one cell per column and vertex, vertex after
  // vertex: the number read, and whether the element is empty.
  std::vector<double> cells;
  std::vector<std::uint8_t> cell_missing;
  // The same column after column, as the columns store them: the values of
  // the columns of each kind in the order of the columns, and the empty
  // elements of all columns.
  std::vector<float> f32;
  std::vector<double> f64;
  std::vector<std::int64_t> i64;
  std::vector<std::uint8_t> missing;
  // Where the piece's points and elements go in the member's buffers, and
  // how many of its elements found their vertices.
  std::uint64_t first_point = 0;
  std::uint64_t first_element = 0;
  std::size_t resolved = 0;
  DirectLine line;
  std::vector<LineValue> values;
};

namespace {

ParallelRunSizes run_sizes;

}  // namespace

ParallelRunSizes parallel_run_sizes() noexcept { return run_sizes; }
void set_parallel_run_sizes(const ParallelRunSizes& sizes) noexcept { run_sizes = sizes; }

namespace {

// The capacity a full buffer of `size` elements should grow to, or 0 to let
// it double: the rate at which its elements came since `from` applied to the
// rest of the input (plus a quarter), but never more elements than the rest
// could hold at `min_line` bytes per line.
std::uint64_t planned_capacity(std::uint64_t size, std::uint64_t from, std::uint64_t consumed,
                               std::uint64_t remaining, std::uint64_t min_line) {
  constexpr std::uint64_t kPlanFrom = 65536;
  if (remaining == 0 || size < kPlanFrom || consumed <= from) return 0;
  const double rate = static_cast<double>(size) / static_cast<double>(consumed - from);
  const double estimate = rate * static_cast<double>(remaining) * 1.25;
  const double bound = static_cast<double>(remaining / min_line);
  const double more = std::min(estimate, bound);
  if (more <= static_cast<double>(size)) return 0;
  return size + static_cast<std::uint64_t>(more);
}

// Room for at least `capacity` elements in `list`: a new block in large
// pages throughout (platform::reserve_in_large_pages), advised before the
// elements move into it and its pages for them faulted at once; reserve
// would copy them into small pages first, a fault per 4 KiB.
template <class T>
void reserve_advised(std::vector<T>& list, std::uint64_t capacity) {
  if (capacity <= list.capacity()) return;
  std::vector<T> grown;
  platform::reserve_in_large_pages(grown, static_cast<std::size_t>(capacity));
  if (grown.capacity() * sizeof(T) >= platform::kLargePageBytes) {
    platform::populate_pages(grown.data(), list.size() * sizeof(T));
  }
  grown.insert(grown.end(), list.begin(), list.end());
  list.swap(grown);
}

// Room for `rows` rows in a member's column; the value list's new room is
// advised for large pages, as the points' is (its pages are faulted ahead
// of the runs that fill it; in small pages a first write still costs a fault
// per 4 KiB on some systems, virtual machines above all).
void reserve_rows(Sink& sink, std::uint64_t rows) {
  if (!sink.any || sink.any->len() >= rows) return;
  sink.any->reserve(rows - sink.any->len());
  const auto advise = [](const auto* column) {
    if (!column) return;
    const auto& values = column->values();
    platform::advise_large_pages(values.data() + values.size(),
                                 (values.capacity() - values.size()) * sizeof(values[0]));
  };
  advise(sink.f32);
  advise(sink.f64);
  advise(sink.i64);
}

// Shortest lines: "VRTX 1 0 0 0", "TRGL 1 2 3", "SEG 1 2", "TETRA 1 2 3 4".
constexpr std::uint64_t kShortestVertexLine = 13;
// An element line copies at most one vertex for every 3 of its bytes.
constexpr std::uint64_t kFewestBytesPerCopy = 3;
constexpr std::uint64_t kShortestTriangleLine = 11;
constexpr std::uint64_t kShortestSegmentLine = 8;
constexpr std::uint64_t kShortestTetrahedronLine = 14;

}  // namespace

// `min_bytes`: the fewest bytes of input that can add a point (a vertex line,
// or an element line's share when its vertices are copied).
void MeshBodyReader::plan_points(Member& member, std::uint64_t min_bytes) {
  std::vector<og::Point>& points = member.point_list();
  if (points.empty()) member.points_from = consumed_;
  if (points.size() != points.capacity()) return;
  const std::uint64_t capacity =
      planned_capacity(points.size(), member.points_from, consumed_, remaining_, min_bytes);
  if (capacity == 0) return;
  settle_pages_ahead();
  try {
    // REC lines add rows without points: the columns grow by as many rows
    // a point as they have so far.
    const std::vector<og::Property>& columns = member.geometry->header().columns;
    const std::uint64_t rows = columns.empty() ? 0 : columns.front().len();
    const double rows_a_point =
        static_cast<double>(rows) / static_cast<double>(std::max<std::size_t>(points.size(), 1));
    const std::uint64_t row_capacity =
        rows > points.size()
            ? static_cast<std::uint64_t>(static_cast<double>(capacity) * rows_a_point)
            : capacity;
    reserve_advised(points, capacity);
    for (Sink& sink : member.sinks) reserve_rows(sink, row_capacity);
  } catch (const std::bad_alloc&) {
    // Growing step by step still works.
  }
}

template <class Element>
void MeshBodyReader::plan_elements(Member& member, std::vector<Element>& elements,
                                   std::uint64_t min_line) {
  if (elements.empty()) member.elements_from = consumed_;
  if (elements.size() != elements.capacity()) return;
  const std::uint64_t capacity =
      planned_capacity(elements.size(), member.elements_from, consumed_, remaining_, min_line);
  if (capacity == 0) return;
  settle_pages_ahead();
  try {
    reserve_advised(elements, capacity);
  } catch (const std::bad_alloc&) {
    // Growing step by step still works.
  }
}

MeshBodyReader::MeshBodyReader(GocadObjectType type, double z_factor, MeshPropertyHeader header,
                               ReadBudget budget)
    : type_(type),
      z_factor_(z_factor),
      header_(std::move(header)),
      current_(std::make_unique<Member>()),
      budget_(budget) {}

MeshBodyReader::~MeshBodyReader() = default;

void MeshBodyReader::note_input(std::uint64_t consumed, std::uint64_t remaining,
                                std::uint64_t seen) noexcept {
  consumed_ = consumed;
  remaining_ = remaining;
  const std::uint64_t input = std::max(remaining > 0 ? consumed + remaining : 0, seen);
  budget_.note_input(input);
  // Every vertex line takes at least this many bytes: ids below the number
  // of lines the input could hold may fill a direct table in any order.
  map_.allow_direct_below(input / kShortestVertexLine + 1);
}

void MeshBodyReader::start_object(double z_factor, MeshPropertyHeader header,
                                  std::vector<og::Property> columns) {
  z_factor_ = z_factor;
  header_ = std::move(header);
  later_columns_ = std::move(columns);
  object_columns_ = &later_columns_;
  member_cost_ = 0;
  columns_cost_ = 0;
  object_first_part_ = parts_;
  in_boundary_model_ = false;
}

// A member's header: its record in the collection and its copy of the
// object's keyed properties. Its name is the object's, shared, and costs
// nothing more.
std::uint64_t MeshBodyReader::member_cost(const og::GeometryCollection& collection) const {
  constexpr std::uint64_t kRecord = sizeof(og::Geometry) + 64;
  std::uint64_t cost = kRecord;
  for (const og::PropertyEntry& entry : collection.header.properties) {
    cost += sizeof(og::PropertyEntry) + og::key_text(entry.key).size();
    if (const std::string* text = entry.value.text()) cost += text->size();
  }
  return cost;
}

// The member that holds part `part`: the last member whose first part is
// not after it.
og::Geometry& MeshBodyReader::member_of_part(std::uint32_t part) const {
  if (!first_parts_.empty() && part >= first_parts_.back()) return *members_.back();
  const auto after = std::upper_bound(first_parts_.begin(), first_parts_.end(), part);
  if (after == first_parts_.begin()) platform::unreachable("a part was started before it is read");
  return *members_[static_cast<std::size_t>(after - first_parts_.begin()) - 1];
}

// What a part after the first of its object costs: where it ends in the
// object's member.
constexpr std::uint64_t kPackedPartCost = sizeof(og::PartEnd);

// A part after the first of its object goes on in the object's member (the
// collection's packed parts say where each ends): the part that ends is
// closed where the member's lists end now, or, when it holds nothing,
// counted as one more empty part after the one before it.
void MeshBodyReader::start_packed_part(og::GeometryCollection& collection) {
  if (parts_ >= VertexMap::kAbsent) {
    throw gocad_error("Too many parts in one GOCAD file");
  }
  budget_.charge(kPackedPartCost, "too many parts for the size of their headers");
  og::Geometry* member = members_.back();
  if (collection.members.empty() || &collection.members.back() != member) {
    platform::unreachable("the member being filled is the collection's last");
  }
  const std::uint64_t ordinal = collection.members.size() - 1;
  if (collection.packed.empty() || collection.packed.back().member != ordinal) {
    collection.packed.push_back({ordinal, {}, {}, {}});
  }
  og::PackedParts& parts = collection.packed.back();
  const og::PartEnd end{og::member_vertex_count(*member), og::member_element_count(*member)};
  // The rows past the points: what REC lines of the member added so far.
  const std::uint64_t rows = member_rows();
  const std::uint64_t shift = rows > end.vertices ? rows - end.vertices : 0;
  const std::uint64_t shift_before = parts.row_shifts.empty() ? 0 : parts.row_shifts.back().shift;
  if (!parts.ends.empty() && parts.ends.back().vertices == end.vertices &&
      parts.ends.back().elements == end.elements && shift == shift_before) {
    const std::uint64_t at = parts.ends.size() - 1;
    if (parts.empty_after.empty() || parts.empty_after.back().member != at) {
      parts.empty_after.push_back({at, 0});
    }
    ++parts.empty_after.back().repeats;
  } else {
    parts.ends.push_back(end);
    if (shift != shift_before) {
      budget_.charge(sizeof(og::RowShift), "too many parts for the size of their headers");
      parts.row_shifts.push_back({parts.ends.size() - 1, shift});
    }
  }
  packed_ = &parts;
  ++parts_;
}

// The rows the member being filled holds: one a point, and one a REC line.
std::uint64_t MeshBodyReader::member_rows() const {
  const std::vector<og::Property>& columns = current_->geometry->header().columns;
  return columns.empty() ? current_->point_count() : columns.front().len();
}

// Where the row of vertex `vertex` of the member being filled stands past
// the vertex's place: the rows that REC lines added before its part began,
// noted at the last end not past the vertex (its part's start).
std::uint64_t MeshBodyReader::row_offset(std::uint64_t vertex) const {
  if (!packed_ || packed_->row_shifts.empty()) return 0;
  const std::vector<og::PartEnd>& ends = packed_->ends;
  const auto after_start =
      std::upper_bound(ends.begin(), ends.end(), vertex,
                       [](std::uint64_t v, const og::PartEnd& end) { return v < end.vertices; });
  if (after_start == ends.begin()) return 0;
  const auto start = static_cast<std::uint64_t>(after_start - ends.begin()) - 1;
  const std::vector<og::RowShift>& shifts = packed_->row_shifts;
  const auto after = std::upper_bound(
      shifts.begin(), shifts.end(), start,
      [](std::uint64_t end, const og::RowShift& shift) { return end < shift.end; });
  return after == shifts.begin() ? 0 : std::prev(after)->shift;
}

void MeshBodyReader::start_member(og::GeometryCollection& collection) {
  if (parts_ > object_first_part_) {
    start_packed_part(collection);
    return;
  }
  if (parts_ >= VertexMap::kAbsent) {
    throw gocad_error("Too many parts in one GOCAD file");
  }
  if (!object_columns_) object_columns_ = &collection.header.columns;
  if (member_cost_ == 0) {
    member_cost_ = member_cost(collection);
    for (const og::Property& column : *object_columns_) columns_cost_ += column_cost(column);
  }
  budget_.charge(member_cost_, "too many parts for the size of their headers");
  og::Geometry* started = nullptr;
  const auto last = [&collection] { return &collection.members.back(); };
  switch (type_) {
    case GocadObjectType::VSet:
      og::build_point_set(collection, {}, std::vector<og::Property>{});
      started = last();
      break;
    case GocadObjectType::PLine:
      og::build_multi_line(collection, {}, std::vector<og::Property>{});
      started = last();
      break;
    case GocadObjectType::TSurf:
      og::build_tin(collection, {}, std::vector<og::Property>{});
      started = last();
      break;
    case GocadObjectType::TSolid:
      og::build_tetrahedral(collection, {}, std::vector<og::Property>{});
      started = last();
      break;
    default:
      platform::unreachable("mesh body reader started for a grid object");
  }
  members_.push_back(started);
  first_parts_.push_back(static_cast<std::uint32_t>(parts_));
  packed_ = nullptr;
  ++parts_;
  current_->start(*started);
}

// The member's copy of its object's columns, made with its first row.
void MeshBodyReader::take_columns(Member& member) {
  if (member.has_columns) return;
  member.has_columns = true;
  if (object_columns_->empty()) return;
  budget_.charge(columns_cost_, "too many parts for the number of their property columns");
  // Each column a copy of the object's with a store of its own, taken at
  // once (what copying the column and then writing to it would do).
  std::vector<og::Property>& columns = member.geometry->header().columns;
  columns.reserve(object_columns_->size());
  for (const og::Property& column : *object_columns_) {
    columns.emplace_back(column.alignment, column.type,
                         column.values ? column.values->clone_shared() : nullptr, column.name);
  }
  make_sinks_into(columns, header_, member.sinks);
  if (texture_columns_only_) drop_unread_columns(member);
}

namespace {

// The columns the writers read: a surface's texture coordinates.
bool is_texture_column(const og::ColumnName& name) { return name == "tex_u" || name == "tex_v"; }

}  // namespace

// Lets go of the member's columns other than the texture columns: their
// sinks stay, so that every value of a line is still checked, but store
// nothing.
void MeshBodyReader::drop_unread_columns(Member& member) {
  std::vector<og::Property>& columns = member.geometry->header().columns;
  std::size_t kept = 0;
  member.stored.clear();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    Sink& sink = member.sinks[i];
    if (is_texture_column(columns[i].name)) {
      // The values live in the column's own store, which moves with it.
      if (kept != i) columns[kept] = std::move(columns[i]);
      sink.column = static_cast<std::uint32_t>(kept++);
      member.stored.push_back(static_cast<std::uint32_t>(i));
    } else {
      sink.f32 = nullptr;
      sink.f64 = nullptr;
      sink.i64 = nullptr;
      sink.any = nullptr;
    }
  }
  columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(kept), columns.end());
}

void MeshBodyReader::drop_unread_columns(std::vector<og::Property>& columns) const {
  if (!texture_columns_only_) return;
  std::erase_if(columns,
                [](const og::Property& column) { return !is_texture_column(column.name); });
}

bool MeshBodyReader::opens_part(const GocadLine& item) const noexcept {
  const auto* part = item.get_if<GocadLine::GeometryPart>();
  if (!part) return false;
  return !in_boundary_model_ || part->kind == GocadPartKind::TVolume;
}

void MeshBodyReader::invalid_record(std::source_location loc) const {
  switch (type_) {
    case GocadObjectType::VSet:
      throw gocad_error("Invalid record found in VSet file", loc);
    case GocadObjectType::PLine:
      throw gocad_error("Invalid record found in PLine file", loc);
    case GocadObjectType::TSurf:
      throw gocad_error("Invalid record found in TSurf file", loc);
    default:
      throw gocad_error("Invalid record found in TSolid file", loc);
  }
}

void MeshBodyReader::push_values(std::span<const LineValue> values) {
  Member& member = *current_;
  take_columns(member);
  push_row(member.sinks, values);
}

// The point of a map entry: in the member being filled, or in one filled
// before.
og::Point MeshBodyReader::point_at(const VertexMap::Entry& entry, std::int64_t id) {
  std::span<const og::Point> points;
  if (entry.member == current_part()) {
    if (current_->points) points = *current_->points;
  } else {
    const og::Geometry& member = member_of_part(entry.member);
    if (const auto* set = member.get_if<og::GeometryKind::PointSet>()) {
      points = set->points;
    } else if (const auto* tin = member.get_if<og::GeometryKind::Tin>()) {
      points = tin->vertices.view();
    } else if (const auto* lines = member.get_if<og::GeometryKind::MultiLine>()) {
      points = lines->vertices.view();
    } else {
      points = member.get<og::GeometryKind::Tetrahedral>().vertices.view();
    }
  }
  if (entry.index >= points.size()) raise_vertex_not_found(id);
  return points[entry.index];
}

// The columns of an earlier member, to read the values of its vertices.
const std::vector<MeshBodyReader::SourceColumn>& MeshBodyReader::source_columns(
    std::uint32_t member) {
  if (member == source_member_) return source_columns_;
  source_columns_.clear();
  for (const og::Property& column : member_of_part(member).header().columns) {
    source_columns_.push_back(SourceColumn{column.as<og::Float32Column>(),
                                           column.as<og::Float64Column>(),
                                           column.as<og::Int64Column>()});
  }
  source_member_ = member;
  return source_columns_;
}

std::uint64_t MeshBodyReader::copy_vertex_into_current(const VertexMap::Entry& from,
                                                       std::int64_t id) {
  Member& target = *current_;
  const og::Point point = point_at(from, id);
  // A member without points copies every vertex of the element being read:
  // room for all of them (and their values) at once.
  const bool first = target.point_count() == 0;
  if (first) {
    target.points_from = consumed_;
    target.point_list().reserve(copy_room_);
  }
  take_columns(target);
  if (first) {
    for (Sink& sink : target.sinks) {
      if (sink.any) sink.any->reserve(copy_room_);
    }
  } else {
    // Parts that copy much (many small parts on shared vertices) grow their
    // member's lists at the rate the copies come, not by doubling.
    plan_points(target, kFewestBytesPerCopy);
  }
  // The copied values are not in the file a second time. Their columns grow
  // by doubling, so a value may hold room for another while they grow.
  budget_.charge(target.geometry->header().columns.size() * 2 * sizeof(double),
                 "too many vertices shared between parts for the number of their property values");
  std::vector<og::Point>& points = target.point_list();
  const auto index = static_cast<std::uint64_t>(points.size());
  points.push_back(point);
  // Members of one object share their column layout; a vertex of another
  // object brings no values.
  if (target.sinks.empty()) return index;
  if (from.member >= object_first_part_) {
    const std::vector<SourceColumn>& source = source_columns(from.member);
    const std::uint64_t row = from.index + row_offset(from.index);
    const auto copy = [&](Sink& sink) {
      copy_value(sink.column < source.size() ? source[sink.column] : SourceColumn{}, sink, row);
    };
    if (texture_columns_only_) {
      for (const std::uint32_t i : target.stored) copy(target.sinks[i]);
    } else {
      for (Sink& sink : target.sinks) copy(sink);
    }
  } else if (texture_columns_only_) {
    for (const std::uint32_t i : target.stored) push_missing(target.sinks[i]);
  } else {
    for (Sink& sink : target.sinks) push_missing(sink);
  }
  return index;
}

std::uint64_t MeshBodyReader::resolve(std::int64_t id, std::source_location loc) {
  const VertexMap::Entry entry = lookup_vertex(map_, id, loc);
  const auto current = current_part();
  if (entry.member == current && entry.index < current_->point_count()) {
    return entry.index;
  }
  const std::uint64_t index = copy_vertex_into_current(entry, id);
  map_.insert(id, {index, current});
  return index;
}

void MeshBodyReader::add_atom(std::int64_t id, std::int64_t vertex,
                              std::span<const LineValue> values) {
  Member& member = *current_;
  const auto current = current_part();
  const VertexMap::Entry entry = lookup_vertex(map_, vertex);
  const og::Point point = point_at(entry, vertex);
  std::vector<og::Point>& points = member.point_list();
  const auto index = static_cast<std::uint64_t>(points.size());
  points.push_back(point);
  map_.insert(id, {index, current});
  push_values(values);
}

// A vertex's point goes into its member at once, its map entry when the
// lines read ahead of it have theirs; an entry whose map is still made of
// runs costs nothing to look up, so it is made at once too.
void MeshBodyReader::add_vertex(std::int64_t id, const og::Point& point, std::size_t offset) {
  Member& member = *current_;
  const auto current = current_part();
  plan_points(member, kShortestVertexLine);
  std::vector<og::Point>& points = *member.points;
  const auto index = static_cast<std::uint64_t>(points.size());
  points.push_back(point);
  if (pending_count_ == 0 && !map_.uses_tables()) {
    map_.insert(id, {index, current});
    return;
  }
  map_.prefetch(id);
  Pending& job = pending_[(pending_first_ + pending_count_) & (kReadAhead - 1)];
  job.ids[0] = id;
  job.index = index;
  job.offset = offset;
  ++pending_count_;
  pending_elements_ = false;
}

template <GocadObjectType kType>
void MeshBodyReader::add_element(const std::array<std::int64_t, 4>& ids) {
  Member& member = *current_;
  if constexpr (kType == GocadObjectType::TSurf) {
    og::Triangle triangle;
    copy_room_ = 3;
    for (std::size_t k = 0; k < 3; ++k) triangle.vertices[k] = resolve(ids[k]);
    auto& list = elements_of<kType>(member);
    plan_elements(member, list, kShortestTriangleLine);
    list.push_back(triangle);
  } else if constexpr (kType == GocadObjectType::TSolid) {
    og::Tetrahedron tetrahedron;
    copy_room_ = 4;
    for (std::size_t k = 0; k < 4; ++k) tetrahedron.vertices[k] = resolve(ids[k]);
    auto& list = elements_of<kType>(member);
    plan_elements(member, list, kShortestTetrahedronLine);
    list.push_back(tetrahedron);
  } else if constexpr (kType == GocadObjectType::PLine) {
    og::Segment segment;
    copy_room_ = 2;
    segment.start = resolve(ids[0]);
    segment.end = resolve(ids[1]);
    auto& list = elements_of<kType>(member);
    plan_elements(member, list, kShortestSegmentLine);
    list.push_back(segment);
  } else {
    platform::unreachable("elements added to a point set");
  }
  ++added_;
}

// Finishes the oldest line read ahead.
template <GocadObjectType kType>
void MeshBodyReader::take_pending() {
  const Pending job = pending_[pending_first_];
  pending_first_ = (pending_first_ + 1) & (kReadAhead - 1);
  --pending_count_;
  failing_line_ = job.offset;
  if (pending_elements_) {
    add_element<kType>(job.ids);
  } else {
    map_.insert(job.ids[0], {job.index, current_part()});
  }
}

// Finishes every line read ahead, before a line that depends on them.
template <GocadObjectType kType>
void MeshBodyReader::settle() {
  while (pending_count_ > 0) take_pending<kType>();
}

namespace {

// The element lines of a body, their vertex count and shortest length, and
// where a member keeps the elements.
template <GocadObjectType kType>
constexpr DirectLine::Kind kElementKind =
    kType == GocadObjectType::TSurf    ? DirectLine::Kind::Triangle
    : kType == GocadObjectType::PLine  ? DirectLine::Kind::Segment
    : kType == GocadObjectType::TSolid ? DirectLine::Kind::Tetrahedron
                                       : DirectLine::Kind::Vertex;
template <GocadObjectType kType>
constexpr std::size_t kElementIds = kType == GocadObjectType::TSurf   ? 3
                                    : kType == GocadObjectType::PLine ? 2
                                                                      : 4;
template <GocadObjectType kType>
constexpr std::uint64_t kShortestElementLine =
    kType == GocadObjectType::TSurf   ? kShortestTriangleLine
    : kType == GocadObjectType::PLine ? kShortestSegmentLine
                                      : kShortestTetrahedronLine;


template <GocadObjectType kType>
auto element_from(const std::array<std::uint64_t, 4>& indices) {
  if constexpr (kType == GocadObjectType::TSurf) {
    return og::Triangle{{indices[0], indices[1], indices[2]}};
  } else if constexpr (kType == GocadObjectType::PLine) {
    og::Segment segment;
    segment.start = indices[0];
    segment.end = indices[1];
    return segment;
  } else {
    og::Tetrahedron tetrahedron;
    for (std::size_t k = 0; k < 4; ++k) tetrahedron.vertices[k] = indices[k];
    return tetrahedron;
  }
}

// How many runs like the last one the pages faulted ahead of a run cover:
// the pages of the next run were taken by the runs before it, so faulting
// them need not be over before the run fills them.
constexpr std::uint64_t kRunsAhead = 4;

// The pages after the end of `list` that kRunsAhead times `added` more
// elements would fill (at most 8 MiB, inside its capacity), in pieces of a
// large page each, for populate_pages.
template <class T>
void add_pages_ahead(const std::vector<T>& list, std::uint64_t added,
                     std::vector<std::span<const char>>& pages) {
  constexpr std::uintptr_t kLargePage = platform::kLargePageBytes;
  constexpr std::uint64_t kMostAhead = std::uint64_t{8} << 20;
  if (added == 0 || list.capacity() == list.size()) return;
  const char* from = reinterpret_cast<const char*>(list.data() + list.size());
  const std::uint64_t room = (list.capacity() - list.size()) * sizeof(T);
  std::uint64_t bytes = std::min({room, kMostAhead, kRunsAhead * added * sizeof(T)});
  while (bytes > 0) {
    const auto at = reinterpret_cast<std::uintptr_t>(from);
    const std::uint64_t page = std::min<std::uint64_t>(bytes, kLargePage - (at & (kLargePage - 1)));
    pages.emplace_back(from, static_cast<std::size_t>(page));
    from += page;
    bytes -= page;
  }
}

}  // namespace

// Pages faulted on the pool while the runs go on: faulting a large page can
// take longer than reading a whole batch (several milliseconds on a virtual
// machine whose host took the memory back), so the reading does not wait
// for it. One set of pages at a time; the next is started only once the
// last is done. Faulting a page ahead never changes what it holds, so a
// buffer that moves meanwhile loses nothing (the planned growths wait for
// it all the same).
struct MeshBodyReader::PagesAhead {
  tbb::task_group group;
  std::atomic<bool> busy{false};
  std::vector<std::span<const char>> pages;

  ~PagesAhead() { group.wait(); }
  void start(const std::vector<std::span<const char>>& next) {
    if (next.empty() || busy.load(std::memory_order_acquire)) return;
    group.wait();
    pages = next;
    busy.store(true, std::memory_order_release);
    group.run([this] {
      for (const std::span<const char> range : pages) {
        platform::populate_pages(range.data(), range.size());
      }
      busy.store(false, std::memory_order_release);
    });
  }
  void wait() { group.wait(); }
};

void MeshBodyReader::settle_pages_ahead() {
  if (pages_ahead_) pages_ahead_->wait();
}

// Room for `more` elements at the end of `list`, whose lines end at `to` of
// the batch: planned as a full buffer is (plan_points, plan_elements), from
// the rate at which its elements came since input offset `from`.
template <class T>
void MeshBodyReader::make_room(std::vector<T>& list, std::uint64_t more, std::uint64_t from,
                               std::size_t to, std::uint64_t min_line) {
  const std::uint64_t need = list.size() + more;
  if (need <= list.capacity()) return;
  settle_pages_ahead();
  const std::uint64_t rest = remaining_ > to ? remaining_ - to : 0;
  const std::uint64_t planned = planned_capacity(need, from, consumed_ + to, rest, min_line);
  if (planned > need) {
    try {
      reserve_advised(list, planned);
    } catch (const std::bad_alloc&) {
      // Growing step by step still works.
    }
  }
  if (need > list.capacity()) {
    reserve_advised(list, std::max<std::uint64_t>(need, 2 * list.capacity()));
  }
}

// Parses the lines of one piece, up to the first line the run does not take:
// a line that is no vertex or element line of the body's kind, a vertex after
// an element, a vertex whose values would fail. Gives up early once a piece
// before it has stopped (its lines are then never taken).
template <GocadObjectType kType>
void MeshBodyReader::parse_run_piece(std::string_view w, RunPiece& piece, std::size_t ordinal,
                                     std::atomic<std::size_t>& first_stop,
                                     const std::vector<Sink>& sinks) const {
  piece.points.clear();
  piece.vertex_ids.clear();
  piece.element_ids.clear();
  piece.element_lines.clear();
  piece.cells.clear();
  piece.cell_missing.clear();
  const std::size_t columns = sinks.size();
  std::size_t p = piece.begin;
  std::size_t lines = 0;
  while (p < piece.end) {
    if ((lines++ & 255) == 0 && first_stop.load(std::memory_order_relaxed) < ordinal) break;
    const Outcome o = parse_direct_line(w, p, piece.line, piece.values);
    if (!o.matched() || o.pos > piece.end) break;
    const DirectLine& line = piece.line;
    if (line.kind == DirectLine::Kind::Vertex) {
      if (!piece.element_lines.empty()) break;
      if (columns > 0) {
        if (piece.values.size() < columns) break;
        bool taken = true;
        for (std::size_t c = 0; c < columns && taken; ++c) {
          double v = 0;
          const Cell cell = cell_of(sinks[c], piece.values[c], v);
          taken = cell == Cell::Value || cell == Cell::Missing;
          piece.cells.push_back(cell == Cell::Value ? v : 0.0);
          piece.cell_missing.push_back(cell == Cell::Missing);
        }
        if (!taken) {
          piece.cells.resize(piece.points.size() * columns);
          piece.cell_missing.resize(piece.points.size() * columns);
          break;
        }
      }
      piece.points.push_back(og::Point{line.x, line.y, line.z * z_factor_});
      piece.vertex_ids.push_back(line.ids[0]);
    } else if (kType != GocadObjectType::VSet && line.kind == kElementKind<kType>) {
      for (std::size_t j = 0; j < kElementIds<kType>; ++j) {
        piece.element_ids.push_back(line.ids[j]);
      }
      piece.element_lines.push_back(static_cast<std::uint32_t>(p - piece.begin));
    } else {
      break;
    }
    p = o.pos;
  }
  piece.stop = p;
  if (p < piece.end) {
    std::size_t seen = first_stop.load();
    while (ordinal < seen && !first_stop.compare_exchange_weak(seen, ordinal)) {
    }
  }

  const std::size_t rows = piece.points.size();
  piece.f32.clear();
  piece.f64.clear();
  piece.i64.clear();
  piece.missing.resize(rows * columns);
  for (std::size_t c = 0; c < columns; ++c) {
    std::uint8_t* missing = piece.missing.data() + c * rows;
    for (std::size_t r = 0; r < rows; ++r) missing[r] = piece.cell_missing[r * columns + c];
    auto put = [&](auto& stored, auto cast) {
      for (std::size_t r = 0; r < rows; ++r) {
        stored.push_back(missing[r] ? 0 : cast(piece.cells[r * columns + c]));
      }
    };
    switch (sinks[c].mode) {
      case Sink::Mode::Float32:
        put(piece.f32, [](double v) { return to_float(v); });
        break;
      case Sink::Mode::Float64:
        put(piece.f64, [](double v) { return v; });
        break;
      case Sink::Mode::Int64:
        put(piece.i64, [](double v) { return static_cast<std::int64_t>(v); });
        break;
      case Sink::Mode::Mismatch:
        break;
    }
  }
}

template <GocadObjectType kType>
MeshBodyReader::RunEnd MeshBodyReader::read_run(std::string_view w, std::size_t p) {
  const RunEnd nothing{p, true};
  const ParallelRunSizes sizes = run_sizes;
  const std::size_t last_line_end = w.rfind('\n');
  if (last_line_end == std::string_view::npos || last_line_end < p) return nothing;
  const std::size_t lines_end = last_line_end + 1;
  if (lines_end - p < std::max<std::size_t>(sizes.min_bytes, 1)) return nothing;
  Member& member = *current_;
  // A member takes its columns, and pays for them, with its first row: that
  // row is read line by line.
  if (!member.has_columns && !object_columns_->empty()) return nothing;
  for (const Sink& sink : member.sinks) {
    if (sink.mode == Sink::Mode::Mismatch) return nothing;
  }

  // Pieces of whole lines, at most kMaxRunPieces of them.
  const std::size_t piece_bytes = std::max<std::size_t>(sizes.piece_bytes, 1);
  std::size_t count = 0;
  std::size_t end = p;
  for (std::size_t at = p; at < lines_end && count < kMaxRunPieces; ++count) {
    std::size_t cut = lines_end;
    if (lines_end - at > piece_bytes) {
      const std::size_t line_end = w.find('\n', at + piece_bytes - 1);
      if (line_end < lines_end) cut = line_end + 1;
    }
    if (run_pieces_.size() <= count) run_pieces_.emplace_back();
    run_pieces_[count].begin = at;
    run_pieces_[count].end = cut;
    at = cut;
    end = cut;
  }
  // While the pieces are parsed, the pool's threads also take the page
  // faults of the buffers that the last run filled, ahead of what it added
  // to them, so that putting lines into place costs no fault on this thread.
  run_pages_.clear();
  if (run_member_ == parts_ - 1) {
    add_pages_ahead(member.point_list(), run_vertices_, run_pages_);
    if constexpr (kType != GocadObjectType::VSet) {
      add_pages_ahead(elements_of<kType>(member), run_elements_, run_pages_);
    }
    for (const Sink& sink : member.sinks) {
      if (sink.f32) add_pages_ahead(sink.f32->values(), run_vertices_, run_pages_);
      if (sink.f64) add_pages_ahead(sink.f64->values(), run_vertices_, run_pages_);
      if (sink.i64) add_pages_ahead(sink.i64->values(), run_vertices_, run_pages_);
    }
  }
  run_member_ = parts_ - 1;
  run_vertices_ = 0;
  run_elements_ = 0;

  if (!run_pages_.empty()) {
    if (!pages_ahead_) pages_ahead_ = std::make_unique<PagesAhead>();
    pages_ahead_->start(run_pages_);
  }

  std::atomic<std::size_t> first_stop{count};
  const std::vector<Sink>& sinks = member.sinks;
  // Isolated: while this thread waits for the pieces it takes no other work
  // of the pool (the pages being faulted).
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, count, 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
          for (std::size_t k = range.begin(); k != range.end(); ++k) {
            parse_run_piece<kType>(w, run_pieces_[k], k, first_stop, sinks);
          }
        },
        tbb::simple_partitioner());
  });

  // The pieces taken, in order, up to the first that stopped; vertices never
  // after elements.
  std::size_t taken = 0;
  std::size_t stop = end;
  bool stopped = false;  // at a line the run does not take
  std::uint64_t vertices = 0;
  std::uint64_t elements = 0;
  for (std::size_t k = 0; k < count; ++k) {
    RunPiece& piece = run_pieces_[k];
    if (elements > 0 && !piece.points.empty()) {
      stop = piece.begin;
      break;
    }
    ++taken;
    vertices += piece.points.size();
    elements += piece.element_lines.size();
    if (piece.stop < piece.end) {
      stop = piece.stop;
      stopped = true;
      break;
    }
  }
  if (vertices == 0 && elements == 0) return nothing;

  // Where the vertex lines end and the element lines begin.
  std::size_t vertices_end = stop;
  for (std::size_t k = 0; k < taken; ++k) {
    if (!run_pieces_[k].element_lines.empty()) {
      vertices_end = run_pieces_[k].begin + run_pieces_[k].element_lines.front();
      break;
    }
  }

  const auto current = current_part();
  std::vector<og::Point>& points = member.point_list();
  if (vertices > 0) {
    take_columns(member);
    if (points.empty()) member.points_from = consumed_ + p;
    const std::size_t capacity = points.capacity();
    make_room(points, vertices, member.points_from, vertices_end, kShortestVertexLine);
    if (points.capacity() != capacity) {
      for (Sink& sink : member.sinks) reserve_rows(sink, points.capacity());
    }
    std::uint64_t index = points.size();
    run_ids_.clear();
    for (std::size_t k = 0; k < taken; ++k) {
      RunPiece& piece = run_pieces_[k];
      piece.first_point = index;
      run_ids_.emplace_back(piece.vertex_ids);
      index += piece.vertex_ids.size();
    }
    tbb::this_task_arena::isolate([&] {
      map_.insert_in_order(run_ids_, points.size(), current, sizes.map_vertices);
    });
    points.resize(index);
    // Each column's values, piece after piece.
    std::size_t lanes[3] = {0, 0, 0};  // columns of each kind before this one
    for (Sink& sink : member.sinks) {
      for (std::size_t k = 0; k < taken && sink.any; ++k) {
        const RunPiece& piece = run_pieces_[k];
        const std::size_t rows = piece.points.size();
        const std::span<const std::uint8_t> missing(
            piece.missing.data() + static_cast<std::size_t>(&sink - member.sinks.data()) * rows,
            rows);
        switch (sink.mode) {
          case Sink::Mode::Float32:
            sink.f32->append_stored({piece.f32.data() + lanes[0] * rows, rows}, missing);
            break;
          case Sink::Mode::Float64:
            sink.f64->append_stored({piece.f64.data() + lanes[1] * rows, rows}, missing);
            break;
          case Sink::Mode::Int64:
            sink.i64->append_stored({piece.i64.data() + lanes[2] * rows, rows}, missing);
            break;
          case Sink::Mode::Mismatch:
            break;
        }
      }
      if (sink.mode != Sink::Mode::Mismatch) ++lanes[static_cast<std::size_t>(sink.mode)];
    }
    if constexpr (kType == GocadObjectType::VSet) added_ += vertices;
    run_vertices_ = vertices;
  }

  std::uint64_t first_element = 0;
  if constexpr (kType != GocadObjectType::VSet) {
    auto& list = elements_of<kType>(member);
    first_element = list.size();
    if (elements > 0) {
      if (list.empty()) member.elements_from = consumed_ + vertices_end;
      make_room(list, elements, member.elements_from, stop, kShortestElementLine<kType>);
      list.resize(first_element + elements);
    }
    std::uint64_t at = first_element;
    for (std::size_t k = 0; k < taken; ++k) {
      run_pieces_[k].first_element = at;
      at += run_pieces_[k].element_lines.size();
    }
  }

  // Points into place and elements looked up, piece by piece at once.
  const std::uint64_t point_count = points.size();
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, taken, 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
          for (std::size_t k = range.begin(); k != range.end(); ++k) {
            RunPiece& piece = run_pieces_[k];
            // A run of element lines alone sets no first point: the piece's is
            // left from an earlier run and may lie past the member's points.
            if (!piece.points.empty()) {
              std::copy(piece.points.begin(), piece.points.end(),
                        points.begin() + static_cast<std::ptrdiff_t>(piece.first_point));
            }
            piece.resolved = 0;
            if constexpr (kType != GocadObjectType::VSet) {
              auto& list = elements_of<kType>(member);
              const std::size_t count_here = piece.element_lines.size();
              const std::int64_t* ids = piece.element_ids.data();
              std::size_t e = 0;
              for (; e < count_here; ++e, ids += kElementIds<kType>) {
                std::array<std::uint64_t, 4> indices{};
                bool found = true;
                for (std::size_t j = 0; j < kElementIds<kType> && found; ++j) {
                  const std::optional<VertexMap::Entry> entry = map_.find(ids[j]);
                  found = entry && entry->member == current && entry->index < point_count;
                  if (found) indices[j] = entry->index;
                }
                if (!found) break;
                list[piece.first_element + e] = element_from<kType>(indices);
              }
              piece.resolved = e;
            }
          }
        },
        tbb::simple_partitioner());
  });

  if constexpr (kType != GocadObjectType::VSet) {
    // Elements up to the first whose vertex is elsewhere or missing: that
    // line is read line by line.
    std::uint64_t resolved = 0;
    for (std::size_t k = 0; k < taken; ++k) {
      const RunPiece& piece = run_pieces_[k];
      resolved += piece.resolved;
      if (piece.resolved < piece.element_lines.size()) {
        stop = piece.begin + piece.element_lines[piece.resolved];
        stopped = true;
        break;
      }
    }
    if (resolved < elements) elements_of<kType>(member).resize(first_element + resolved);
    added_ += resolved;
    run_elements_ = resolved;
  }
  return {stop, stopped || stop == p};
}

template <GocadObjectType kType>
void MeshBodyReader::read_direct(const DirectLine& line, std::size_t offset) {
  using Kind = DirectLine::Kind;
  constexpr Kind kElement = kType == GocadObjectType::TSurf    ? Kind::Triangle
                            : kType == GocadObjectType::PLine  ? Kind::Segment
                            : kType == GocadObjectType::TSolid ? Kind::Tetrahedron
                                                               : Kind::Vertex;
  if (line.kind == Kind::Vertex) {
    // An element read ahead may still copy a point into the member.
    if (pending_elements_) settle<kType>();
    if (pending_count_ == kReadAhead) take_pending<kType>();
    failing_line_ = offset;
    add_vertex(line.ids[0], og::Point{line.x, line.y, line.z * z_factor_}, offset);
    push_values(values_);
    if constexpr (kType == GocadObjectType::VSet) ++added_;
    return;
  }
  if (kType != GocadObjectType::VSet && line.kind == kElement) {
    if (pending_count_ > 0 && !pending_elements_) settle<kType>();
    if (pending_count_ == 0 && !map_.uses_tables()) {
      failing_line_ = offset;
      add_element<kType>(line.ids);
      return;
    }
    if (pending_count_ == kReadAhead) take_pending<kType>();
    const std::size_t ids = kType == GocadObjectType::TSurf   ? 3
                            : kType == GocadObjectType::PLine ? 2
                                                              : 4;
    for (std::size_t k = 0; k < ids; ++k) map_.prefetch(line.ids[k]);
    Pending& job = pending_[(pending_first_ + pending_count_) & (kReadAhead - 1)];
    job.ids = line.ids;
    job.offset = offset;
    ++pending_count_;
    pending_elements_ = true;
    return;
  }
  settle<kType>();
  failing_line_ = offset;
  if (line.kind == Kind::Atom) {
    add_atom(line.ids[0], line.ids[1], values_);
  } else if (!(kType == GocadObjectType::TSolid && in_boundary_model_ &&
               (line.kind == Kind::Triangle || line.kind == Kind::Segment))) {
    invalid_record();  // a boundary-model triangle or segment of a solid is passed over
  }
}

// Any line of the general grammar, once the lines read ahead are finished.
template <GocadObjectType kType>
void MeshBodyReader::read_item(const GocadLine& line) {
  settle<kType>();
  failing_line_ = line.offset;
  switch (line.tag()) {
    case GocadLine::tag_of<GocadLine::Vertex>: {
      const auto& v = *line.get_if<GocadLine::Vertex>();
      add_vertex(v.id, og::Point{v.x, v.y, v.z * z_factor_}, line.offset);
      push_values(v.values);
      if constexpr (kType == GocadObjectType::VSet) ++added_;
      settle<kType>();
      break;
    }
    case GocadLine::tag_of<GocadLine::Atom>: {
      const auto& a = *line.get_if<GocadLine::Atom>();
      add_atom(a.id, a.vertex, a.values);
      break;
    }
    case GocadLine::tag_of<GocadLine::PropertyRecord>:
      push_values(line.get_if<GocadLine::PropertyRecord>()->values);
      break;
    case GocadLine::tag_of<GocadLine::Triangle>:
      if constexpr (kType == GocadObjectType::TSurf) {
        const auto& v = line.get_if<GocadLine::Triangle>()->vertices;
        add_element<kType>({v[0], v[1], v[2], 0});
      } else if (!(kType == GocadObjectType::TSolid && in_boundary_model_)) {
        invalid_record();  // a boundary-model triangle of a solid is passed over
      }
      break;
    case GocadLine::tag_of<GocadLine::Tetrahedron>:
      if constexpr (kType == GocadObjectType::TSolid) {
        const auto& v = line.get_if<GocadLine::Tetrahedron>()->vertices;
        add_element<kType>({v[0], v[1], v[2], v[3]});
      } else {
        invalid_record();
      }
      break;
    case GocadLine::tag_of<GocadLine::LineSegment>:
      if constexpr (kType == GocadObjectType::PLine) {
        const auto& v = line.get_if<GocadLine::LineSegment>()->vertices;
        add_element<kType>({v[0], v[1], 0, 0});
      } else if (!(kType == GocadObjectType::TSolid && in_boundary_model_)) {
        invalid_record();
      }
      break;
    case GocadLine::tag_of<GocadLine::PropertyEntry>: {
      const auto& entry = *line.get_if<GocadLine::PropertyEntry>();
      if (entry.key == "MODEL" && entry.values.empty()) {
        in_boundary_model_ = kType == GocadObjectType::TSolid;
      } else if (entry.key == "TVOLUME" || entry.key == "GOCAD") {
        in_boundary_model_ = false;
      }
      break;
    }
    case GocadLine::tag_of<GocadLine::GeometryPart>:
      if (line.get_if<GocadLine::GeometryPart>()->kind == GocadPartKind::TVolume) {
        in_boundary_model_ = false;
      }
      break;
    default:
      break;
  }
}

// Before the batch's first line: the member it is read into, and where the
// input stands.
void MeshBodyReader::begin_batch(Batch& batch, bool lone_part) {
  if (batch_started_) return;
  batch_started_ = true;
  if (!lone_part && batch.member_due) {
    failing_line_ = kNoLine;
    start_member(*batch.collection);
  }
  if (has_member()) note_input(batch.consumed, batch.remaining, batch.seen);
}

namespace {

bool is_empty_entry(const GocadLine& item) noexcept {
  const auto* entry = item.get_if<GocadLine::PropertyEntry>();
  return entry && entry->key.empty() && entry->values.empty();
}

bool is_type_line(const GocadLine& item) noexcept {
  const auto* entry = item.get_if<GocadLine::PropertyEntry>();
  return entry && entry->key == "GOCAD";
}

}  // namespace

template <GocadObjectType kType>
BodyBatch MeshBodyReader::read_batch_of(std::string_view w, Batch& batch) {
  added_ = 0;
  failing_line_ = kNoLine;
  batch_started_ = false;
  pending_count_ = 0;
  std::size_t p = 0;   // after the last line read
  bool over = false;   // every line of the batch was read
  BodyBatch result;
  bool part_opened = false;
  // Runs of lines on the pool's threads: tried from `run_from` on, again
  // right after a line read line by line when the last run took much, else
  // only further on.
  const ParallelRunSizes sizes = run_sizes;
  const bool runs = w.size() >= sizes.min_bytes &&
                    std::max(batch.consumed + batch.remaining, batch.seen) >= sizes.min_input &&
                    tbb::this_task_arena::max_concurrency() > 1;
  std::size_t run_from = 0;
  try {
    for (;;) {
      if (runs && p >= run_from && batch_started_ && has_member() &&
          w.size() - p >= sizes.min_bytes) {
        settle<kType>();
        const RunEnd ran = read_run<kType>(w, p);
        const std::size_t took = ran.at - p;
        p = ran.at;
        if (!ran.stopped) {
          run_from = p;
          continue;
        }
        run_from = took >= sizes.min_bytes / 2 ? p + 1
                                               : p + std::max<std::size_t>(sizes.min_bytes, 1);
      }
      if (p >= w.size()) {
        result = {Outcome::match(w.size()), BatchEnd::WindowEnd};
        break;
      }
      if (w.size() - p > 3 && w.compare(p, 3, "END") == 0 && is_white_space(w[p + 3])) {
        p += 3;
        while (p < w.size() && is_white_space(w[p])) ++p;
        result = {Outcome::match(p), BatchEnd::End};
        break;
      }
      const std::size_t at = p;
      const Outcome direct = parse_direct_line(w, at, direct_, values_);
      if (direct.matched()) {
        p = direct.pos;
        begin_batch(batch, false);
        if (has_member()) read_direct<kType>(direct_, at);
        continue;
      }
      Parsed<GocadLine> parsed = parse_gocad_line(w, at);
      if (parsed.status == Status::NeedMore) {
        result = {Outcome::match(at), BatchEnd::NeedMore};
        break;
      }
      // A line the grammar refuses fails the batch: nothing read counts.
      if (!parsed.matched()) return {Outcome(parsed), BatchEnd::WindowEnd};
      p = parsed.pos;
      GocadLine& item = parsed.value;
      item.offset = at;
      if (is_empty_entry(item)) continue;
      if (is_type_line(item)) batch.type_line = true;
      const bool part = item.is<GocadLine::GeometryPart>();
      begin_batch(batch, part && opens_part(item));
      if (has_member()) read_item<kType>(item);
      if (part) {
        part_opened = opens_part(item);
        result = {Outcome::match(p), BatchEnd::Part};
        break;
      }
    }
    over = true;
    settle<kType>();
  } catch (platform::ErrorReport& report) {
    if (!over) {
      // The lines after the refused one, to the batch's end: one the grammar
      // refuses is the failure given.
      std::vector<GocadLine> rest;
      const BodyBatch tail = parse_gocad_body(w, p, false, rest);
      if (!tail.outcome.matched()) return tail;
    }
    if (failing_line_ != kNoLine && line_at_) {
      report.caused_by(line_cause(line_at_(failing_line_)));
    }
    throw;
  }
  if (batch_started_) batch.member_due = part_opened;
  batch.elements = added_;
  return result;
}

BodyBatch MeshBodyReader::read_batch(std::string_view w, Batch& batch) {
  batch.elements = 0;
  batch.type_line = false;
  switch (type_) {
    case GocadObjectType::VSet:
      return read_batch_of<GocadObjectType::VSet>(w, batch);
    case GocadObjectType::PLine:
      return read_batch_of<GocadObjectType::PLine>(w, batch);
    case GocadObjectType::TSurf:
      return read_batch_of<GocadObjectType::TSurf>(w, batch);
    case GocadObjectType::TSolid:
      return read_batch_of<GocadObjectType::TSolid>(w, batch);
    default:
      platform::unreachable("mesh body reader used for a grid object");
  }
}

}  // namespace orvex_parsers
