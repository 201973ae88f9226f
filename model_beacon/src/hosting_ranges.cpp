/*
 * Turns the value of a Range header into a RangePlan for a file of known size. plan_byte_ranges
 * trims the header, requires a case-insensitive "bytes=" unit, then splits the rest at commas and
 * parses each non-empty spec with digits, clamping it to the file. A malformed spec, too many
 * specs, or ranges that overlap or add up to more than the file all fall back to the whole file.
 * Specs that all miss the file give Unsatisfiable.
 */
#include "hosting_ranges.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace model_beacon {

namespace {

// Returned by digits on overflow and used as the open end of a "first-" spec; both are later
// clamped by the file size.
constexpr std::uint64_t no_number = std::numeric_limits<std::uint64_t>::max();

// Strips only spaces and tabs, so "  0-9 " becomes "0-9"; any other whitespace stays and later
// fails digits.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A run of decimal digits; a value too large to hold saturates. Nothing for
// an empty text or any other character.
std::optional<std::uint64_t> digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    // Checking every character first means from_chars only ever sees digits, so its one possible
    // failure is overflow.
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value such as "99999999999999999999" overflows 64 bits and saturates here instead of
  // discarding the whole header.
  if (error == std::errc::result_out_of_range) return no_number;
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool starts_with_bytes_unit(std::string_view header) {
  constexpr std::string_view unit = "bytes=";
  if (header.size() < unit.size()) return false;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    const char c = header[i];
    // ASCII-only lowering, so "Bytes=" and "BYTES=" match as well.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != unit[i]) return false;
  }
  return true;
}

}  // namespace

RangePlan plan_byte_ranges(std::string_view range_header, std::uint64_t file_size) {
  const RangePlan whole_file;
  range_header = trim(range_header);
  if (!starts_with_bytes_unit(range_header)) return whole_file;
  // 6 is the length of "bytes=", which starts_with_bytes_unit has already checked.
  std::string_view rest = range_header.substr(6);

  std::vector<ByteRange> ranges;
  std::size_t specs = 0;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view spec = trim(rest.substr(0, comma));
    // Empty items, as in "bytes=0-1,,5-6", are skipped and not counted.
    if (!spec.empty()) {
      // Counts specs, not kept ranges, so a fifth spec gives the whole file even when earlier ones
      // start past the end.
      if (++specs > max_byte_ranges) return whole_file;
      const std::size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return whole_file;
      const std::string_view first_text = spec.substr(0, dash);
      const std::string_view last_text = spec.substr(dash + 1);
      if (first_text.empty()) {
        // The last N bytes.
        const std::optional<std::uint64_t> suffix = digits(last_text);
        if (!suffix) return whole_file;
        // A suffix of 0, or any suffix on an empty file, adds no range; "-500" on a 300-byte file
        // clamps the length to 300 and gives {0, 300}.
        if (*suffix != 0 && file_size != 0) {
          const std::uint64_t length = std::min(*suffix, file_size);
          ranges.push_back({file_size - length, length});
        }
      } else {
        const std::optional<std::uint64_t> first = digits(first_text);
        if (!first) return whole_file;
        std::uint64_t last = no_number;
        if (!last_text.empty()) {
          const std::optional<std::uint64_t> parsed = digits(last_text);
          // A last below first, as in "9-5", makes the whole header ignored.
          if (!parsed || *parsed < *first) return whole_file;
          last = *parsed;
        }
        // Ranges starting at or past the end are dropped; "100-" on a 150-byte file gives last =
        // min(no_number, 149), so {100, 50}.
        if (*first < file_size) {
          last = std::min(last, file_size - 1);
          ranges.push_back({*first, last - *first + 1});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // A header of only empty items, such as "bytes=,", is treated as no range request.
  if (specs == 0) return whole_file;
  // Specs were given, but none of them reaches into the file.
  if (ranges.empty()) return RangePlan{RangePlan::Kind::Unsatisfiable, {}};

  std::uint64_t total = 0;
  for (const ByteRange& range : ranges) {
    total += range.length;  // each length is at most the file size, and there are few
    if (total > file_size) return whole_file;
  }
  // The overlap check works on a sorted copy, so the plan keeps the order the client asked for.
  std::vector<ByteRange> sorted = ranges;
  std::sort(sorted.begin(), sorted.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    // Touching ranges such as 0-4 and 5-9 pass; 0-4 and 4-9 overlap and give the whole file.
    if (sorted[i].first < sorted[i - 1].first + sorted[i - 1].length) return whole_file;
  }
  return RangePlan{RangePlan::Kind::Partial, std::move(ranges)};
}

}  // namespace model_beacon
