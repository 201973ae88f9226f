#include "orvex_parsers/gocad/mesh.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>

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
                                                 std::span<const PropertyRequest> requests) {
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
    for (unsigned k = 0; k < header.component_counts[i]; ++k) {
      const std::string column_name = k == 0 ? name : name + "_" + std::to_string(k);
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

VertexMap::VertexMap() : key_(platform::run_hash_key()) {}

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
      if (key >= dense_.size()) {
        if (key >= dense_.capacity()) {
          // The new room is filled as the ids come: large pages spare most
          // of its page faults.
          dense_.reserve(std::max<std::uint64_t>(key + 1, 2 * dense_.capacity()));
          platform::advise_large_pages(dense_.data() + dense_.size(),
                                       (dense_.capacity() - dense_.size()) * sizeof(DirectEntry));
        }
        dense_.resize(key + 1);
      }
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
  if (const Entry* entry = const_cast<VertexMap*>(this)->find_sparse(id)) return *entry;
  return std::nullopt;
}

VertexMap::Entry* VertexMap::find_sparse(std::int64_t id) noexcept {
  if (sparse_.empty()) return nullptr;
  const std::uint64_t mask = sparse_.size() - 1;
  for (std::uint64_t at = slot_of(id) & mask;; at = (at + 1) & mask) {
    Slot& slot = sparse_[at];
    if (slot.entry.member == kAbsent) return nullptr;
    if (slot.id == id) return &slot.entry;
  }
}

void VertexMap::insert_sparse(std::int64_t id, Entry entry) {
  if (Entry* existing = find_sparse(id)) {
    *existing = entry;
    return;
  }
  if (2 * (sparse_count_ + 1) > sparse_.size()) {
    std::vector<Slot> old = std::move(sparse_);
    sparse_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    sparse_count_ = 0;
    for (const Slot& slot : old) {
      if (slot.entry.member != kAbsent) insert_sparse(slot.id, slot.entry);
    }
  }
  const std::uint64_t mask = sparse_.size() - 1;
  std::uint64_t at = slot_of(id) & mask;
  while (sparse_[at].entry.member != kAbsent) at = (at + 1) & mask;
  sparse_[at] = Slot{id, entry};
  ++sparse_count_;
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
  og::PropertyContainer* any = nullptr;
};

namespace {

using Sink = MeshBodyReader::Sink;

constexpr double kNoDataTolerance = 2.220446049250313e-12;

// The sinks of a member's columns; each column becomes the only holder of
// its values first.
std::vector<Sink> make_sinks(std::vector<og::Property>& columns,
                             const MeshPropertyHeader& header) {
  std::vector<Sink> sinks;
  sinks.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    og::Property& column = columns[i];
    Sink sink;
    const bool is_float = i < header.column_no_data.size() ? header.column_no_data[i].is_float
                                                            : true;
    sink.no_data = i < header.column_no_data.size() ? header.column_no_data[i].value : 0.0;
    sink.any = &og::make_unique(column);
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
  return sinks;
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

void push_row(std::vector<Sink>& sinks, std::span<const LineValue> values) {
  if (values.size() < sinks.size()) {
    throw gocad_error("found VRTX with less properties than PROPERTIES suggests");
  }
  for (std::size_t i = 0; i < sinks.size(); ++i) {
    Sink& sink = sinks[i];
    const LineValue& value = values[i];
    if (!value.is_float()) {
      push_missing(sink);
      continue;
    }
    const double v = value.as_float();
    const bool missing =
        v - sink.no_data + kNoDataTolerance > 0 && sink.no_data - v + kNoDataTolerance > 0;
    switch (sink.mode) {
      case Sink::Mode::Float32:
        sink.f32->push(missing ? std::nullopt : std::optional<float>(to_float(v)));
        break;
      case Sink::Mode::Float64:
        sink.f64->push(missing ? std::nullopt : std::optional<double>(v));
        break;
      case Sink::Mode::Int64:
        if (missing) {
          sink.i64->push(std::nullopt);
        } else if (v >= -0x1p63 && v < 0x1p63) {
          sink.i64->push(static_cast<std::int64_t>(v));
        } else {
          raise(ParserError::InvalidSyntax{"Could not parse float value as integer."});
        }
        break;
      case Sink::Mode::Mismatch:
        throw gocad_error("Mismatched property types found when parsing Gocad mesh.");
    }
  }
}

// Appends element `index` of `from` (missing past its end) to `to`; both
// sinks belong to copies of one column.
void copy_value(const Sink& from, Sink& to, std::uint64_t index) {
  switch (to.mode) {
    case Sink::Mode::Float32:
      to.f32->push(index < from.f32->len() ? from.f32->get(index) : std::nullopt);
      break;
    case Sink::Mode::Float64:
      to.f64->push(index < from.f64->len() ? from.f64->get(index) : std::nullopt);
      break;
    case Sink::Mode::Int64:
      to.i64->push(index < from.i64->len() ? from.i64->get(index) : std::nullopt);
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
  std::vector<Sink> sinks = make_sinks(columns, header);
  push_row(sinks, values);
}

// ---------------------------------------------------------------------------
// Read budget

void ReadBudget::charge(std::uint64_t bytes, const char* reason) {
  const std::uint64_t limit =
      input_ > (UINT64_MAX - kAlways) / kPerInputByte ? UINT64_MAX : input_ * kPerInputByte + kAlways;
  if (bytes > limit || used_ > limit - bytes) {
    throw gocad_error(std::string("The parts of this GOCAD file would take far more memory than "
                                  "the file holds: ") +
                      reason);
  }
  used_ += bytes;
}

std::uint64_t column_cost(const og::Property& column) noexcept {
  // The record, the store with its control block, and the first blocks of
  // its value and no-data lists.
  constexpr std::uint64_t kStore = 160;
  const std::uint64_t name = column.name.size() > 15 ? column.name.size() + 1 : 0;
  return sizeof(og::Property) + kStore + name;
}

// ---------------------------------------------------------------------------
// Body reader

struct MeshBodyReader::Member {
  std::vector<og::Point>* points = nullptr;
  std::vector<og::Triangle>* triangles = nullptr;
  std::vector<og::Segment>* segments = nullptr;
  std::vector<og::Tetrahedron>* tetrahedra = nullptr;
  std::vector<og::Property>* columns = nullptr;  // the member's own, empty until its first row
  bool has_columns = false;
  std::vector<Sink> sinks;
  std::uint32_t object = 0;  // ordinal of the object the member belongs to
  // Input offsets at which the first point and the first element came.
  std::uint64_t points_from = 0;
  std::uint64_t elements_from = 0;
};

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

// Shortest lines: "VRTX 1 0 0 0", "TRGL 1 2 3", "SEG 1 2", "TETRA 1 2 3 4".
constexpr std::uint64_t kShortestVertexLine = 13;
constexpr std::uint64_t kShortestTriangleLine = 11;
constexpr std::uint64_t kShortestSegmentLine = 8;
constexpr std::uint64_t kShortestTetrahedronLine = 14;

}  // namespace

void MeshBodyReader::plan_points(Member& member) {
  std::vector<og::Point>& points = *member.points;
  if (points.empty()) member.points_from = consumed_;
  if (points.size() != points.capacity()) return;
  const std::uint64_t capacity = planned_capacity(points.size(), member.points_from, consumed_,
                                                  remaining_, kShortestVertexLine);
  if (capacity == 0) return;
  try {
    points.reserve(capacity);
    platform::advise_large_pages(points.data() + points.size(),
                                 (points.capacity() - points.size()) * sizeof(og::Point));
    for (Sink& sink : member.sinks) {
      if (sink.any->len() < capacity) sink.any->reserve(capacity - sink.any->len());
    }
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
  try {
    elements.reserve(capacity);
    platform::advise_large_pages(elements.data() + elements.size(),
                                 (elements.capacity() - elements.size()) * sizeof(Element));
  } catch (const std::bad_alloc&) {
    // Growing step by step still works.
  }
}

MeshBodyReader::MeshBodyReader(GocadObjectType type, double z_factor,
                               const MeshPropertyHeader& header)
    : type_(type), z_factor_(z_factor), header_(header) {}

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
  object_columns_ = std::move(columns);
  member_cost_ = 0;
  columns_cost_ = 0;
  ++object_;
  in_boundary_model_ = false;
}

// A member's header: its record in the collection, its name and its copy
// of the object's keyed properties.
std::uint64_t MeshBodyReader::member_cost(const og::GeometryCollection& collection) const {
  constexpr std::uint64_t kRecord = sizeof(og::Geometry) + 64;
  std::uint64_t cost = kRecord + collection.header.name.size();
  for (const og::PropertyEntry& entry : collection.header.properties) {
    cost += sizeof(og::PropertyEntry) + og::key_text(entry.key).size();
    if (const std::string* text = entry.value.text()) cost += text->size();
  }
  return cost;
}

void MeshBodyReader::start_member(og::GeometryCollection& collection) {
  if (members_.size() >= VertexMap::kAbsent) {
    throw gocad_error("Too many parts in one GOCAD file");
  }
  if (!object_columns_) object_columns_ = collection.header.columns;
  if (member_cost_ == 0) {
    member_cost_ = member_cost(collection);
    for (const og::Property& column : *object_columns_) columns_cost_ += column_cost(column);
  }
  budget_.charge(member_cost_, "too many parts for the size of their headers");
  Member member;
  switch (type_) {
    case GocadObjectType::VSet: {
      og::PointSetGeometry& payload = og::build_point_set(collection, {}, std::vector<og::Property>{});
      member.points = &payload.points;
      member.columns = &payload.header.columns;
      break;
    }
    case GocadObjectType::PLine: {
      og::MultiLineGeometry& payload = og::build_multi_line(collection, {}, std::vector<og::Property>{});
      member.points = &payload.vertices.mutable_data();
      member.segments = &payload.elements.mutable_data();
      member.columns = &payload.header.columns;
      break;
    }
    case GocadObjectType::TSurf: {
      og::TinGeometry& payload = og::build_tin(collection, {}, std::vector<og::Property>{});
      member.points = &payload.vertices.mutable_data();
      member.triangles = &payload.elements.mutable_data();
      member.columns = &payload.header.columns;
      break;
    }
    case GocadObjectType::TSolid: {
      og::TetrahedralGeometry& payload =
          og::build_tetrahedral(collection, {}, std::vector<og::Property>{});
      member.points = &payload.vertices.mutable_data();
      member.tetrahedra = &payload.elements.mutable_data();
      member.columns = &payload.header.columns;
      break;
    }
    default:
      platform::unreachable("mesh body reader started for a grid object");
  }
  member.object = object_;
  members_.push_back(std::move(member));
}

// The member's copy of its object's columns, made with its first row.
void MeshBodyReader::take_columns(Member& member) {
  if (member.has_columns) return;
  member.has_columns = true;
  if (!object_columns_ || object_columns_->empty()) return;
  budget_.charge(columns_cost_, "too many parts for the number of their property columns");
  *member.columns = *object_columns_;
  member.sinks = make_sinks(*member.columns, header_);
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
  Member& member = members_.back();
  take_columns(member);
  push_row(member.sinks, values);
}

std::uint64_t MeshBodyReader::copy_vertex_into_current(const VertexMap::Entry& from) {
  Member& source = members_[from.member];
  Member& target = members_.back();
  const og::Point point = (*source.points)[from.index];
  take_columns(target);
  // The copied values are not in the file a second time.
  budget_.charge(target.sinks.size() * sizeof(double),
                 "too many vertices shared between parts for the number of their property values");
  const auto index = static_cast<std::uint64_t>(target.points->size());
  target.points->push_back(point);
  // Members of one object share their column layout; a vertex of another
  // object brings no values.
  for (std::size_t i = 0; i < target.sinks.size(); ++i) {
    if (source.object == target.object) {
      copy_value(source.sinks[i], target.sinks[i], from.index);
    } else {
      push_missing(target.sinks[i]);
    }
  }
  return index;
}

std::uint64_t MeshBodyReader::resolve(std::int64_t id, std::source_location loc) {
  const VertexMap::Entry entry = lookup_vertex(map_, id, loc);
  const auto current = static_cast<std::uint32_t>(members_.size() - 1);
  if (entry.member == current && entry.index < members_.back().points->size()) {
    return entry.index;
  }
  const std::uint64_t index = copy_vertex_into_current(entry);
  map_.insert(id, {index, current});
  return index;
}

void MeshBodyReader::add_atom(std::int64_t id, std::int64_t vertex,
                              std::span<const LineValue> values) {
  Member& member = members_.back();
  const auto current = static_cast<std::uint32_t>(members_.size() - 1);
  const VertexMap::Entry entry = lookup_vertex(map_, vertex);
  const og::Point point = (*members_[entry.member].points)[entry.index];
  const auto index = static_cast<std::uint64_t>(member.points->size());
  member.points->push_back(point);
  map_.insert(id, {index, current});
  push_values(values);
}

// A vertex's point goes into its member at once, its map entry when the
// lines read ahead of it have theirs; an entry whose map is still made of
// runs costs nothing to look up, so it is made at once too.
void MeshBodyReader::add_vertex(std::int64_t id, const og::Point& point, std::size_t offset) {
  Member& member = members_.back();
  const auto current = static_cast<std::uint32_t>(members_.size() - 1);
  plan_points(member);
  const auto index = static_cast<std::uint64_t>(member.points->size());
  member.points->push_back(point);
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
  Member& member = members_.back();
  if constexpr (kType == GocadObjectType::TSurf) {
    og::Triangle triangle;
    for (std::size_t k = 0; k < 3; ++k) triangle.vertices[k] = resolve(ids[k]);
    plan_elements(member, *member.triangles, kShortestTriangleLine);
    member.triangles->push_back(triangle);
  } else if constexpr (kType == GocadObjectType::TSolid) {
    og::Tetrahedron tetrahedron;
    for (std::size_t k = 0; k < 4; ++k) tetrahedron.vertices[k] = resolve(ids[k]);
    plan_elements(member, *member.tetrahedra, kShortestTetrahedronLine);
    member.tetrahedra->push_back(tetrahedron);
  } else if constexpr (kType == GocadObjectType::PLine) {
    og::Segment segment;
    segment.start = resolve(ids[0]);
    segment.end = resolve(ids[1]);
    plan_elements(member, *member.segments, kShortestSegmentLine);
    member.segments->push_back(segment);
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
    map_.insert(job.ids[0], {job.index, static_cast<std::uint32_t>(members_.size() - 1)});
  }
}

// Finishes every line read ahead, before a line that depends on them.
template <GocadObjectType kType>
void MeshBodyReader::settle() {
  while (pending_count_ > 0) take_pending<kType>();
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
  try {
    for (;;) {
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
