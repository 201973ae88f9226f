#pragma once
// The byte window the GOCAD readers parse from, and the two steps that the
// object reader and the pre-scan share: the object type line and the header
// lines.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string_view>
#include <vector>

#include "orvex_parsers/byte_source.hpp"
#include "orvex_parsers/gocad/body_lines.hpp"
#include "orvex_parsers/parser_error.hpp"
#include "platform/error_report.hpp"

namespace orvex_parsers::detail {

inline constexpr std::size_t kMiB = 1048576;
// The window never grows beyond this many MiB ("Ran out of memory").
inline constexpr std::size_t kMaxWindowMiB = 100;

// The number of line feeds in `bytes`.
std::uint64_t count_line_feeds(std::string_view bytes) noexcept;

// A buffer over a byte source: the unread bytes sit at the front after each
// fill, and parsing works on views of them. The buffer holds up to its
// capacity; memory is taken as the bytes come, so a small input keeps a
// small buffer.
class ChunkWindow {
 public:
  explicit ChunkWindow(ByteSource& source, std::size_t capacity_mib = 1);

  // The unread bytes.
  std::string_view view() const noexcept { return {buffer_.get() + begin_, end_ - begin_}; }
  // Drops the first `n` unread bytes, counting the line feeds among them.
  void consume(std::size_t n) noexcept {
    line_feeds_ += count_line_feeds({buffer_.get() + begin_, n});
    begin_ += n;
    position_ += n;
  }
  // Bytes of the source consumed so far.
  std::uint64_t position() const noexcept { return position_; }

  // The number (from 1) of the line that holds the unread byte at `offset`
  // of the view, or that begins there. Lines count from the source's start
  // unless set_first_line said otherwise.
  std::uint64_t line_at(std::size_t offset) const;
  // The source begins inside a larger input: `first_line` gives, when a
  // line number is asked for, the number of the source's first line there.
  void set_first_line(std::function<std::uint64_t()> first_line) {
    first_line_ = std::move(first_line);
  }

  // Moves the unread bytes to the front and reads until the buffer is full
  // or the source ends. Returns the number of bytes read.
  std::size_t fill();
  // True once the source has reported its end.
  bool at_end() const noexcept { return at_end_; }

  std::size_t capacity() const noexcept { return capacity_; }
  std::size_t capacity_mib() const noexcept { return capacity_ / kMiB; }
  bool full() const noexcept { return end_ - begin_ >= capacity_; }
  // Grows the buffer to `mib` MiB (never shrinks it); more than 100 MiB
  // fails with "Ran out of memory".
  void grow_to_mib(std::size_t mib);
  // Doubles the capacity for a line that does not fit, up to 100 MiB;
  // past that fails with "Ran out of memory".
  void grow() {
    const std::size_t mib = std::max<std::size_t>(capacity_mib(), 1);
    grow_to_mib(mib >= kMaxWindowMiB ? mib + 1 : std::min(2 * mib, kMaxWindowMiB));
  }
  // Gives back the buffer, unread bytes and all: for a window that is read
  // no more.
  void release() noexcept {
    buffer_.reset();
    allocated_ = 0;
    begin_ = 0;
    end_ = 0;
  }
  // Later fills read only while fewer than `mib` MiB are unread.
  void limit_to_mib(std::size_t mib) noexcept { capacity_ = mib * kMiB; }
  // The same in bytes.
  void limit_to_bytes(std::size_t bytes) noexcept { capacity_ = bytes; }

 private:
  ByteSource& source_;
  void allocate(std::size_t size);

  // From malloc, so that a growth can be a realloc: where the system can
  // move a large block's pages (mremap), the buffer grows without a copy
  // beside it; elsewhere realloc copies, as a new buffer would.
  struct FreeBytes {
    void operator()(char* bytes) const noexcept { std::free(bytes); }
  };
  std::unique_ptr<char, FreeBytes> buffer_;
  std::size_t allocated_ = 0;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t line_feeds_ = 0;  // in the consumed bytes
  std::function<std::uint64_t()> first_line_;
  bool at_end_ = false;
};

// Throws the report of `error` with the line of `offset` in the window's
// view as its cause; the report's location is the caller's.
[[noreturn]] void raise_at(const ChunkWindow& window, std::size_t offset, const ParserError& error,
                           std::source_location loc = std::source_location::current());
// Adds the line of `offset` in the window's view to `report` as a cause.
void add_line_cause(platform::ErrorReport& report, const ChunkWindow& window, std::size_t offset);

// Reads the object type line at the front of the window (reading more as
// needed) and consumes it. Fails with the grammar's report for a line that
// is not a type line, with IncompleteFile when the input ends first.
GocadObjectType read_type_line(ChunkWindow& window);

// Like read_type_line, but a well-formed type line whose word names none of
// the object types (Model3d, a group, ...) gives no type instead of failing;
// the line is consumed either way.
std::optional<GocadObjectType> read_object_type(ChunkWindow& window);

// Passes over the objects at the front of the window that the readers do
// not read: an object whose type line names another kind (Model3d, ...) is
// skipped through its END line; of a group (HomogeneousGroup,
// HeterogeneousGroup) only its own lines up to "BEGIN_MEMBERS" are skipped,
// so that its members are read as ordinary objects. Once something was
// passed over, blank lines and the "END_MEMBERS" and "END" lines that close
// a group are passed over too. Stops at anything else (a type line of a
// known kind included), which stays unread, or at the end of the input.
// Returns the number of objects passed over. The input ending inside a
// skipped object fails with IncompleteFile.
std::uint64_t pass_over_other_objects(ChunkWindow& window);

// When the first line of the window is the type line of a mesh object
// (TSurf, PLine, VSet, TSolid, LightTSolid), consumes it and returns the
// type; otherwise consumes nothing and returns no type.
std::optional<GocadObjectType> read_mesh_type_line(ChunkWindow& window);

// How an object's header lines ended.
struct HeaderLines {
  BatchEnd end = BatchEnd::WindowEnd;  // Element, End, Part, or WindowEnd at the input's end
  std::size_t length = 0;              // bytes of the window the header took
};

// Parses the header lines at the front of the window (up to the first
// element line, an END line, or a part opener included) into `items`, whose
// texts are views into the window: use them before the window changes. The
// window grows while the header goes on past it. Consumes nothing. An
// incomplete line at the end of the input fails with IncompleteFile; a
// header that does not fit into 100 MiB with "Ran out of memory".
HeaderLines gather_header(ChunkWindow& window, std::vector<GocadLine>& items);

// Reads the header lines at the front of the window as gather_header does,
// but hands each item to `take` as soon as it is parsed (blank lines are
// dropped) and consumes the lines as it goes: however long the header, the
// window holds its longest line, and no list of its items is kept. An
// item's texts are views into the window and its offset is into the view,
// both valid during the call only. Returns how the header ended: Element
// (the element line stays unread), End or Part (consumed), or WindowEnd at
// the end of the input. The failures are those of gather_header: the
// grammar's report for a line that no rule takes, IncompleteFile for an
// incomplete line at the end of the input, "Ran out of memory" for a header
// of more than 100 MiB.
BatchEnd stream_header(ChunkWindow& window, const std::function<void(const GocadLine&)>& take);

// The rest of an input that ended: nothing but white space, or "END".
bool only_end_remains(std::string_view rest) noexcept;

}  // namespace orvex_parsers::detail
