#pragma once
// GOCAD mesh objects (TSurf, PLine, VSet, TSolid, LightTSolid): the mesh
// property header, the property columns made from it, the vertex map, and
// the body reader that appends points, elements and property values to the
// members of an object's collection.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "orvex_geometry/collection.hpp"
#include "orvex_geometry/property.hpp"
#include "orvex_parsers/geometry_parser.hpp"
#include "orvex_parsers/gocad/body_lines.hpp"
#include "orvex_parsers/read_budget.hpp"
#include "platform/probed_table.hpp"

namespace orvex_parsers {

// Storage kinds of mesh properties.
inline constexpr std::uint8_t kStorageInteger = 0;  // PROP_STORAGE_TYPES "Short" or "Long"
inline constexpr std::uint8_t kStorageFloat = 1;

// Which properties the vertices carry. Entry i of the first four lists
// describes property i.
struct MeshPropertyHeader {
  std::vector<std::string> names;                // PROPERTIES
  std::vector<std::uint8_t> component_counts;    // ESIZES
  std::vector<std::uint8_t> storage_kinds;       // PROP_STORAGE_TYPES, else all float
  std::vector<double> no_data_values;            // NO_DATA_VALUES

  // One per column, filled by build_property_columns.
  struct ColumnNoData {
    double value = 0;
    bool is_float = true;
  };
  std::vector<ColumnNoData> column_no_data;
};

// Reads PROPERTIES, ESIZES, NO_DATA_VALUES and PROP_STORAGE_TYPES entries
// (several lines of one key append; PROP_STORAGE_TYPES replaces) and checks
// that the lists agree in length. With `stop_when_complete`, as the object
// reader does, lines after the first one at which names, component counts
// and no-data values are all non-empty are not looked at; without it every line
// is read. Failures: "non-utf8 property-name found", "non-utf8
// property-esizes found", "value after ESIZE is no unsigned integer",
// "Failed to parse nodata value", "PROPERTIES, ESIZES and NO_DATA_VALUES
// must have same data-count!".
MeshPropertyHeader read_mesh_property_header(std::span<const GocadLine> items,
                                             bool stop_when_complete = true);

// The line rules of read_mesh_property_header for one line, without the
// count check; the pre-scan takes the header lines one at a time.
void read_mesh_property_line(const GocadLine& item, MeshPropertyHeader& header);

// The count check of read_mesh_property_header; gives every property the
// float storage kind when no storage kinds were listed.
void check_mesh_property_counts(MeshPropertyHeader& header);

// One column per component of every property: "name" for component 0,
// "name_k" for component k. A request whose name equals the property name
// (the first one) makes the column through create_typed_property; otherwise
// Float64 for float storage and Int64 for integer storage. Fills
// header.column_no_data. The columns of a property share its name (see
// orvex_geometry::ColumnName). With a budget, what the columns will hold
// (property_columns_cost) is charged to it before any is made.
std::vector<orvex_geometry::Property> build_property_columns(
    MeshPropertyHeader& header, std::span<const PropertyRequest> requests,
    ReadBudget* budget = nullptr);

// Vertex ids of one object to the member and index of the point they name.
// Ids that follow one another with their points (id n+1 at index i+1 of the
// same member) are kept as runs, without memory per vertex. Past a few runs
// the map turns into tables: small non-negative ids live in a direct table
// (those that come roughly in order, and any below the bound set with
// allow_direct_below), any other id in an open-addressing table. That table
// is hashed with a key drawn at random for each run (platform/probed_table.hpp
// without a first hash), so no choice of ids in a file can make them collide.
// Memory grows with the number of ids inserted and the bound, never with
// the ids' size.
class VertexMap {
 public:
  struct Entry {
    std::uint64_t index = 0;
    std::uint32_t member = kAbsent;  // ordinal of the member in its collection
    bool operator==(const Entry&) const = default;
  };
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

  // Non-negative ids below `bound` may go into the direct table whatever
  // their order (the caller derives the bound from the size of its input,
  // so the table stays in proportion to it).
  void allow_direct_below(std::uint64_t bound) noexcept { dense_bound_ = bound; }

  // Whether the map has turned into tables (ids no longer only in runs).
  bool uses_tables() const noexcept { return tables_; }

