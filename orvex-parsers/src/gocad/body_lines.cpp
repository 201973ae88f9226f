#include "orvex_parsers/gocad/body_lines.hpp"

#include <cstring>

#include "gocad/entry_index.hpp"
#include "platform/fatal.hpp"
#include "platform/number_text.hpp"
#include "platform/text.hpp"

namespace orvex_parsers {

using L = GocadLine;

namespace {

struct TypeWord {
  std::string_view word;
  GocadObjectType type;
};
constexpr TypeWord kTypeWords[] = {
    {"TSolid", GocadObjectType::TSolid}, {"LightTSolid", GocadObjectType::TSolid},
    {"TSurf", GocadObjectType::TSurf},   {"Voxet", GocadObjectType::Voxet},
    {"SGrid", GocadObjectType::SGrid},   {"GSurf", GocadObjectType::GSurf},
    {"PLine", GocadObjectType::PLine},   {"VSet", GocadObjectType::VSet},
};

// "then a non-blank": zero or more blanks, then a byte that is not a blank.
inline Outcome non_blank(std::string_view w, std::size_t pos) noexcept {
  return optional_blanks(w, pos);
}

// Optional blanks, then the line ending.
Outcome blanks_then_line_ending(std::string_view w, std::size_t pos) noexcept {
  Outcome o = optional_blanks(w, pos);
  if (!o.matched()) return o;
  return line_ending(w, o.pos);
}

// The common tail of element lines: a non-blank, the rest of the line
// (ignored), optional blanks, the line ending.
Outcome element_tail(std::string_view w, std::size_t pos) noexcept {
  Outcome o = non_blank(w, pos);
  if (!o.matched()) return o;
  auto rest = line_content(w, o.pos);
  if (!rest.matched()) return rest;
  return blanks_then_line_ending(w, rest.pos);
}

// blanks, then an integer.
Parsed<std::int64_t> blank_integer(std::string_view w, std::size_t pos) noexcept {
  Outcome b = blanks(w, pos);
  if (!b.matched()) return b;
  return parse_integer(w, b.pos);
}

// blanks, then a number (window form).
Parsed<double> blank_number(std::string_view w, std::size_t pos) noexcept {
  Outcome b = blanks(w, pos);
  if (!b.matched()) return b;
  return parse_number(w, b.pos);
}

// A value text after element fields: non-blank, content, optional blanks,
// line ending; the values are the value list of the content. A value the
// list refuses is placed where it stands in the window, on its own line.
Outcome value_tail(std::string_view w, std::size_t pos, std::vector<LineValue>& values,
                   bool blanks_before_ending) {
  Outcome o = non_blank(w, pos);
  if (!o.matched()) return o;
  auto text = line_content(w, o.pos);
  if (!text.matched()) return text;
  o = blanks_before_ending ? blanks_then_line_ending(w, text.pos) : line_ending(w, text.pos);
  if (!o.matched()) return o;
  if (!text.value.empty()) {
    Outcome list = parse_value_list(text.value, values);
    if (!list.matched()) {
      const std::size_t content_start = text.pos - text.value.size();
      return Outcome{list.status, list.kind, content_start + list.pos, 0};
    }
  }
  return o;
}

// One or more values read by `item` from pos, appended to `out`; then
// optional blanks and the line ending.
template <class T, class Item>
Outcome values_to_line_end(std::string_view w, std::size_t pos, std::vector<T>& out, Item item) {
  std::size_t p = pos;
  for (;;) {
    auto v = item(w, p);
    if (v.stops_choice()) return Outcome(v);
    if (!v.matched()) {
      if (out.empty()) return Outcome(v);
      break;
    }
    out.push_back(v.value);
    p = v.pos;
  }
  return blanks_then_line_ending(w, p);
}

// "VRTX" / "PVRTX" after the keyword.
Parsed<GocadLine> vertex_rest(std::string_view w, std::size_t pos) {
  L::Vertex v;
  auto id = blank_integer(w, pos);
  if (!id.matched()) return id;
  auto x = blank_number(w, id.pos);
  if (!x.matched()) return x;
  auto y = blank_number(w, x.pos);
  if (!y.matched()) return y;
  auto z = blank_number(w, y.pos);
  if (!z.matched()) return z;
  v.id = id.value;
  v.x = x.value;
  v.y = y.value;
  v.z = z.value;
  Outcome tail = value_tail(w, z.pos, v.values, true);
  if (!tail.matched()) return tail;
  return {tail.pos, GocadLine(std::move(v))};
}

// "ATOM" / "PATOM" after the keyword.
Parsed<GocadLine> atom_rest(std::string_view w, std::size_t pos) {
  L::Atom a;
  auto id = blank_integer(w, pos);
  if (!id.matched()) return id;
  auto vertex = blank_integer(w, id.pos);
  if (!vertex.matched()) return vertex;
  a.id = id.value;
  a.vertex = vertex.value;
  Outcome tail = value_tail(w, vertex.pos, a.values, false);
  if (!tail.matched()) return tail;
  return {tail.pos, GocadLine(std::move(a))};
}

// "TRGL", "TETRA" and "SEG" after the keyword: N vertex ids, then the
// element tail.
template <class Element, std::size_t N>
Parsed<GocadLine> element_rest(std::string_view w, std::size_t pos) {
  std::int64_t ids[N];
  auto run = parse_integer_run(w, pos, N, N, ids);
  if (!run.matched()) return Outcome(run);
  Outcome tail = element_tail(w, run.pos);
  if (!tail.matched()) return tail;
  Element e;
  for (std::size_t i = 0; i < N; ++i) e.vertices[i] = ids[i];
  return {tail.pos, GocadLine(e)};
}

// "SPLIT" after the keyword.
Parsed<GocadLine> split_rest(std::string_view w, std::size_t pos) {
  const std::size_t n = w.size();
  std::size_t p = pos;
  if (p >= n) return Outcome::need_more(p, 1);
  if (!is_white_space(w[p])) return Outcome::fail(p, FailureKind::WhiteSpaceRequired);
  while (p < n && is_white_space(w[p])) ++p;
  if (p >= n) return Outcome::need_more(p, 1);
  auto data = [](char c) {
    return is_blank(c) || c == '+' || c == ',' || c == '-' || c == '.' || is_digit(c);
  };
  while (p < n && data(w[p])) ++p;
  if (p >= n) return Outcome::need_more(p, 1);
  if (w[p] == '\n') return {p + 1, GocadLine(L::IgnoredSplitNodes{})};
  if (w[p] == '\r') {
    if (p + 1 >= n) return Outcome::need_more(p, 2);
    if (w[p + 1] == '\n') return {p + 2, GocadLine(L::IgnoredSplitNodes{})};
  }
  return Outcome::fail(p, FailureKind::LineEndingRequired);
}

// One face-set block at pos (keyword included).
Outcome face_set_block(std::string_view w, std::size_t pos) {
  Outcome k = keyword(w, pos, "FACE_SET");
  if (k.no_match()) k = keyword(w, pos, "SIDED_FACE_SET");
  if (!k.matched()) return k;
  Outcome b = blanks(w, k.pos);
  if (!b.matched()) return b;
  auto name = parse_quoted(w, b.pos);
  if (!name.matched()) return name;
  const std::size_t n = w.size();
  std::size_t p = name.pos;
  while (p < n && (is_white_space(w[p]) || w[p] == '+' || w[p] == '-' || is_digit(w[p]))) ++p;
  if (p >= n) return Outcome::need_more(p, 1);
  return Outcome::match(p);
}

// One or more face-set blocks.
Parsed<GocadLine> face_sets(std::string_view w, std::size_t pos) {
  Outcome first = face_set_block(w, pos);
  if (!first.matched()) return first;
  std::size_t p = first.pos;
  for (;;) {
    Outcome next = face_set_block(w, p);
    if (next.stops_choice()) return next;
    if (!next.matched()) break;
    p = next.pos;
  }
  return {p, GocadLine(L::IgnoredSplitFaces{})};
}

// "REC" after the keyword.
Parsed<GocadLine> record_rest(std::string_view w, std::size_t pos) {
  auto id = blank_integer(w, pos);
  if (!id.matched()) return id;
  auto ignored = blank_integer(w, id.pos);
  if (!ignored.matched()) return ignored;
  L::PropertyRecord rec;
  rec.id = id.value;
  // Each number after optional blanks.
  auto number = [](std::string_view text, std::size_t at) -> Parsed<LineValue> {
    while (at < text.size() && is_blank(text[at])) ++at;
    auto v = parse_number(text, at);
    if (!v.matched()) return Outcome(v);
    return {v.pos, LineValue::Float(v.value)};
  };
  Outcome o = values_to_line_end(w, ignored.pos, rec.values, number);
  if (!o.matched()) return o;
  return {o.pos, GocadLine(std::move(rec))};
}

// Part openers alone on their line.
Parsed<GocadLine> part_opener(std::string_view w, std::size_t pos, std::string_view word,
                              GocadPartKind kind) {
  Outcome k = keyword(w, pos, word);
  if (!k.matched()) return k;
  Outcome o = blanks_then_line_ending(w, k.pos);
  if (!o.matched()) return o;
  return {o.pos, GocadLine(L::GeometryPart{kind})};
}

// A brace-block key: a quoted token, or a bare token up to a brace-key stop
// character (may be empty, keeps blanks; bytes that are not UTF-8 make it no
// match, as in every bare token).
Parsed<std::string_view> brace_key(std::string_view w, std::size_t pos) {
  if (pos < w.size() && w[pos] == '"') return parse_quoted(w, pos);
  return take_bare_token(w, pos, is_token_stop, true);
}

// One step through a brace block at `p`: an entry (`key`, `value`, the
// outcome's position past its line and the blank lines after it), or the
// closing "}" (`closed`, the position past it), or the outcome that ends
// the block otherwise.
struct BraceStep {
  BraceStep(Outcome o, bool is_close = false, std::string_view k = {},
            std::string_view v = {}) noexcept
      : outcome(o), closed(is_close), key(k), value(v) {}
  Outcome outcome;
  bool closed;
  std::string_view key;
  std::string_view value;
};

BraceStep brace_step(std::string_view w, std::size_t p) {
  const std::size_t n = w.size();
  const std::size_t entry_start = p;
  // One entry; `failed` holds its outcome when it does not match.
  Outcome failed = Outcome::match(p);
  std::size_t q = p;
  while (q < n && is_white_space(w[q])) ++q;
  if (q >= n) return {Outcome::need_more(q, 1)};
  auto key = brace_key(w, q);
  std::string_view value;
  if (!key.matched()) {
    failed = key;
  } else {
    q = key.pos;
    while (q < n && is_blank(w[q])) ++q;
    if (q >= n) {
      return {Outcome::need_more(q, 1)};
    } else if (w[q] != ':') {
      failed = Outcome::fail(q, FailureKind::CharacterRequired);
    } else {
      ++q;
      while (q < n && is_blank(w[q])) ++q;
      if (q >= n) return {Outcome::need_more(q, 1)};
      auto content = line_content(w, q);
      if (!content.matched()) {
        failed = content;
      } else {
        value = content.value;
        Outcome e = blanks_then_line_ending(w, content.pos);
        if (!e.matched()) {
          failed = e;
        } else {
          q = e.pos;
          for (;;) {
            Outcome more = line_ending(w, q);
            if (more.status == Status::NeedMore && q >= n) break;
            if (!more.matched()) {
              if (more.stops_choice()) return {more};
              break;
            }
            q = more.pos;
          }
          if (q >= n) return {Outcome::need_more(q, 1)};
        }
      }
    }
  }
  if (failed.stops_choice()) return {failed};
  if (failed.matched()) return {Outcome::match(q), false, key.value, value};
  // The entry did not match: the block must close right here, after
  // blank lines at most (an empty block is often written as "HEADER {",
  // an empty line, "}").
  std::size_t close = entry_start;
  for (;;) {
    Outcome blank_line = line_ending(w, close);
    if (blank_line.stops_choice()) return {blank_line};
    if (!blank_line.matched()) break;
    close = blank_line.pos;
  }
  if (close >= n) return {Outcome::need_more(close, 1)};
  if (w[close] != '}') return {Outcome::fail(entry_start, FailureKind::CharacterRequired)};
  return {Outcome::match(close + 1), true};
}

// The entries of a brace block from `p`, just past its "{", through its
// closing "}": calls entry(key, value) for each in file order and gives the
// position past the "}".
template <class Entry>
Outcome brace_entries(std::string_view w, std::size_t p, Entry&& entry) {
  for (;;) {
    const BraceStep step = brace_step(w, p);
    if (!step.outcome.matched() || step.closed) return step.outcome;
    entry(step.key, step.value);
    p = step.outcome.pos;
  }
}

// A brace block: read through to find it whole and count its entries. Its
// table holds the block's text; the unique entries are made from it only
// for a reader that iterates them, so a block that goes on past the window
// (need more), read again as the window grows, costs a reading of its
// bytes each time and nothing more.
Parsed<GocadLine> brace_block(std::string_view w, std::size_t pos) {
  auto name = parse_quoted(w, pos);
  if (!name.matched()) return name;
  const std::size_t n = w.size();
  std::size_t p = name.pos;
  while (p < n && w[p] != '{' && w[p] != '\r' && w[p] != '\n') ++p;
  if (p >= n) return Outcome::need_more(p, 1);
  if (w[p] != '{') return Outcome::fail(p, FailureKind::CharacterRequired);
  ++p;

  std::size_t count = 0;
  const Outcome closed = brace_entries(w, p, [&count](std::string_view, std::string_view) {
    ++count;
  });
  if (!closed.matched()) return closed;
  Outcome o = blanks_then_line_ending(w, closed.pos);
  if (!o.matched()) return o;
  L::PropertyMap map;
  map.name = name.value;
  map.entries = TextTable::of_block(w.substr(p, o.pos - p), count);
  return {o.pos, GocadLine(std::move(map))};
}

// A key and one or more blank-separated values.
Parsed<GocadLine> property_values_line(std::string_view w, std::size_t pos) {
  Outcome o = non_blank(w, pos);
  if (!o.matched()) return o;
  auto key = parse_quoted(w, o.pos);
  if (!key.matched()) return key;
  L::PropertyEntry entry;
  entry.key = key.value;
  o = values_to_line_end(w, key.pos, entry.values, parse_blank_separated);
  if (!o.matched()) return o;
  return {o.pos, GocadLine(std::move(entry))};
}

// A single token at the line's first byte.
Parsed<GocadLine> single_token_line(std::string_view w, std::size_t pos) {
  auto token = parse_quoted(w, pos);
  if (!token.matched()) return token;
  if (token.value == "END") return Outcome::fail(pos, FailureKind::RejectedToken);
  Outcome o = blanks_then_line_ending(w, token.pos);
  if (!o.matched()) return o;
  return {o.pos, GocadLine(L::PropertyEntry{token.value, {}})};
}

// "#" and the rest of the line.
Parsed<GocadLine> comment_line(std::string_view w, std::size_t pos) {
  Outcome k = keyword(w, pos, "#");
  if (!k.matched()) return k;
  auto text = line_content(w, k.pos);
  if (!text.matched()) return text;
  Outcome o = line_ending(w, text.pos);
  if (!o.matched()) return o;
  return {o.pos, GocadLine(L::Comment{text.value})};
}

// "END" and one or more white-space characters, all consumed.
Parsed<GocadLine> end_line(std::string_view w, std::size_t pos) {
  Outcome k = keyword(w, pos, "END");
  if (!k.matched()) return k;
  std::size_t p = k.pos;
  if (p >= w.size() || !is_white_space(w[p])) {
    return Outcome::fail(p, FailureKind::WhiteSpaceRequired);
  }
  while (p < w.size() && is_white_space(w[p])) ++p;
  return {p, GocadLine(L::END{})};
}

// A keyword alternative: the keyword, then the rest of the alternative.
template <class Rest>
Parsed<GocadLine> keyword_then(std::string_view w, std::size_t pos, std::string_view word,
                               Rest rest) {
  Outcome k = keyword(w, pos, word);
  if (!k.matched()) return k;
  return rest(w, k.pos);
}

}  // namespace

// ---------------------------------------------------------------------------

std::optional<GocadObjectType> object_type_from_word(std::string_view word) noexcept {
  for (const auto& t : kTypeWords) {
    if (t.word == word) return t.type;
  }
  return std::nullopt;
}

std::optional<std::string_view> TextTable::find(std::string_view key) const {
  std::optional<std::string_view> found;
  each_written([&](std::string_view k, std::string_view v) {
    if (k == key) found = v;
  });
  return found;
}

TextTable::TextTable(const TextTable& other)
    : block_(other.block_),
      has_block_(other.has_block_),
      written_(other.written_),
      entries_(other.entries_ ? std::make_unique<std::vector<Entry>>(*other.entries_) : nullptr) {}

TextTable& TextTable::operator=(const TextTable& other) {
  if (this != &other) *this = TextTable(other);
  return *this;
}

bool TextTable::next_written(std::size_t& at, Entry& entry) const {
  if (!has_block_) {
    if (!entries_ || at >= entries_->size()) return false;
    entry = (*entries_)[at++];
    return true;
  }
  // The grammar read the block whole: each step is an entry or the close.
  const BraceStep step = brace_step(block_, at);
  if (!step.outcome.matched()) platform::fatal("a brace block read whole no longer reads");
  if (step.closed) return false;
  entry = {step.key, step.value};
  at = step.outcome.pos;
  return true;
}

const std::vector<TextTable::Entry>& TextTable::unique() const {
  static const std::vector<Entry> kNone;
  if (entries_) return *entries_;
  if (!has_block_) return kNone;
  // A repeated key keeps its place and takes the later value. The entries
  // and their index grow with the distinct keys, which repeats can make far
  // fewer than the entries as written.
  std::vector<Entry> entries;
  const auto keys = [&entries](std::size_t i) { return entries[i].first; };
  detail::EntryIndex<decltype(keys)> index(keys, written_);
  detail::keep_last_values(
      index, [this](auto&& f) { each_written(f); },
      [&entries](std::string_view key, std::string_view value) {
        entries.emplace_back(key, value);
      },
      [&entries](std::size_t i, std::string_view, std::string_view value) {
        entries[i].second = value;
      });
  entries_ = std::make_unique<std::vector<Entry>>(std::move(entries));
  return *entries_;
}

void TextTable::set(std::string_view key, std::string_view value) {
  if (has_block_) {
    unique();
    has_block_ = false;
    block_ = {};
  }
  if (!entries_) entries_ = std::make_unique<std::vector<Entry>>();
  for (auto& e : *entries_) {
    if (e.first == key) {
      e.second = value;
      return;
    }
  }
  entries_->emplace_back(key, value);
}

TextTable TextTable::from_unique(std::vector<Entry> entries) {
  TextTable t;
  t.entries_ = std::make_unique<std::vector<Entry>>(std::move(entries));
  return t;
}

TextTable TextTable::of_block(std::string_view text, std::size_t written) noexcept {
  TextTable t;
  t.block_ = text;
  t.has_block_ = true;
  t.written_ = written;
  return t;
}

bool operator==(const TextTable& a, const TextTable& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    const std::optional<std::string_view> other = b.find(k);
    if (!other || *other != v) return false;
  }
  return true;
}

