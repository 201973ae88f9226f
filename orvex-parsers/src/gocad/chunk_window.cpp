#include "gocad/chunk_window.hpp"

#include <algorithm>
#include <cstring>

#include "orvex_parsers/gocad/grammar.hpp"
#include "orvex_parsers/parser_error.hpp"

namespace orvex_parsers::detail {

ChunkWindow::ChunkWindow(ByteSource& source, std::size_t capacity_mib)
    : source_(source), capacity_(capacity_mib * kMiB) {}

void ChunkWindow::allocate(std::size_t size) {
  auto buffer = std::make_unique_for_overwrite<char[]>(size);
  const std::size_t unread = end_ - begin_;
  if (unread > 0) std::memcpy(buffer.get(), buffer_.get() + begin_, unread);
  buffer_ = std::move(buffer);
  allocated_ = size;
  begin_ = 0;
  end_ = unread;
}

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
  if (mib > kMaxWindowMiB) throw gocad_error("Ran out of memory");
  capacity_ = std::max(capacity_, mib * kMiB);
}

GocadObjectType read_type_line(ChunkWindow& window) {
  // The first read asks for up to 2 MiB, each further one for 1 MiB more.
  std::size_t mib = 1;
  for (;;) {
    const std::string_view view = window.view();
    const Parsed<GocadTypeLine> line = parse_gocad_type_line(view, 0);
    if (line.matched()) {
      window.consume(line.pos);
      return line.value.type;
    }
    if (line.status != Status::NeedMore && !view.empty()) {
      raise(parser_failed_error(view, line));
    }
    if (line.status == Status::NeedMore && view.size() == kMiB) {
      raise(parser_failed_error(view, line));
    }
    if (window.at_end()) raise(ParserError::IncompleteFile{});
    ++mib;
    window.grow_to_mib(mib);
    window.fill();
  }
}

bool only_end_remains(std::string_view rest) noexcept {
  if (rest == "END") return true;
  return std::all_of(rest.begin(), rest.end(), [](char c) { return is_white_space(c); });
}

HeaderLines gather_header(ChunkWindow& window, std::vector<GocadLine>& items) {
  window.fill();
  for (;;) {
    const std::string_view view = window.view();
    const BodyBatch batch = parse_gocad_body(view, 0, true, items);
    if (!batch.outcome.matched()) raise(parser_failed_error(view, batch.outcome));
    if (batch.end == BatchEnd::Element || batch.end == BatchEnd::End ||
        batch.end == BatchEnd::Part) {
      return {batch.end, batch.outcome.pos};
    }
    if (window.at_end()) {
      if (batch.end == BatchEnd::WindowEnd) return {BatchEnd::WindowEnd, batch.outcome.pos};
      if (view.substr(batch.outcome.pos) == "END") return {BatchEnd::End, view.size()};
      raise(ParserError::IncompleteFile{});
    }
    // The header goes on past the window: double it and parse again.
    window.grow();
    window.fill();
  }
}

}  // namespace orvex_parsers::detail