  // Sets the entry of `id`, replacing an earlier one.
  void insert(std::int64_t id, Entry entry);
  // Gives the ids of `lists`, taken in order, the entries {first_index,
  // member}, {first_index + 1, member}, ...: what insert gives them one
  // after another. When there are at least `at_once_from` and all go into
  // the direct table, they are put there on the pool's threads, each thread
  // taking a range of ids.
  void insert_in_order(std::span<const std::span<const std::int64_t>> lists,
                       std::uint64_t first_index, std::uint32_t member,
                       std::uint64_t at_once_from);
  // The entry of `id`, if any.
  // Asks the processor to fetch where the entry of `id` would be, ahead of
  // an insert or a find; no effect on the contents.
  void prefetch(std::int64_t id) const noexcept {
    if (!tables_) return;
    if (id >= 0 && static_cast<std::uint64_t>(id) < dense_.size()) {
      fetch_ahead(&dense_[static_cast<std::uint64_t>(id)]);
    } else {
      sparse_.prefetch(id);
    }
  }
  std::optional<Entry> find(std::int64_t id) const noexcept {
    if (!tables_) {
      if (!runs_.empty()) {
        const Run& run = runs_.back();
        const std::uint64_t offset =
            static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(run.first_id);
        if (offset < run.count) return Entry{run.first_index + offset, run.member};
      }
    } else if (static_cast<std::uint64_t>(id) < dense_.size()) {
      const DirectEntry& entry = dense_[static_cast<std::uint64_t>(id)];
      if (entry.member != kAbsent) return Entry{entry.index, entry.member};
    }
    return find_elsewhere(id);
  }

 private:
  struct Run {
    std::int64_t first_id = 0;
    std::uint64_t count = 0;
    std::uint64_t first_index = 0;
    std::uint32_t member = 0;
  };
  // The slots of the open-addressing table (see platform/probed_table.hpp),
  // keyed from the start.
  struct SparseSlots {
    struct Slot {
      std::int64_t id = 0;
      Entry entry;  // entry.member == kAbsent: a free slot
    };
    static bool empty(const Slot& slot) noexcept { return slot.entry.member == kAbsent; }
    static bool matches(const Slot& slot, std::int64_t id, std::uint64_t) noexcept {
      return slot.id == id;
    }
    static std::int64_t key_of(const Slot& slot) noexcept { return slot.id; }
    static std::uint64_t keyed_words(std::int64_t id) noexcept {
      return static_cast<std::uint64_t>(id);
    }
  };
  // An entry of the direct table: half the size of an Entry, so that ids
  // in any order cost few more cache misses than ids in sequence. Indices
  // past 32 bits go into the open-addressing table instead.
  struct DirectEntry {
    std::uint32_t index = 0;
    std::uint32_t member = kAbsent;
  };
  static constexpr std::size_t kMaxRuns = 32;

  static void fetch_ahead(const void* address) noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
  }
  std::optional<Entry> find_elsewhere(std::int64_t id) const noexcept;
  void insert_table(std::int64_t id, Entry entry);
  // Makes the direct table at least `size` entries long.
  void grow_dense(std::uint64_t size);
  std::optional<Entry> find_table(std::int64_t id) const noexcept;
  const Entry* find_sparse(std::int64_t id) const noexcept;
  void insert_sparse(std::int64_t id, Entry entry);

  std::vector<Run> runs_;  // newest last; used until `tables_` is set
  bool tables_ = false;
  std::vector<DirectEntry> dense_;
  std::uint64_t dense_count_ = 0;
  std::uint64_t dense_bound_ = 0;
  platform::ProbedTable<SparseSlots> sparse_;
};

// Fails with "Vertexindex <id> not found", located at `loc`.
[[noreturn]] void raise_vertex_not_found(
    std::int64_t id, std::source_location loc = std::source_location::current());

// The entry of `id`; fails with "Vertexindex <id> not found", located at
// the caller.
inline VertexMap::Entry lookup_vertex(const VertexMap& map, std::int64_t id,
                                      std::source_location loc = std::source_location::current()) {
  if (const std::optional<VertexMap::Entry> entry = map.find(id)) return *entry;
  raise_vertex_not_found(id, loc);
}

// Appends one row of values to `columns` (one value per column, in order;
// further values are ignored). Fewer values than columns fails with "found
// VRTX with less properties than PROPERTIES suggests" and appends nothing.
// A number within 2.220446049250313e-12 of its column's no-data value is
// stored as missing; a word (not a number) is stored as missing too, so the
// columns stay aligned with the vertices. Float32 and Float64 columns take
// float-stored data, Int64 columns integer-stored data, truncated toward
// zero after a range check (NaN or outside the 64-bit range: InvalidSyntax
// "Could not parse float value as integer."). Any other pairing fails with
// "Mismatched property types found when parsing Gocad mesh.". Values
// appended before a failure stay appended.
void read_vertex_property_values(std::vector<orvex_geometry::Property>& columns,
                                 std::span<const LineValue> values,
                                 const MeshPropertyHeader& header);