namespace {

// The word and version of a type line.
struct TypeLineText {
  std::string_view word;
  double version = 0;
};

// "GOCAD", blanks, a type word that `accept` takes, blanks, a version
// number, optional blanks, the line ending. A word `accept` refuses is
// FailedConversion at the word.
Parsed<TypeLineText> type_line_text(std::string_view w, std::size_t pos,
                                    bool (*accept)(std::string_view) noexcept) {
  Outcome o = keyword(w, pos, "GOCAD");
  if (!o.matched()) return o;
  o = blanks(w, o.pos);
  if (!o.matched()) return o;
  auto word = parse_quoted(w, o.pos);
  if (!word.matched()) return word;
  if (!accept(word.value)) return Outcome::fail(o.pos, FailureKind::FailedConversion);
  auto version = blank_number(w, word.pos);
  if (!version.matched()) return version;
  o = blanks_then_line_ending(w, version.pos);
  if (!o.matched()) return o;
  return {o.pos, TypeLineText{word.value, version.value}};
}

// Only the valid UTF-8 words of the type table name a type.
bool is_object_type_word(std::string_view word) noexcept {
  return object_type_from_word(word).has_value();
}

bool is_other_type_word(std::string_view word) noexcept {
  return !word.empty() && !object_type_from_word(word);
}

}  // namespace

