#pragma once
// GOCAD body lines: the object type line, one parsed item per line
// (GocadLine), and the cutting of a body into batches of items.
//
// All texts in the items are views into the reader's window (see grammar.hpp);
// a batch must be used before the window's bytes move.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <type_traits>
#include <variant>
#include <vector>

#include "orvex_geometry/grids.hpp"
#include "orvex_parsers/gocad/grammar.hpp"

namespace orvex_parsers {

// The kind of a GOCAD object, from the word after "GOCAD".
enum class GocadObjectType : std::uint8_t {
  TSolid = 0,  // "TSolid" and "LightTSolid"
  TSurf = 1,
  Voxet = 2,
  SGrid = 3,
  GSurf = 4,
  PLine = 5,
  VSet = 6,
};

// The object type named by a type word (exact, case-sensitive), if any.
std::optional<GocadObjectType> object_type_from_word(std::string_view word) noexcept;

// The kind of a part opener line.
enum class GocadPartKind : std::uint8_t { SubVSet = 0, ILine = 1, TFace = 2, TVolume = 3 };

// Key/value table of a brace block: keys are unique (a repeated key keeps
// its last value), entries stay in the order their keys first appeared.
//
// A table read from a block holds the block's text (a view into the
// reader's window) and the number of its entries as written, repeats
// included. Its unique entries are made only when they are counted or
// iterated, once: a reader that asks whether the block has entries and for
// the value of a key or two walks the block's text and holds nothing more.
// The entries are made by the first call that needs them, so a table is
// used by one thread at a time, as the items of a batch are.
class TextTable {
 public:
  using Entry = std::pair<std::string_view, std::string_view>;

  TextTable() = default;
  TextTable(const TextTable& other);
  TextTable& operator=(const TextTable& other);
  TextTable(TextTable&&) noexcept = default;
  TextTable& operator=(TextTable&&) noexcept = default;
  ~TextTable() = default;

  // The value of `key` (the last entry of the key), found by a walk of the
  // entries: for the few fixed keys that readers look for.
  std::optional<std::string_view> find(std::string_view key) const;
  // Sets `key` to `value`, replacing an earlier value of the same key.
  void set(std::string_view key, std::string_view value);
  // A table from entries whose keys are already unique.
  static TextTable from_unique(std::vector<Entry> entries);
  // The table of a brace block whose entries, `written` of them, stand in
  // `text` (from just past its "{" to the end of its "}" line), as the
  // grammar has read them whole.
  static TextTable of_block(std::string_view text, std::size_t written) noexcept;

  // Calls f(key, value) for each entry as written, repeats included, in
  // order.
  template <class F>
  void each_written(F&& f) const {
    std::size_t at = 0;
    Entry entry;
    while (next_written(at, entry)) f(entry.first, entry.second);
  }
  // The number of entries as written.
  std::size_t written() const noexcept {
    if (has_block_) return written_;
    return entries_ ? entries_->size() : 0;
  }

  bool empty() const noexcept { return written() == 0; }
  std::size_t size() const { return unique().size(); }
  auto begin() const { return unique().begin(); }
  auto end() const { return unique().end(); }

  // Equal as sets of key/value pairs.
  friend bool operator==(const TextTable& a, const TextTable& b);

 private:
  // The entry as written at `at` (a position in the block's text, or the
  // number of one of the unique entries of a table made otherwise), and
  // `at` moved past it; false after the last.
  bool next_written(std::size_t& at, Entry& entry) const;
  // The unique entries, made from the block's text at the first call.
  const std::vector<Entry>& unique() const;