// The cost charged for one property column held by one member (the column
// record, its store and the first small blocks of its values; the name is
// shared with the column it was copied from).
std::uint64_t column_cost(const orvex_geometry::Property& column) noexcept;
// What the columns that build_property_columns makes from `header` cost:
// column_cost for each, and each property's name once (its columns share
// it), found from the names and component counts alone.
std::uint64_t property_columns_cost(const MeshPropertyHeader& header) noexcept;

// Where the body reader reads long runs of vertex and element lines on the
// threads of the pool: from a point of a batch with at least `min_bytes` of
// whole lines left, in an input of at least `min_input` bytes, cut into
// pieces of about `piece_bytes` (see MeshBodyReader). The result never
// depends on these sizes; tests make them small to put the cuts anywhere.
struct ParallelRunSizes {
  std::uint64_t min_input = std::uint64_t{4} << 20;
  std::size_t min_bytes = std::size_t{256} << 10;
  std::size_t piece_bytes = std::size_t{64} << 10;
  // A run's vertices go into the vertex map on the threads from this many on.
  std::uint64_t map_vertices = 4096;
};
ParallelRunSizes parallel_run_sizes() noexcept;
// Sets the sizes for the reads started afterwards (not while one runs).
void set_parallel_run_sizes(const ParallelRunSizes& sizes) noexcept;

// Reads the body lines of one mesh object into the members of its
// collection. One reader per object read; it keeps the vertex map, which is
// shared by all members, and where each member's buffers are.
//
// Element lines name vertices by id. A vertex that lives in another member
// than the one being filled is copied into it (position, and property
// values when both members belong to one object; no-data values otherwise),
// so every element index refers to its own member's points.
//
// A member takes its copy of the object's property columns with its first
// row of values (a vertex, an atom, a record or a copied vertex): a part
// without any keeps an empty column list, so empty parts in a row cost no
// memory per declared column. What members cost beyond the file's own
// values is charged to the read's budget (ReadBudget).
//
// Solids: after a "MODEL" line, the boundary-model lines that follow (its
// TRGL and SEG lines, and part openers other than TVOLUME) are passed over,
// until a TVOLUME line, an END line or the next object's "GOCAD" line.
//
// With more than one thread in the pool, a long run of vertex lines and
// element lines of the object's kind (vertices first) inside a batch is
// parsed in pieces at once, then put into the member in file order: the
// same points, map entries, values and elements as line by line. The run
// ends before the first line that is anything else, or that would fail, copy
// a vertex from another member or take the member's columns; that line and
// the rest of the batch are read line by line as always, so reports stay
// those of the line-by-line read.
class MeshBodyReader {
 public:
  // `type` is a mesh type (TSurf, PLine, VSet, TSolid); `z_factor` multiplies
  // every z; `header` describes the values of vertex lines; `budget` is the
  // read's budget so far (what the caller charged before the reader began).
  MeshBodyReader(GocadObjectType type, double z_factor, MeshPropertyHeader header,
                 ReadBudget budget = {});
  ~MeshBodyReader();
  MeshBodyReader(const MeshBodyReader&) = delete;
  MeshBodyReader& operator=(const MeshBodyReader&) = delete;

  // A later object of the file begins: the members started from now on
  // take its property columns (`columns`, empty) in place of the
  // collection's, and its vertex lines are read with its z factor and
  // property header. The element kind stays that of the first object.
  void start_object(double z_factor, MeshPropertyHeader header,
                    std::vector<orvex_geometry::Property> columns);

  // Starts a part. The first part of an object is a new empty member of the
  // object's kind in `collection` (its builder: point set, tin, multi-line
  // or tetrahedral), made the one being filled; a later part goes on in
  // that member, and the collection's packed parts (PackedParts) note where
  // the part before it ended: a part costs a few numbers, and many empty
  // parts in a row a count. The collection must outlive the reader.
  void start_member(orvex_geometry::GeometryCollection& collection);
  bool has_member() const noexcept { return parts_ > 0; }

  // Whether `item` opens a new part here (TFACE, ILINE, SUBVSET, TVOLUME
  // alone on their line; in a solid's boundary model only TVOLUME).
  bool opens_part(const GocadLine& item) const noexcept;

  // How the reader learns the number of the line at which a line of a
  // batch begins (its offset in the batch's bytes); asked only for a line
  // that fails. Without it a failure names no line.
  void number_lines_with(std::function<std::uint64_t(std::size_t offset)> line_at) {
    line_at_ = std::move(line_at);
  }