Parsed<GocadTypeLine> parse_gocad_type_line(std::string_view w, std::size_t pos) {
  auto line = type_line_text(w, pos, is_object_type_word);
  if (!line.matched()) return Outcome(line);
  return {line.pos, GocadTypeLine{*object_type_from_word(line.value.word), line.value.version}};
}

Parsed<std::string_view> parse_other_type_line(std::string_view w, std::size_t pos) {
  auto line = type_line_text(w, pos, is_other_type_word);
  if (!line.matched()) return Outcome(line);
  return {line.pos, line.value.word};
}

bool is_group_type_word(std::string_view word) noexcept {
  return word == "HomogeneousGroup" || word == "HeterogeneousGroup";
}

Parsed<GocadLine> parse_gocad_line(std::string_view w, std::size_t pos) {
  // Keyword alternatives decide on the first byte, so only those whose
  // keyword starts with it are tried, in their order; the others would not
  // match anyway. An alternative that is not a plain no-match ends the choice.
  if (pos >= w.size()) return Outcome::need_more(pos, 1);
#define ORVEX_TRY(alternative)                                  \
  if (Parsed<GocadLine> r = (alternative); !r.no_match()) return r
  switch (w[pos]) {
    case 'V':
      ORVEX_TRY(keyword_then(w, pos, "VRTX", vertex_rest));
      break;
    case 'P':
      ORVEX_TRY(keyword_then(w, pos, "PVRTX", vertex_rest));
      ORVEX_TRY(keyword_then(w, pos, "PATOM", atom_rest));
      break;
    case 'T':
      ORVEX_TRY((keyword_then(w, pos, "TRGL", element_rest<L::Triangle, 3>)));
      ORVEX_TRY((keyword_then(w, pos, "TETRA", element_rest<L::Tetrahedron, 4>)));
      ORVEX_TRY(part_opener(w, pos, "TFACE", GocadPartKind::TFace));
      ORVEX_TRY(part_opener(w, pos, "TVOLUME", GocadPartKind::TVolume));
      break;
    case 'S':
      ORVEX_TRY(keyword_then(w, pos, "SHAREDVRTX", atom_rest));
      ORVEX_TRY(keyword_then(w, pos, "SPLIT", split_rest));
      ORVEX_TRY(face_sets(w, pos));
      ORVEX_TRY((keyword_then(w, pos, "SEG", element_rest<L::LineSegment, 2>)));
      ORVEX_TRY(part_opener(w, pos, "SUBVSET", GocadPartKind::SubVSet));
      break;
    case 'F':
      ORVEX_TRY(face_sets(w, pos));
      break;
    case 'R':
      ORVEX_TRY(keyword_then(w, pos, "REC", record_rest));
      break;
    case 'A':
      ORVEX_TRY(keyword_then(w, pos, "ATOM", atom_rest));
      break;
    case 'I':
      ORVEX_TRY(part_opener(w, pos, "ILINE", GocadPartKind::ILine));
      break;
    default:
      break;
  }
  ORVEX_TRY(brace_block(w, pos));
  ORVEX_TRY(property_values_line(w, pos));
  ORVEX_TRY(single_token_line(w, pos));
  if (w[pos] == '#') ORVEX_TRY(comment_line(w, pos));
  if (w[pos] == 'E') ORVEX_TRY(end_line(w, pos));
#undef ORVEX_TRY
  auto line = skip_line(w, pos);
  if (!line.matched()) return Outcome(line);
  return {line.pos, GocadLine(L::Unknown{line.value})};
}

