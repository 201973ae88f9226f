#pragma once
// ReadBudget: what the records a reader makes of one file may cost beyond
// the values the file spells out.

#include <algorithm>
#include <cstdint>
#include <source_location>

namespace orvex_parsers {

// What the records of one read may cost beyond the values the file spells
// out: for GOCAD, the members' headers, their property columns and the
// values of vertices copied from one part into another. The limit is a
// multiple of the input's size (the size given by the caller, or the bytes
// read so far when that is larger) plus a constant, so the memory of a read
// stays in proportion to the file whatever it holds. A charge past the limit
// fails, before the memory is taken, with "<subject> would take far more
// memory than the file holds: <reason>"; the subject is "The parts of this
// GOCAD file" unless the reader names another.
class ReadBudget {
 public:
  static constexpr std::uint64_t kPerInputByte = 40;
  static constexpr std::uint64_t kAlways = std::uint64_t{40} << 20;

  ReadBudget() noexcept = default;
  // `subject` (a text that lives as long as the program) begins the
  // message of a charge past the limit.
  explicit ReadBudget(const char* subject) noexcept : subject_(subject) {}

  void note_input(std::uint64_t bytes) noexcept { input_ = std::max(input_, bytes); }
  void charge(std::uint64_t bytes, const char* reason,
              std::source_location loc = std::source_location::current());
  std::uint64_t used() const noexcept { return used_; }

 private:
  const char* subject_ = "The parts of this GOCAD file";
  std::uint64_t input_ = 0;
  std::uint64_t used_ = 0;
};

}  // namespace orvex_parsers