  // What read_batch is given besides the bytes, and what it tells back.
  struct Batch {
    // Where members are started; the collection must outlive the reader.
    orvex_geometry::GeometryCollection* collection = nullptr;
    // A member is to be started before the next line that is not a part
    // opener alone; kept from one batch to the next.
    bool member_due = true;
    // note_input's arguments for this batch.
    std::uint64_t consumed = 0;
    std::uint64_t remaining = 0;
    std::uint64_t seen = 0;
    // Set by read_batch: the elements the batch added (VSet vertices, PLine
    // segments, TSurf triangles, TSolid tetrahedra), and whether a line of
    // it starts with the word "GOCAD".
    std::uint64_t elements = 0;
    bool type_line = false;
  };

  // Reads one batch of body lines from the front of `w` straight into the
  // members: the lines parse_gocad_body(w, 0, false, ...) would put into one
  // batch (up to the window's end, a line the window cuts off, an END line,
  // or a part opener included), with its answer. Vertex, atom and element
  // lines take the direct path (parse_direct_line), every other line the
  // general grammar. Before the batch's first line a member is started when
  // one is due, unless that line is a part opener that opens a part on its
  // own; after a part opener `member_due` says whether it opened one.
  //
  // The body readers take vertices, atoms and records everywhere, and the
  // element lines of their kind; an element line of another kind fails with
  // "Invalid record found in <VSet|PLine|TSurf|TSolid> file". A line the
  // grammar refuses gives the failed answer, as parse_gocad_body does; a line
  // the body readers refuse throws its report naming the line, unless a later
  // line of the same batch breaks the grammar: then that failure is given,
  // as if the whole batch had been parsed first.
  BodyBatch read_batch(std::string_view w, Batch& batch);

  // The object's END line was read.
  void end_object() noexcept { in_boundary_model_ = false; }
  // Members keep only their texture columns ("tex_u", "tex_v"), the only
  // ones the writers read; the values of the others are still checked.
  void keep_texture_columns_only() noexcept { texture_columns_only_ = true; }
  // Takes out of `columns` those a member does not keep.
  void drop_unread_columns(std::vector<orvex_geometry::Property>& columns) const;

  // Where the input stands before the next batch: bytes consumed so
  // far and bytes still to come (0 when not known). With a known rest, a
  // full point or element buffer grows once to the size the rest of the
  // input suggests instead of doubling again and again.
  // `seen` is the number of bytes read from the input so far.
  void note_input(std::uint64_t consumed, std::uint64_t remaining, std::uint64_t seen) noexcept;

  ReadBudget& budget() noexcept { return budget_; }

  const VertexMap& vertex_map() const noexcept { return map_; }

  // Defined with the reader's source.
  struct Member;
  struct Sink;
  struct SourceColumn;

 private:

  // A vertex line read ahead of the map entries it makes, or an element line
  // read ahead of its vertex lookups: the map entries of the next few lines
  // are fetched while earlier lines are finished, so ids in no particular
  // order cost little more than ids in sequence.
  struct Pending {
    std::array<std::int64_t, 4> ids{};
    std::uint64_t index = 0;  // a vertex's point
    std::size_t offset = 0;   // where its line begins
  };
  static constexpr std::size_t kReadAhead = 8;  // a power of two