namespace {

// The direct path's rules: each reads what the general rule of the same
// name reads, and gives false for anything but a match.

// blanks, then an integer (blank_integer).
inline bool direct_integer(std::string_view w, std::size_t& p, std::int64_t& out) noexcept {
  if (p >= w.size() || !is_blank(w[p])) return false;
  ++p;
  while (p < w.size() && is_blank(w[p])) ++p;
  const Parsed<std::int64_t> v = parse_integer(w, p);
  if (!v.matched()) return false;
  out = v.value;
  p = v.pos;
  return true;
}

// blanks, then a number (blank_number).
inline bool direct_number(std::string_view w, std::size_t& p, double& out) noexcept {
  if (p >= w.size() || !is_blank(w[p])) return false;
  ++p;
  while (p < w.size() && is_blank(w[p])) ++p;
  const Parsed<double> v = parse_number(w, p);
  if (!v.matched()) return false;
  out = v.value;
  p = v.pos;
  return true;
}

// Optional blanks, the rest of the line and its ending; the rest of the line
// is `text` (element_tail and value_tail).
inline bool direct_rest_of_line(std::string_view w, std::size_t& p,
                                std::string_view& text) noexcept {
  if (p < w.size() && w[p] == '\n') {  // the common case: nothing more
    text = {};
    ++p;
    return true;
  }
  while (p < w.size() && is_blank(w[p])) ++p;
  if (p >= w.size()) return false;
  const Parsed<std::string_view> content = line_content(w, p);
  if (!content.matched()) return false;
  const Outcome end = line_ending(w, content.pos);
  if (!end.matched()) return false;
  text = content.value;
  p = end.pos;
  return true;
}

// The value list of a vertex or atom line (value_tail).
inline bool direct_values(std::string_view w, std::size_t& p, std::vector<LineValue>& values) {
  std::string_view text;
  if (!direct_rest_of_line(w, p, text)) return false;
  return text.empty() || parse_value_list(text, values).matched();
}

// Whether `word` stands whole at pos.
inline bool direct_keyword(std::string_view w, std::size_t pos, std::string_view word) noexcept {
  return w.size() - pos >= word.size() && std::memcmp(w.data() + pos, word.data(), word.size()) == 0;
}

}  // namespace