  // The block's text, for a table read from a block (until set() changes
  // it), and its number of entries as written. Every line the grammar reads
  // holds a table's room, so the table is kept small: the unique entries
  // live in a block of their own.
  std::string_view block_;
  bool has_block_ = false;
  std::size_t written_ = 0;
  // The unique entries; of a block's table, once made.
  mutable std::unique_ptr<std::vector<Entry>> entries_;
};

// The kinds of GocadLine items (see GocadLine).
namespace gocad_line {

struct Vertex {  // "VRTX" / "PVRTX"
  std::int64_t id = 0;
  double x = 0, y = 0, z = 0;
  std::vector<LineValue> values;
  bool operator==(const Vertex&) const = default;
};
struct Tetrahedron {  // "TETRA"
  std::array<std::int64_t, 4> vertices{};
  bool operator==(const Tetrahedron&) const = default;
};
struct Triangle {  // "TRGL"
  std::array<std::int64_t, 3> vertices{};
  bool operator==(const Triangle&) const = default;
};
struct LineSegment {  // "SEG"
  std::array<std::int64_t, 2> vertices{};
  bool operator==(const LineSegment&) const = default;
};
struct Atom {  // "ATOM" / "PATOM" / "SHAREDVRTX"
  std::int64_t id = 0;
  std::int64_t vertex = 0;
  std::vector<LineValue> values;
  bool operator==(const Atom&) const = default;
};
struct PropertyRecord {  // "REC"
  std::int64_t id = 0;
  std::vector<LineValue> values;  // all Float
  bool operator==(const PropertyRecord&) const = default;
};
struct PropertyEntry {  // a keyword and blank-separated values
  std::string_view key;
  std::vector<std::string_view> values;
  bool operator==(const PropertyEntry&) const = default;
};
struct PropertyMap {  // name { key: value ... }
  std::string_view name;
  TextTable entries;
  bool operator==(const PropertyMap&) const = default;
};
struct GeometryPart {  // "SUBVSET", "ILINE", "TFACE", "TVOLUME" alone on a line
  GocadPartKind kind = GocadPartKind::TFace;
  bool operator==(const GeometryPart&) const = default;
};
struct Comment {  // "#" and the text after it
  std::string_view text;
  bool operator==(const Comment&) const = default;
};
struct Unknown {  // any other line
  std::string_view content;
  bool operator==(const Unknown&) const = default;
};
struct END {
  bool operator==(const END&) const = default;
};
struct SplitFace {  // stratigraphic grid "FACE_SET" blocks
  std::int64_t count = 0;
  std::string_view name;
  std::string_view pairs;
  bool operator==(const SplitFace&) const = default;
};
struct SidedSplitFace {  // stratigraphic grid "SIDED_FACE_SET" blocks
  std::int64_t count = 0;
  std::string_view name;
  std::string_view pairs;
  bool operator==(const SidedSplitFace&) const = default;
};
struct SplitNodeData {  // stratigraphic grid "SPLIT" lines
  orvex_geometry::GridPoint node;  // indices i, j, k
  double x = 0, y = 0, z = 0;
  std::int64_t number = 0;
  std::array<bool, 8> flags{};
  bool operator==(const SplitNodeData&) const = default;
};
struct IgnoredSplitNodes {
  bool operator==(const IgnoredSplitNodes&) const = default;
};
struct IgnoredSplitFaces {
  bool operator==(const IgnoredSplitFaces&) const = default;
};

}  // namespace gocad_line

// One parsed line (or block) of a GOCAD object. `item` holds one of 17
// kinds; its index is the kind's tag.
struct GocadLine {
  using Vertex = gocad_line::Vertex;
  using Tetrahedron = gocad_line::Tetrahedron;
  using Triangle = gocad_line::Triangle;
  using LineSegment = gocad_line::LineSegment;
  using Atom = gocad_line::Atom;
  using PropertyRecord = gocad_line::PropertyRecord;
  using PropertyEntry = gocad_line::PropertyEntry;
  using PropertyMap = gocad_line::PropertyMap;
  using GeometryPart = gocad_line::GeometryPart;
  using Comment = gocad_line::Comment;
  using Unknown = gocad_line::Unknown;
  using END = gocad_line::END;
  using SplitFace = gocad_line::SplitFace;
  using SidedSplitFace = gocad_line::SidedSplitFace;
  using SplitNodeData = gocad_line::SplitNodeData;
  using IgnoredSplitNodes = gocad_line::IgnoredSplitNodes;
  using IgnoredSplitFaces = gocad_line::IgnoredSplitFaces;

  using Item = std::variant<Vertex, Tetrahedron, Triangle, LineSegment, Atom, PropertyRecord,
                            PropertyEntry, PropertyMap, GeometryPart, Comment, Unknown, END,
                            SplitFace, SidedSplitFace, SplitNodeData, IgnoredSplitNodes,
                            IgnoredSplitFaces>;
  Item item;
  // Where the item's line begins in the window it was parsed from (set by
  // parse_gocad_body), so that a reader can say on which line an item it
  // refuses stands.
  std::size_t offset = 0;

  template <class T>
    requires std::is_constructible_v<Item, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, GocadLine>)
  GocadLine(T&& v) : item(std::forward<T>(v)) {}  // NOLINT: implicit on purpose
  GocadLine() = default;

