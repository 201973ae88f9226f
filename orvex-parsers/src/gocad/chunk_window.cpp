/*
 * Keeps a sliding window over bytes read from a ByteSource and reads GOCAD type lines, skipped
 * objects and object headers from its front. fill moves the unread bytes to the buffer's front and
 * reads until the capacity or the end of input is reached, and grow_to_mib raises that capacity up
 * to kMaxWindowMiB. Each reader parses view() from offset 0 and passes what it matched to consume.
 * When a line runs past the window, the reader grows the window, fills it and parses again. Errors
 * thrown through raise_at carry the line number that line_at works out.
 */
#include "gocad/chunk_window.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "orvex_parsers/gocad/grammar.hpp"
#include "orvex_parsers/parser_error.hpp"

namespace orvex_parsers::detail {

std::uint64_t count_line_feeds(std::string_view bytes) noexcept {
  // Blocks of a fixed size with a narrow counter, a loop that compilers
  // turn into vector compares; the rest byte by byte.
  constexpr std::size_t kBlock = 240;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t total = 0;
  // With 240-byte blocks the 8-bit counter reaches at most 240 and cannot wrap. For 500 bytes, two
  // blocks are counted this way and the last 20 bytes by the loop below.
  for (; n >= kBlock; p += kBlock, n -= kBlock) {
    std::uint8_t in_block = 0;
    for (std::size_t i = 0; i < kBlock; ++i) in_block += p[i] == '\n';
    total += in_block;
  }
  for (std::size_t i = 0; i < n; ++i) total += p[i] == '\n';
  return total;
}

ChunkWindow::ChunkWindow(ByteSource& source, std::size_t capacity_mib)
    : source_(source), capacity_(capacity_mib * kMiB) {}

std::uint64_t ChunkWindow::line_at(std::size_t offset) const {
  const std::uint64_t first = first_line_ ? first_line_() : 1;
  return first + line_feeds_ + count_line_feeds(view().substr(0, offset));
}

void add_line_cause(platform::ErrorReport& report, const ChunkWindow& window,
                    std::size_t offset) {
  report.caused_by(line_cause(window.line_at(offset)));
}

// Never returns: it always throws the report, with the line of offset added as its cause.
void raise_at(const ChunkWindow& window, std::size_t offset, const ParserError& error,
              std::source_location loc) {
  platform::ErrorReport report = to_report(error, loc);
  add_line_cause(report, window, offset);
  throw report;
}

void ChunkWindow::allocate(std::size_t size) {
  // The unread bytes go to the front, where the grown buffer keeps them.
  const std::size_t unread = end_ - begin_;
  if (begin_ > 0 && unread > 0) std::memmove(buffer_.get(), buffer_.get() + begin_, unread);
  begin_ = 0;
  end_ = unread;
  // If realloc fails, the old block is untouched and buffer_ still owns it when bad_alloc is
  // thrown.
  char* grown = static_cast<char*>(std::realloc(buffer_.get(), size));
  if (!grown) throw std::bad_alloc();
  (void)buffer_.release();
  buffer_.reset(grown);
  allocated_ = size;
}

// Returns only the bytes read by this call. A read of 0 bytes marks the end of input, and later
// calls read nothing more.
std::size_t ChunkWindow::fill() {
  if (begin_ > 0) {
    const std::size_t unread = end_ - begin_;
    if (unread > 0) std::memmove(buffer_.get(), buffer_.get() + begin_, unread);
    begin_ = 0;
    end_ = unread;
  }
  constexpr std::size_t kFirstAllocation = 65536;
  std::size_t total = 0;
  while (!at_end_ && end_ < capacity_) {
    if (end_ == allocated_) {
      // The buffer doubles from a first 64 KiB and never passes capacity_. With a 1 MiB capacity
      // it goes 65536, 131072 and so on up to 1048576.
      allocate(std::min(capacity_, std::max(2 * allocated_, kFirstAllocation)));
    }
    const std::size_t got =
        source_.read(std::span<char>(buffer_.get() + end_, allocated_ - end_));
    if (got == 0) {
      at_end_ = true;
      break;
    }
    end_ += got;
    total += got;
  }
  return total;
}

void ChunkWindow::grow_to_mib(std::size_t mib) {
  // Capacity only grows; asking for fewer MiB than the current capacity leaves it as it is.
  if (mib > kMaxWindowMiB) throw gocad_error("Ran out of memory");
  capacity_ = std::max(capacity_, mib * kMiB);
}

namespace {

std::optional<GocadObjectType> read_type(ChunkWindow& window, bool other_kinds) {
  // The first read asks for up to 2 MiB, each further one for 1 MiB more.
  std::size_t mib = 1;
  for (;;) {
    const std::string_view view = window.view();
    const Parsed<GocadTypeLine> line = parse_gocad_type_line(view, 0);
    if (line.matched()) {
      window.consume(line.pos);
      return line.value.type;
    }
    // A type line that fails for good may still be a type of another kind, which is accepted only
    // when other_kinds is set.
    if (line.status != Status::NeedMore && !view.empty()) {
      if (other_kinds) {
        const Parsed<std::string_view> other = parse_other_type_line(view, 0);
        if (other.matched()) {
          window.consume(other.pos);
          return std::nullopt;
        }
      }
      raise_at(window, line.pos, parser_failed_error(view, line));
    }
    // A type line that still needs more input while the view holds exactly 1 MiB is reported as a
    // parse failure at the front.
    if (line.status == Status::NeedMore && view.size() == kMiB) {
      raise_at(window, 0, parser_failed_error(view, line));
    }
    // Reached with an empty view, or with a type line cut off by the end of input.
    if (window.at_end()) raise_at(window, 0, ParserError::IncompleteFile{});
    ++mib;
    window.grow_to_mib(mib);
    window.fill();
  }
}

// The first line at the front of the window with its line feed (without
// one at the end of the input); empty at the end of the input. Reads more,
// and grows the window, while the line goes on past it.
std::string_view front_line(ChunkWindow& window) {
  for (;;) {
    const std::string_view view = window.view();
    const std::size_t feed = view.find('\n');
    if (feed != std::string_view::npos) return view.substr(0, feed + 1);
    if (window.at_end()) return view;
    if (window.full()) window.grow();
    window.fill();
  }
}

// A line (its line feed removed) that is `word` alone or followed by white
// space.
bool is_word_line(std::string_view content, std::string_view word) noexcept {
  if (content.substr(0, word.size()) != word) return false;
  return content.size() == word.size() || is_white_space(content[word.size()]);
}

std::string_view without_feed(std::string_view line) noexcept {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

}  // namespace

GocadObjectType read_type_line(ChunkWindow& window) {
  // With other_kinds false, read_type only returns a type or throws, so the dereference always has
  // a value.
  return *read_type(window, false);
}

std::optional<GocadObjectType> read_object_type(ChunkWindow& window) {
  return read_type(window, true);
}

std::optional<GocadObjectType> read_mesh_type_line(ChunkWindow& window) {
  const std::string_view line = front_line(window);
  const Parsed<GocadTypeLine> type = parse_gocad_type_line(line, 0);
  // Nothing is consumed when the line is not a type line or is one of the three grid types, so the
  // caller can still read it.
  if (!type.matched()) return std::nullopt;
  switch (type.value.type) {
    case GocadObjectType::Voxet:
    case GocadObjectType::SGrid:
    case GocadObjectType::GSurf:
      return std::nullopt;
    default:
      window.consume(type.pos);
      return type.value.type;
  }
}

std::uint64_t pass_over_other_objects(ChunkWindow& window) {
  std::uint64_t passed = 0;
  for (;;) {
    const std::string_view line = front_line(window);
    // The count of objects passed so far is returned at the end of input, and also below at the
    // first line that is not another kind of type line. That line is left in the window.
    if (line.empty()) return passed;
    const std::string_view content = without_feed(line);
    // Blank lines and END or END_MEMBERS lines between skipped objects are dropped, but only after
    // the first object.
    if (passed > 0 && (only_end_remains(content) || is_word_line(content, "END") ||
                       is_word_line(content, "END_MEMBERS"))) {
      window.consume(line.size());
      continue;
    }
    const Parsed<std::string_view> other = parse_other_type_line(line, 0);
    if (!other.matched()) return passed;
    // A group's skipping stops at BEGIN_MEMBERS, so its members are met by the outer loop as
    // objects of their own.
    const bool group = is_group_type_word(other.value);
    window.consume(line.size());
    ++passed;
    for (;;) {
      const std::string_view skipped = front_line(window);
      // Input that ends inside a skipped object is an incomplete file.
      if (skipped.empty()) raise(ParserError::IncompleteFile{});
      const std::string_view text = without_feed(skipped);
      window.consume(skipped.size());
      if (group && is_word_line(text, "BEGIN_MEMBERS")) break;
      if (is_word_line(text, "END")) break;
    }
  }
}

bool only_end_remains(std::string_view rest) noexcept {
  if (rest == "END") return true;
  // An empty or all-white-space rest also counts as true, since all_of holds on an empty range.
  return std::all_of(rest.begin(), rest.end(), [](char c) { return is_white_space(c); });
}

HeaderLines gather_header(ChunkWindow& window, std::vector<GocadLine>& items) {
  window.fill();
  for (;;) {
    const std::string_view view = window.view();
    const BodyBatch batch = parse_gocad_body(view, 0, true, items);
    if (!batch.outcome.matched()) {
      raise_at(window, batch.outcome.pos, parser_failed_error(view, batch.outcome));
    }
    if (batch.end == BatchEnd::Element || batch.end == BatchEnd::End ||
        batch.end == BatchEnd::Part) {
      // The header ends here, and the returned position is where the body reader carries on in the
      // view.
      return {batch.end, batch.outcome.pos};
    }
    if (window.at_end()) {
      if (batch.end == BatchEnd::WindowEnd) return {BatchEnd::WindowEnd, batch.outcome.pos};
      // A final bare "END" with no line feed after it closes the object at the very end of input.
      if (view.substr(batch.outcome.pos) == "END") return {BatchEnd::End, view.size()};
      raise_at(window, batch.outcome.pos, ParserError::IncompleteFile{});
    }
    // The header goes on past the window: double it and parse again.
    window.grow();
    window.fill();
  }
}

}  // namespace orvex_parsers::detail

namespace orvex_parsers::detail {

BatchEnd stream_header(ChunkWindow& window, const std::function<void(const GocadLine&)>& take) {
  const std::uint64_t start = window.position();
  window.fill();
  for (;;) {
    const std::string_view view = window.view();
    std::size_t p = 0;
    // The lines of the view, as parse_gocad_body reads them with
    // stop-before-elements, until one needs more input.
    for (;;) {
      if (p >= view.size()) break;
      // The length check keeps view[p + 3] in range. An END word closes the header, and the white
      // space after it is consumed with it.
      if (view.size() - p > 3 && view.compare(p, 3, "END") == 0 && is_white_space(view[p + 3])) {
        p += 3;
        while (p < view.size() && is_white_space(view[p])) ++p;
        window.consume(p);
        return BatchEnd::End;
      }
      Parsed<GocadLine> line = parse_gocad_line(view, p);
      if (line.status == Status::NeedMore) break;
      if (!line.matched()) {
        // Reported with the lines after it that a full window holds.
        window.consume(p);
        // The window is made at least 1 MiB before the line is parsed again from the front. The
        // error then reports against the failing line and the lines after it.
        window.grow_to_mib(1);
        window.fill();
        const std::string_view rest = window.view();
        const Parsed<GocadLine> again = parse_gocad_line(rest, 0);
        raise_at(window, again.pos, parser_failed_error(rest, again));
      }
      GocadLine& item = line.value;
      // The offset is set relative to the current view before the line is handed to take.
      item.offset = p;
      if (item.is<GocadLine::Vertex>() || item.is<GocadLine::Tetrahedron>() ||
          item.is<GocadLine::Triangle>() || item.is<GocadLine::LineSegment>()) {
        // Element lines are left unconsumed so the body reader starts at them.
        window.consume(p);
        return BatchEnd::Element;
      }
      if (item.is<GocadLine::END>()) {
        window.consume(line.pos);
        return BatchEnd::End;
      }
      p = line.pos;
      if (const auto* entry = item.get_if<GocadLine::PropertyEntry>();
          entry && entry->key.empty() && entry->values.empty()) {
        continue;
      }
      take(item);
      if (item.is<GocadLine::GeometryPart>()) {
        window.consume(p);
        return BatchEnd::Part;
      }
    }
    // Only whole parsed lines are dropped. A line cut off by the window's edge stays at the front
    // for the next fill.
    window.consume(p);
    const std::string_view rest = window.view();
    if (window.at_end()) {
      if (rest.empty()) return BatchEnd::WindowEnd;
      if (rest == "END") {
        window.consume(rest.size());
        return BatchEnd::End;
      }
      raise_at(window, 0, ParserError::IncompleteFile{});
    }
    // The header would not have fitted into the largest window.
    if (window.position() - start + rest.size() >= kMaxWindowMiB * kMiB) {
      throw gocad_error("Ran out of memory");
    }
    // If nothing could be consumed while the window is full, a single line fills it, and only
    // growing the window makes room.
    if (p == 0 && window.full()) window.grow();
    window.fill();
  }
}

}  // namespace orvex_parsers::detail