// Which keyword a line starts with picks its rule as parse_gocad_line does:
// the alternatives it would try before this one's keyword cannot match a line
// that starts with the whole keyword, so the rule's match is its answer.
Outcome parse_direct_line(std::string_view w, std::size_t pos, DirectLine& line,
                          std::vector<LineValue>& values) {
  values.clear();
  const Outcome declined = Outcome::fail(pos, FailureKind::Mismatch);
  if (pos >= w.size()) return declined;
  using Kind = DirectLine::Kind;
  std::size_t p = pos;
  std::size_t element_ids = 0;
  switch (w[pos]) {
    case 'V':
      if (!direct_keyword(w, pos, "VRTX")) return declined;
      p += 4;
      line.kind = Kind::Vertex;
      break;
    case 'P':
      if (direct_keyword(w, pos, "PVRTX")) {
        line.kind = Kind::Vertex;
      } else if (direct_keyword(w, pos, "PATOM")) {
        line.kind = Kind::Atom;
      } else {
        return declined;
      }
      p += 5;
      break;
    case 'A':
      if (!direct_keyword(w, pos, "ATOM")) return declined;
      p += 4;
      line.kind = Kind::Atom;
      break;
    case 'S':
      if (direct_keyword(w, pos, "SEG")) {
        p += 3;
        line.kind = Kind::Segment;
        element_ids = 2;
      } else if (direct_keyword(w, pos, "SHAREDVRTX")) {
        p += 10;
        line.kind = Kind::Atom;
      } else {
        return declined;
      }
      break;
    case 'T':
      if (direct_keyword(w, pos, "TRGL")) {
        p += 4;
        line.kind = Kind::Triangle;
        element_ids = 3;
      } else if (direct_keyword(w, pos, "TETRA")) {
        p += 5;
        line.kind = Kind::Tetrahedron;
        element_ids = 4;
      } else {
        return declined;
      }
      break;
    default:
      return declined;
  }
  switch (line.kind) {
    case Kind::Vertex:
      if (!direct_integer(w, p, line.ids[0]) || !direct_number(w, p, line.x) ||
          !direct_number(w, p, line.y) || !direct_number(w, p, line.z) ||
          !direct_values(w, p, values)) {
        return declined;
      }
      break;
    case Kind::Atom:
      if (!direct_integer(w, p, line.ids[0]) || !direct_integer(w, p, line.ids[1]) ||
          !direct_values(w, p, values)) {
        return declined;
      }
      break;
    default: {
      for (std::size_t k = 0; k < element_ids; ++k) {
        if (!direct_integer(w, p, line.ids[k])) return declined;
      }
      std::string_view ignored;
      if (!direct_rest_of_line(w, p, ignored)) return declined;
      break;
    }
  }
  return Outcome::match(p);
}

