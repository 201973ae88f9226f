#pragma once
// Which bytes of a file a Range request header asks for, with the limits that
// keep one small header from asking for many times the file.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace model_beacon {

// At most this many ranges are served in one response; more get the whole file.
inline constexpr std::size_t max_byte_ranges = 4;

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;  // at least 1

  bool operator==(const ByteRange&) const = default;
};

struct RangePlan {
  enum class Kind {
    WholeFile,      // 200 with the whole file
    Partial,        // 206 with `ranges`
    Unsatisfiable,  // 416: no range starts inside the file
  };
  Kind kind = Kind::WholeFile;
  std::vector<ByteRange> ranges;  // Partial only, in the order asked
};

// The plan for the value of a Range header on a file of `file_size` bytes.
// A header that is not a well-formed "bytes=" list is ignored (whole file).
// Ranges that start beyond the file are dropped; suffix ranges longer than
// the file cover the file. More than max_byte_ranges ranges, ranges that
// overlap, or ranges adding up to more than the file give the whole file.
RangePlan plan_byte_ranges(std::string_view range_header, std::uint64_t file_size);

}  // namespace model_beacon