  template <GocadObjectType kType>
  BodyBatch read_batch_of(std::string_view w, Batch& batch);
  // A run of lines read on the pool's threads from `p` (see the class
  // comment): where it ended (`p` when it took nothing), and whether a line
  // it does not take stands there (else another run may follow at once).
  struct RunPiece;
  struct PagesAhead;
  struct RunEnd {
    std::size_t at = 0;
    bool stopped = false;
  };
  static constexpr std::size_t kMaxRunPieces = 64;
  template <GocadObjectType kType>
  RunEnd read_run(std::string_view w, std::size_t p);
  template <GocadObjectType kType>
  void parse_run_piece(std::string_view w, RunPiece& piece, std::size_t ordinal,
                       std::atomic<std::size_t>& first_stop, const std::vector<Sink>& sinks) const;
  // Waits for the pages being faulted ahead of the runs (before a buffer
  // moves).
  void settle_pages_ahead();
  template <class T>
  void make_room(std::vector<T>& list, std::uint64_t more, std::uint64_t from, std::size_t to,
                 std::uint64_t min_line);
  void begin_batch(Batch& batch, bool lone_part);
  void start_packed_part(orvex_geometry::GeometryCollection& collection);
  std::uint64_t member_rows() const;
  std::uint64_t row_offset(std::uint64_t vertex) const;
  std::uint32_t current_part() const noexcept { return static_cast<std::uint32_t>(parts_ - 1); }
  orvex_geometry::Geometry& member_of_part(std::uint32_t part) const;
  template <GocadObjectType kType>
  void read_direct(const DirectLine& line, std::size_t offset);
  template <GocadObjectType kType>
  void read_item(const GocadLine& line);
  void add_vertex(std::int64_t id, const orvex_geometry::Point& point, std::size_t offset);
  template <GocadObjectType kType>
  void add_element(const std::array<std::int64_t, 4>& ids);
  void add_atom(std::int64_t id, std::int64_t vertex, std::span<const LineValue> values);
  template <GocadObjectType kType>
  void take_pending();
  template <GocadObjectType kType>
  void settle();
  void plan_points(Member& member, std::uint64_t min_bytes);
  template <class Element>
  void plan_elements(Member& member, std::vector<Element>& elements, std::uint64_t min_line);
  std::uint64_t resolve(std::int64_t id,
                        std::source_location loc = std::source_location::current());
  std::uint64_t copy_vertex_into_current(const VertexMap::Entry& from, std::int64_t id);
  orvex_geometry::Point point_at(const VertexMap::Entry& entry, std::int64_t id);
  const std::vector<SourceColumn>& source_columns(std::uint32_t member);
  void take_columns(Member& member);
  void drop_unread_columns(Member& member);
  std::uint64_t member_cost(const orvex_geometry::GeometryCollection& collection) const;
  void push_values(std::span<const LineValue> values);
  [[noreturn]] void invalid_record(
      std::source_location loc = std::source_location::current()) const;

  GocadObjectType type_;
  double z_factor_;
  MeshPropertyHeader header_;
  // The columns of the current object: the collection's own for the first
  // object (set by the first start_member), `later_columns_` for a later one.
  // Members copy them; the reader keeps no copy of its own.
  const std::vector<orvex_geometry::Property>* object_columns_ = nullptr;
  std::vector<orvex_geometry::Property> later_columns_;
  VertexMap map_;
  // Every member started, in order (the collection's list nodes stay where
  // they are), with the number of its first part: the parts of one object
  // share its member. A vertex map entry names its part by its number. The
  // parts started, and the first part of the current object: the parts
  // before it belong to earlier objects.
  std::vector<orvex_geometry::Geometry*> members_;
  std::vector<std::uint32_t> first_parts_;
  // The packed parts of the member being filled, once it has a second part
  // (they say where its vertices' rows stand past REC lines).
  const orvex_geometry::PackedParts* packed_ = nullptr;
  bool texture_columns_only_ = false;
  std::size_t parts_ = 0;
  std::size_t object_first_part_ = 0;
  // The member being filled.
  std::unique_ptr<Member> current_;
  // How many points an element about to be read may copy into an empty
  // member (room for them is made at once).
  std::size_t copy_room_ = 1;
  // The columns of the member vertices were last copied from, to read
  // their values.
  std::uint32_t source_member_ = VertexMap::kAbsent;
  std::vector<SourceColumn> source_columns_;
  // What one more member of the current object costs (its header), known
  // once its first member is made; what its copy of the columns costs.
  std::uint64_t member_cost_ = 0;
  std::uint64_t columns_cost_ = 0;
  ReadBudget budget_;
  bool in_boundary_model_ = false;
  std::uint64_t consumed_ = 0;
  std::uint64_t remaining_ = 0;
  std::function<std::uint64_t(std::size_t)> line_at_;
  // The batch being read: elements added, the line whose failure is being
  // reported (kNoLine: none), the reused values of vertex and atom lines,
  // and the lines read ahead.
  static constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
  std::uint64_t added_ = 0;
  std::size_t failing_line_ = kNoLine;
  bool batch_started_ = false;
  DirectLine direct_;
  std::vector<LineValue> values_;
  std::array<Pending, kReadAhead> pending_{};
  std::size_t pending_first_ = 0;
  std::size_t pending_count_ = 0;
  bool pending_elements_ = false;  // else vertex map entries
  // The pieces of the last run, kept for their buffers.
  std::vector<RunPiece> run_pieces_;
  // The member the last run filled and what it added; the pages to fault
  // ahead of the next run.
  std::size_t run_member_ = static_cast<std::size_t>(-1);
  std::uint64_t run_vertices_ = 0;
  std::uint64_t run_elements_ = 0;
  std::vector<std::span<const char>> run_pages_;
  std::vector<std::span<const std::int64_t>> run_ids_;
  // The pages being faulted ahead of the runs on the pool; last, so that it
  // is waited for first.
  std::unique_ptr<PagesAhead> pages_ahead_;
};

}  // namespace orvex_parsers