BodyBatch parse_gocad_body(std::string_view w, std::size_t pos, bool stop_before_elements,
                           std::vector<GocadLine>& items) {
  items.clear();
  std::size_t p = pos;
  for (;;) {
    if (p >= w.size()) return {Outcome::match(w.size()), BatchEnd::WindowEnd};
    if (w.size() - p > 3 && w.compare(p, 3, "END") == 0 && is_white_space(w[p + 3])) {
      p += 3;
      while (p < w.size() && is_white_space(w[p])) ++p;
      return {Outcome::match(p), BatchEnd::End};
    }
    Parsed<GocadLine> line = parse_gocad_line(w, p);
    if (line.status == Status::NeedMore) return {Outcome::match(p), BatchEnd::NeedMore};
    if (!line.matched()) {
      items.clear();
      return {Outcome(line), BatchEnd::WindowEnd};
    }
    GocadLine& item = line.value;
    item.offset = p;
    if (stop_before_elements) {
      if (item.is<L::Vertex>() || item.is<L::Tetrahedron>() || item.is<L::Triangle>() ||
          item.is<L::LineSegment>()) {
        return {Outcome::match(p), BatchEnd::Element};
      }
      if (item.is<L::END>()) return {Outcome::match(line.pos), BatchEnd::End};
    }
    if (item.is<L::GeometryPart>()) {
      items.push_back(std::move(item));
      return {Outcome::match(line.pos), BatchEnd::Part};
    }
    if (const auto* entry = item.get_if<L::PropertyEntry>();
        entry && entry->key.empty() && entry->values.empty()) {
      p = line.pos;
      continue;
    }
    items.push_back(std::move(item));
    p = line.pos;
  }
}

