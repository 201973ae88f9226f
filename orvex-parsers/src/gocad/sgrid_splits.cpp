/*
 * Parses GOCAD SGrid split-node lines and plain or sided face-set blocks, and turns the parsed
 * records into split nodes and split-face sets of an SGridGeometry. Each parser returns the
 * failing sub-parser's Outcome as soon as a step does not match. A face-set block keeps its (cell,
 * face) pairs as a view into the input text; read_split_faces later finds its set by name and
 * sidedness through SplitFaceSetIndex, while read_split_faces_at takes a set position, such as one
 * from sided_face_set_declarations.
 */
#include "orvex_parsers/gocad/sgrid_splits.hpp"

#include <algorithm>

#include "orvex_geometry/grid_builders.hpp"
#include "platform/fatal.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/text.hpp"

namespace orvex_parsers {

namespace og = orvex_geometry;

namespace {

// Fails with the optional_blanks outcome itself when that fails; otherwise the line ending must
// follow the blanks directly.
Outcome blanks_then_line_ending(std::string_view w, std::size_t pos) noexcept {
  Outcome o = optional_blanks(w, pos);
  if (!o.matched()) return o;
  return line_ending(w, o.pos);
}

// The face-set scan stops at the first byte outside this set, so a block's pairs text holds only
// digits, signs and whitespace.
bool is_pairs_byte(char c) noexcept {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '+' || c == '-' || is_digit(c);
}

// Token bytes of the pairs text: printable ASCII and the bytes 0xA1 to 0xFF.
bool is_token_byte(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 0x21 && b <= 0x7E) || b >= 0xA1;
}

// The face code of a face token, or -1.
int face_code(std::string_view token) noexcept {
  // The codes run "0+"=0, "0-"=1, "1+"=2, "1-"=3, "2+"=4, "2-"=5; the position in this table is
  // the code.
  static constexpr std::string_view kCodes[] = {"0+", "0-", "1+", "1-", "2+", "2-"};
  for (int i = 0; i < 6; ++i) {
    if (token == kCodes[i]) return i;
  }
  // A bare axis digit counts as its "+" face, so "2" gives 2*2 = 4, the same as "2+".
  if (token.size() == 1 && token[0] >= '0' && token[0] <= '2') return 2 * (token[0] - '0');
  return -1;
}

// The next token of `text` from `pos`, or an empty view at the end.
std::string_view next_token(std::string_view text, std::size_t& pos) noexcept {
  while (pos < text.size() && !is_token_byte(text[pos])) ++pos;
  // Leading separators are skipped first, so text with only separators left gives an empty view
  // with pos at the end.
  const std::size_t start = pos;
  while (pos < text.size() && is_token_byte(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

// A new set for a block: no pairs yet, room for the declared count. The
// count is a sizing hint only: a pair takes at least four bytes of text
// ("c f" and a separator), so no more room than that.
og::SplitFaceSet new_split_face_set(std::string_view name, std::int64_t declared_count,
                                    std::string_view pairs, std::uint8_t sided) {
  og::SplitFaceSet set;
  set.name = std::string(name);
  set.sided = sided;
  // The +1 allows for a last pair with no trailing separator: "1 2\n3 0" is 7 bytes, giving 8/4 =
  // 2. A negative declared count reserves nothing.
  const std::uint64_t most = (pairs.size() + 1) / 4;
  const std::uint64_t room = std::min<std::uint64_t>(
      declared_count > 0 ? static_cast<std::uint64_t>(declared_count) : 0, most);
  set.cells.reserve(room);
  set.faces.reserve(room);
  return set;
}

// Appends the (cell, face) pairs of a block to the set at `set`.
void append_split_face_pairs(std::string_view name, std::int64_t declared_count,
                             std::string_view pairs, og::SGridGeometry& grid, std::size_t set) {
  std::size_t pos = 0;
  for (;;) {
    const std::string_view cell_token = next_token(pairs, pos);
    if (cell_token.empty()) return;
    // Only the leading run of digits and signs is parsed. An empty run, or one that parse_i64
    // rejects, throws.
    std::size_t digits = 0;
    while (digits < cell_token.size() &&
           (is_digit(cell_token[digits]) || cell_token[digits] == '+' ||
            cell_token[digits] == '-')) {
      ++digits;
    }
    const std::optional<std::int64_t> cell = platform::parse_i64(cell_token.substr(0, digits));
    if (!cell) throw gocad_error("Failed to parse int");
    const std::string_view face_token = next_token(pairs, pos);
    // An odd number of tokens leaves a last cell without a face; the whole block text goes into
    // the error.
    if (face_token.empty()) {
      throw gocad_error("Invalid Split Face:name=" + std::string(name) +
                        ", length=" + std::to_string(declared_count) + ", data=" +
                        std::string(pairs));
    }
    const int code = face_code(face_token);
    if (code < 0) throw gocad_error("Invalid Face number: " + std::string(face_token));
    og::push_split_face(grid, static_cast<std::uint64_t>(*cell), static_cast<std::uint8_t>(code),
                        set);
  }
}

}  // namespace

// The line reads "SPLIT", three node integers, three numbers each after blanks, one integer, eight
// flag integers, then optional blanks and a line ending.
Parsed<GocadLine> parse_split_node_line(std::string_view w, std::size_t pos) {
  Outcome o = keyword(w, pos, "SPLIT");
  if (!o.matched()) return o;
  std::int64_t node[3];
  auto run = parse_integer_run(w, o.pos, 3, 3, node);
  if (!run.matched()) return Outcome(run);
  GocadLine::SplitNodeData data;
  data.node = og::GridPoint{node[0], node[1], node[2]};
  std::size_t p = run.pos;
  double* coordinates[3] = {&data.x, &data.y, &data.z};
  for (double* c : coordinates) {
    Outcome b = blanks(w, p);
    if (!b.matched()) return b;
    auto number = parse_number(w, b.pos);
    if (!number.matched()) return Outcome(number);
    *c = number.value;
    p = number.pos;
  }
  Outcome b = blanks(w, p);
  if (!b.matched()) return b;
  auto number = parse_integer(w, b.pos);
  if (!number.matched()) return Outcome(number);
  data.number = number.value;
  std::int64_t flags[8];
  auto flag_run = parse_integer_run(w, number.pos, 8, 8, flags);
  if (!flag_run.matched()) return Outcome(flag_run);
  // Any nonzero flag, negative included, reads as true.
  for (int i = 0; i < 8; ++i) data.flags[i] = flags[i] != 0;
  o = blanks_then_line_ending(w, flag_run.pos);
  if (!o.matched()) return o;
  return {o.pos, GocadLine(data)};
}

// A "SIDED_" prefix is optional. Its outcome is returned only when it stops the choice, and
// FACE_SET is then matched after the prefix or at pos.
Parsed<GocadLine> parse_face_set_block(std::string_view w, std::size_t pos) {
  Outcome sided = keyword(w, pos, "SIDED_");
  if (sided.stops_choice()) return sided;
  Outcome o = keyword(w, sided.matched() ? sided.pos : pos, "FACE_SET");
  if (!o.matched()) return o;
  o = blanks(w, o.pos);
  if (!o.matched()) return o;
  auto name = parse_quoted(w, o.pos);
  if (!name.matched()) return Outcome(name);
  o = blanks(w, name.pos);
  if (!o.matched()) return o;
  auto count = parse_integer(w, o.pos);
  if (!count.matched()) return Outcome(count);
  o = blanks_then_line_ending(w, count.pos);
  if (!o.matched()) return o;
  std::size_t end = o.pos;
  while (end < w.size() && is_pairs_byte(w[end])) ++end;
  // If the pairs run reaches the end of the window, the block may go on in input not yet read, so
  // the parser asks for more instead of ending it.
  if (end >= w.size()) return Outcome::need_more(end, 1);
  // The view points into w, so w must outlive the returned line.
  const std::string_view pairs = w.substr(o.pos, end - o.pos);
  if (sided.matched()) {
    return {end, GocadLine(GocadLine::SidedSplitFace{count.value, name.value, pairs})};
  }
  return {end, GocadLine(GocadLine::SplitFace{count.value, name.value, pairs})};
}

// Only sided blocks get declarations, one for each distinct name. A later block with the same name
// replaces the earlier declaration in place, keeping its position. For example, blocks A(sided),
// B(plain), A(sided) give one declaration, the second A, and set_of_block {0, SIZE_MAX, 0}.
std::vector<og::SplitFaceSetDeclaration> sided_face_set_declarations(
    std::span<const FaceSetBlock> blocks, std::vector<std::size_t>* set_of_block) {
  std::vector<og::SplitFaceSetDeclaration> declarations;
  if (set_of_block) set_of_block->clear();
  // Where each name's declaration stands (names a file chooses: hashed
  // with the run's key; the views point into the blocks).
  platform::KeyedTextMap<std::size_t, std::string_view> declared;
  for (const FaceSetBlock& block : blocks) {
    if (!block.sided) {
      if (set_of_block) set_of_block->push_back(SIZE_MAX);
      continue;
    }
    og::SplitFaceSetDeclaration declaration{block.name, block.declared_count, 1};
    const auto [at, added] = declared.try_emplace(block.name, declarations.size());
    if (set_of_block) set_of_block->push_back(at->second);
    if (added) {
      declarations.push_back(std::move(declaration));
    } else {
      declarations[at->second] = std::move(declaration);
    }
  }
  return declarations;
}

void push_split_node_lines(og::SGridGeometry& grid,
                           std::span<const GocadLine::SplitNodeData> lines, double z_factor) {
  const og::GridBound& b = grid.bounds;
  // Bounds are half-open: upper is excluded on every axis.
  auto inside = [](std::int64_t v, std::int64_t lower, std::int64_t upper) {
    return lower <= v && v < upper;
  };
  // Inside the bounds every difference is below the axis extent, and the
  // grid's node count was checked to fit, so the arithmetic cannot wrap.
  const auto ni = static_cast<std::uint64_t>(b.upper.x - b.lower.x);
  const auto nj = static_cast<std::uint64_t>(b.upper.y - b.lower.y);
  for (const GocadLine::SplitNodeData& line : lines) {
    const og::GridPoint& at = line.node;
    if (!inside(at.x, b.lower.x, b.upper.x) || !inside(at.y, b.lower.y, b.upper.y) ||
        !inside(at.z, b.lower.z, b.upper.z)) {
      // Nodes outside the bounds are dropped silently.
      continue;
    }
    og::SplitNode node;
    for (int i = 0; i < 8; ++i) node.cell_flags[i] = line.flags[i] ? 1 : 0;
    // The linear index runs x fastest, then y, then z. With lower (0,0,0) and upper (4,3,2), node
    // (1,2,1) gives (1*3+2)*4+1 = 21.
    node.node = (static_cast<std::uint64_t>(at.z - b.lower.z) * nj +
                 static_cast<std::uint64_t>(at.y - b.lower.y)) *
                    ni +
                static_cast<std::uint64_t>(at.x - b.lower.x);
    // Only z is scaled; x and y are kept as read.
    node.position = og::Point{line.x, line.y, line.z * z_factor};
    og::push_split_node(grid, node);
  }
}

std::array<std::size_t, 2>& SplitFaceSetIndex::entry(std::string_view name) {
  auto at = first_.find(name);
  // A new name starts with kNone for both the plain and the sided slot.
  if (at == first_.end()) at = first_.emplace(std::string(name), std::array{kNone, kNone}).first;
  return at->second;
}

// Indexes only the sets appended since the last call. A vector shorter than the count already
// entered triggers a rebuild from position 0.
void SplitFaceSetIndex::enter(const std::vector<og::SplitFaceSet>& sets) {
  if (entered_ > sets.size()) {
    first_.clear();
    entered_ = 0;
  }
  for (; entered_ < sets.size(); ++entered_) {
    std::size_t& first = entry(sets[entered_].name)[sets[entered_].sided != 0 ? 1 : 0];
    // The first set with a given name and sidedness wins; later duplicates stay unindexed.
    if (first == kNone) first = entered_;
  }
}

std::optional<std::size_t> SplitFaceSetIndex::find(const std::vector<og::SplitFaceSet>& sets,
                                                   std::string_view name, std::uint8_t sided) {
  enter(sets);
  const auto at = first_.find(name);
  // Slot 0 holds plain sets and slot 1 sided ones; any nonzero sided value selects slot 1.
  if (at == first_.end() || at->second[sided != 0 ? 1 : 0] == kNone) return std::nullopt;
  return at->second[sided != 0 ? 1 : 0];
}

void read_split_faces(std::string_view name, std::int64_t declared_count, std::string_view pairs,
                      og::SGridGeometry& grid, bool sided, SplitFaceSetIndex& index) {
  platform::require_utf8(name);
  const std::uint8_t sided_byte = sided ? 1 : 0;
  // The lambda builds a new empty set only when find_or_add is called with it, so blocks sharing a
  // name and sidedness add their pairs to one set.
  const std::size_t set = index.find_or_add(grid.split_faces, name, sided_byte, [&] {
    return new_split_face_set(name, declared_count, pairs, sided_byte);
  });
  append_split_face_pairs(name, declared_count, pairs, grid, set);
}

void read_split_faces_at(std::string_view name, std::int64_t declared_count,
                         std::string_view pairs, og::SGridGeometry& grid, bool sided,
                         std::size_t set) {
  platform::require_utf8(name);
  // A position equal to the set count appends a new set. A smaller position adds pairs to that
  // existing set without touching its name or sidedness.
  if (set == grid.split_faces.size()) {
    grid.split_faces.push_back(new_split_face_set(name, declared_count, pairs, sided ? 1 : 0));
  } else if (set > grid.split_faces.size()) {
    platform::unreachable("a split-face set is read into a set of the grid or a new one");
  }
  append_split_face_pairs(name, declared_count, pairs, grid, set);
}

}  // namespace orvex_parsers