  std::size_t tag() const noexcept { return item.index(); }
  // The tag of kind T, a constant for switching on tag().
  template <class T>
  static constexpr std::size_t tag_of = [] {
    return []<class... Ts>(std::type_identity<std::variant<Ts...>>) {
      constexpr bool same[] = {std::is_same_v<T, Ts>...};
      std::size_t i = 0;
      while (i < sizeof...(Ts) && !same[i]) ++i;
      return i;
    }(std::type_identity<Item>{});
  }();
  template <class T>
  bool is() const noexcept { return std::holds_alternative<T>(item); }
  template <class T>
  const T* get_if() const noexcept { return std::get_if<T>(&item); }
  template <class T>
  T* get_if() noexcept { return std::get_if<T>(&item); }

  // Same kind and equal fields: texts by bytes, numbers numerically (NaN
  // equals nothing), lists element by element, tables as sets. Where the
  // items stood does not count.
  friend bool operator==(const GocadLine& a, const GocadLine& b) { return a.item == b.item; }
};

// The debugging form of an item: its name and fields in parentheses, e.g.
// `Vertex(5, 1.5, 2.5, -3, [Float(0.5), Text("abc")])`. Never fails on
// bytes that are not UTF-8.
std::string debug_form(const GocadLine& line);
std::string_view debug_name(const GocadLine& line) noexcept;

// The object type line: "GOCAD", blanks, the type word (quoted or bare),
// blanks, the version number, optional blanks, a line ending.
struct GocadTypeLine {
  GocadObjectType type = GocadObjectType::TSurf;
  double version = 0;
};
Parsed<GocadTypeLine> parse_gocad_type_line(std::string_view w, std::size_t pos = 0);

// A type line like the one above whose word names none of the object types
// (Model3d, HomogeneousGroup, ...): match with the word. A line with a known
// word, or one that is not a well-formed type line, is no match.
Parsed<std::string_view> parse_other_type_line(std::string_view w, std::size_t pos = 0);

// Whether an object type word names a group ("HomogeneousGroup",
// "HeterogeneousGroup"), whose member objects stand between its
// "BEGIN_MEMBERS" and "END_MEMBERS" lines.
bool is_group_type_word(std::string_view word) noexcept;

// One line: the first alternative of the ordered list that matches gives
// the item; pos is after the line. The window must not be empty at pos.
Parsed<GocadLine> parse_gocad_line(std::string_view w, std::size_t pos);

// A vertex, atom or element line as the direct path reads it (see
// parse_direct_line): the fields of the GocadLine item it stands for.
struct DirectLine {
  enum class Kind : std::uint8_t { Vertex, Atom, Triangle, Segment, Tetrahedron };
  Kind kind = Kind::Vertex;
  // Vertex: its id; Atom: its id and the id of the vertex it repeats;
  // elements: the vertex ids in line order.
  std::array<std::int64_t, 4> ids{};
  double x = 0, y = 0, z = 0;  // Vertex only
};

// The direct path for the lines that make up most of a body: a "VRTX",
// "PVRTX", "ATOM", "PATOM", "SHAREDVRTX", "TRGL", "SEG" or "TETRA" line in the
// form parse_gocad_line reads as a vertex, atom or element. Match: `line`
// holds what that item would hold, `values` (cleared first) its values, and
// pos is where parse_gocad_line would end. NoMatch for every other line and
// for those the direct path leaves to the general grammar (a line that fails,
// one the window cuts off): the caller reads it with parse_gocad_line, whose
// answer decides. Never Fatal or NeedMore; allocates nothing once `values`
// has room.
Outcome parse_direct_line(std::string_view w, std::size_t pos, DirectLine& line,
                          std::vector<LineValue>& values);

// Why a batch ended.
enum class BatchEnd : std::uint8_t {
  WindowEnd,  // all bytes of the window were consumed
  NeedMore,   // the next line is incomplete; pos is at its start
  End,        // an END line (and the white space after it) was consumed
  Element,    // stop-before-elements: an element line follows at pos
  Part,       // a part opener was added as the last item
};

struct BodyBatch {
  Outcome outcome;  // Match (pos = where the batch ended), or the failure
  BatchEnd end = BatchEnd::WindowEnd;
};

// Reads a batch of lines from pos into `items` (cleared first; cleared again
// on failure), each with the offset in `w` where its line begins. With
// `stop_before_elements`, the batch ends before the first vertex,
// tetrahedron, triangle or segment line, and after an END line. Blank lines
// add nothing; a part opener ends the batch after itself.
BodyBatch parse_gocad_body(std::string_view w, std::size_t pos, bool stop_before_elements,
                           std::vector<GocadLine>& items);

// Appends an item to a list of items.
void push_gocad_line(std::vector<GocadLine>& items, GocadLine item);

}  // namespace orvex_parsers