void push_gocad_line(std::vector<GocadLine>& items, GocadLine item) {
  items.push_back(std::move(item));
}

// ---------------------------------------------------------------------------

std::string_view debug_name(const GocadLine& line) noexcept {
  static constexpr std::string_view kNames[] = {
      "Vertex",        "Tetrahedron", "Triangle",       "LineSegment",
      "Atom",          "PropertyRecord", "PropertyEntry", "PropertyMap",
      "GeometryPart",  "Comment",     "Unknown",        "END",
      "Split Face",    "Split Face",  "Split Node Data", "Ignored Split Nodes",
      "Ignored Split Faces",
  };
  static_assert(std::size(kNames) == std::variant_size_v<GocadLine::Item>);
  static_assert(GocadLine::tag_of<L::Atom> == 4 && GocadLine::tag_of<L::IgnoredSplitFaces> == 16);
  return kNames[line.tag()];
}

namespace {

void put_number(std::string& out, double v) { platform::append_number(out, v); }
void put_int(std::string& out, std::int64_t v) { out += std::to_string(v); }
void put_text(std::string& out, std::string_view t) { out += platform::debug_quoted(t); }

void put_values(std::string& out, const std::vector<LineValue>& values) {
  out += "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    if (values[i].is_float()) {
      out += "Float(";
      put_number(out, values[i].as_float());
    } else {
      out += "Text(";
      put_text(out, values[i].as_text());
    }
    out += ")";
  }
  out += "]";
}

template <std::size_t N>
void put_ids(std::string& out, const std::array<std::int64_t, N>& ids) {
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += ", ";
    put_int(out, ids[i]);
  }
}

constexpr std::string_view kPartKindNames[] = {"SubVSet", "ILine", "TFace", "TVolume"};

}  // namespace

std::string debug_form(const GocadLine& line) {
  std::string out(debug_name(line));
  std::string f;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, L::Vertex>) {
          put_int(f, v.id);
          f += ", ";
          put_number(f, v.x);
          f += ", ";
          put_number(f, v.y);
          f += ", ";
          put_number(f, v.z);
          f += ", ";
          put_values(f, v.values);
        } else if constexpr (std::is_same_v<T, L::Tetrahedron> || std::is_same_v<T, L::Triangle> ||
                             std::is_same_v<T, L::LineSegment>) {
          put_ids(f, v.vertices);
        } else if constexpr (std::is_same_v<T, L::Atom>) {
          put_int(f, v.id);
          f += ", ";
          put_int(f, v.vertex);
          f += ", ";
          put_values(f, v.values);
        } else if constexpr (std::is_same_v<T, L::PropertyRecord>) {
          put_int(f, v.id);
          f += ", ";
          put_values(f, v.values);
        } else if constexpr (std::is_same_v<T, L::PropertyEntry>) {
          put_text(f, v.key);
          f += ", [";
          for (std::size_t i = 0; i < v.values.size(); ++i) {
            if (i) f += ", ";
            put_text(f, v.values[i]);
          }
          f += "]";
        } else if constexpr (std::is_same_v<T, L::PropertyMap>) {
          put_text(f, v.name);
          f += ", {";
          bool first = true;
          for (const auto& [k, val] : v.entries) {
            if (!first) f += ", ";
            first = false;
            put_text(f, k);
            f += ": ";
            put_text(f, val);
          }
          f += "}";
        } else if constexpr (std::is_same_v<T, L::GeometryPart>) {
          f += kPartKindNames[static_cast<std::size_t>(v.kind)];
        } else if constexpr (std::is_same_v<T, L::Comment>) {
          put_text(f, v.text);
        } else if constexpr (std::is_same_v<T, L::Unknown>) {
          put_text(f, v.content);
        } else if constexpr (std::is_same_v<T, L::SplitFace> ||
                             std::is_same_v<T, L::SidedSplitFace>) {
          put_int(f, v.count);
          f += ", ";
          put_text(f, v.name);
          f += ", ";
          put_text(f, v.pairs);
        } else if constexpr (std::is_same_v<T, L::SplitNodeData>) {
          f += "(";
          put_ids(f, std::array<std::int64_t, 3>{v.node.x, v.node.y, v.node.z});
          f += "), ";
          put_number(f, v.x);
          f += ", ";
          put_number(f, v.y);
          f += ", ";
          put_number(f, v.z);
          f += ", ";
          put_int(f, v.number);
          f += ", [";
          for (std::size_t i = 0; i < v.flags.size(); ++i) {
            if (i) f += ", ";
            f += v.flags[i] ? "true" : "false";
          }
          f += "]";
        }
      },
      line.item);
  if (!f.empty()) out += "(" + f + ")";
  return out;
}

}  // namespace orvex_parsers
