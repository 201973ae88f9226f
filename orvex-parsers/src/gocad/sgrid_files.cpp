#include "orvex_parsers/gocad/sgrid_files.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <tbb/task_group.h>

#include "orvex_parsers/binary_blocks.hpp"
#include "orvex_parsers/gocad/grammar.hpp"
#include "platform/fatal.hpp"
#include "platform/large_pages.hpp"

namespace orvex_parsers {

namespace og = orvex_geometry;

namespace {

// Blocks small enough to stay in the processor's cache between the read
// and the decoding.
constexpr std::size_t kFlagsBlock = 262144;
// A whole number of single- (12 bytes) and double-precision (24 bytes)
// records, so that only the file's last block can hold a partial one.
constexpr std::size_t kPointsBlock = 12288 * 8;

// What reading one range of a file found.
struct RangeRead {
  std::uint64_t units = 0;     // whole units read
  bool ended = false;          // a read found the end of the file
  bool partial = false;        // ... after part of a unit
  std::exception_ptr failure;  // the read that failed
};

// What the ranges of a file found, taken in file order as one read from the
// start would meet them: the first failure is raised; the first range that
// found the end of the file ends it (what the ranges after it found is not
// looked at). Gives the whole units before the end, the end found or not,
// and whether a partial unit ended it.
RangeRead ranges_in_file_order(const std::vector<RangeRead>& ranges) {
  RangeRead whole;
  for (const RangeRead& range : ranges) {
    if (range.failure) std::rethrow_exception(range.failure);
    whole.units += range.units;
    if (range.ended) {
      whole.ended = true;
      whole.partial = range.partial;
      break;
    }
  }
  return whole;
}

// Grows `list` by `planned` value-initialised elements and reads a file into
// them in ranges of `per_range` elements on the thread pool:
// read_range(at, begin, end, found) reads the range [begin, end) of the
// elements from the file, until the range or the file ends, into the
// elements from `at` on, and counts the whole units it read in `found`.
// This thread makes the elements (platform::grow_in_large_pages) and hands
// each range to the pool as soon as its elements exist, so that reading the
// file overlaps making the list. Gives what the ranges found, in file order
// (ranges_in_file_order).
template <class T, class ReadRange>
RangeRead grow_and_read_in_ranges(std::vector<T>& list, std::uint64_t planned,
                                  std::uint64_t per_range, ReadRange&& read_range) {
  per_range = std::max<std::uint64_t>(per_range, 1);
  platform::reserve_in_large_pages(list, planned);
  const std::size_t first = list.size();
  // The list has its room: growing it moves no element.
  T* const elements = list.data() + first;
  std::vector<RangeRead> ranges(static_cast<std::size_t>((planned + per_range - 1) / per_range));
  std::size_t next = 0;
  tbb::task_group reading;
  // Hands the ranges whose elements are among the first `made` to the pool.
  const auto start_ranges = [&](std::uint64_t made) {
    for (; next < ranges.size() && std::min(planned, (next + 1) * per_range) <= made; ++next) {
      reading.run([&read_range, &ranges, elements, planned, per_range, r = next] {
        const std::uint64_t begin = r * per_range;
        try {
          read_range(elements + begin, begin, std::min(planned, begin + per_range), ranges[r]);
        } catch (...) {
          ranges[r].failure = std::current_exception();
        }
      });
    }
  };
  try {
    platform::grow_in_large_pages(list, planned, start_ranges);
  } catch (...) {
    reading.wait();
    throw;
  }
  reading.wait();
  return ranges_in_file_order(ranges);
}

// Reads `block` from `offset` on, then moves `offset` past what was read.
std::size_t read_block_from(PositionalSource& file, std::uint64_t& offset, std::span<char> block) {
  const std::size_t got = read_block_at(file, offset, block);
  offset += got;
  return got;
}

// Reads node flags block by block through `read` (which fills a block until
// it is full or the file ends), appending every word; counts the words.
template <class Read>
void append_flag_blocks(std::vector<std::uint8_t>& bytes, Read&& read, std::uint64_t& words) {
  auto block = std::make_unique_for_overwrite<char[]>(kFlagsBlock);
  for (;;) {
    const std::size_t got = read(std::span<char>(block.get(), kFlagsBlock));
    if (got % 4 != 0) throw gocad_error("Corrupt node flags file.");
    append_bytes(bytes, block.get(), got);
    words += got / 4;
    if (got < kFlagsBlock) break;
  }
}

std::vector<std::uint8_t>& node_flag_bytes(og::SGridGeometry& grid) {
  if (!grid.node_flags) platform::unreachable("node flags are read into a grid that keeps them");
  return grid.node_flags->mutable_data();
}

// Reads the first `planned` words of a node-flags file in ranges of
// `range_words` words at the same time, straight into `bytes` (grown for
// them), and counts them in `words`. True when the file ended within them
// (`bytes` then to be cut to `words`); a partial word there fails.
bool read_flag_ranges(std::vector<std::uint8_t>& bytes, PositionalSource& file,
                      std::uint64_t planned, std::uint64_t range_words, std::uint64_t& words) {
  const RangeRead whole = grow_and_read_in_ranges(
      bytes, planned * 4, std::min<std::uint64_t>(range_words, UINT64_MAX / 4) * 4,
      [&file](std::uint8_t* at, std::uint64_t begin, std::uint64_t end, RangeRead& found) {
        const std::size_t want = static_cast<std::size_t>(end - begin);
        const std::size_t got =
            read_block_at(file, begin, std::span<char>(reinterpret_cast<char*>(at), want));
        found.units = got / 4;
        found.ended = got < want;
        found.partial = got % 4 != 0;
      });
  if (whole.partial) throw gocad_error("Corrupt node flags file.");
  words = whole.units;
  return whole.ended;
}

// The conversion to a mesh reads one word per node.
void check_flag_words(std::uint64_t words, std::uint64_t node_count) {
  if (words < node_count) throw gocad_error("Corrupt node flags file.");
}

// One record of the points file: three big-endian floats, z times `z_factor`.
template <bool kDouble>
og::Point decode_point(const char* p, double z_factor) noexcept {
  if constexpr (kDouble) {
    return og::Point{load_be_f64(p), load_be_f64(p + 8), load_be_f64(p + 16) * z_factor};
  } else {
    return og::Point{static_cast<double>(load_be_f32(p)), static_cast<double>(load_be_f32(p + 4)),
                     static_cast<double>(load_be_f32(p + 8)) * z_factor};
  }
}

// Hands the `count` records at `bytes` to `out`, decoded, one by one.
template <class Out>
void decode_points(const char* bytes, std::uint64_t count, bool double_precision, double z_factor,
                   Out&& out) {
  if (double_precision) {
    for (std::uint64_t i = 0; i < count; ++i, bytes += 24) out(decode_point<true>(bytes, z_factor));
  } else {
    for (std::uint64_t i = 0; i < count; ++i, bytes += 12) out(decode_point<false>(bytes, z_factor));
  }
}

// Reads the points file block by block through `read` (which fills a block
// until it is full or the file ends), appending the records up to the node
// count to `points`; the records past it are counted, not kept. `count`
// holds the records read before. Fails on a partial record.
template <class Read>
void append_point_blocks(std::vector<og::Point>& points, Read&& read, bool double_precision,
                         double z_factor, std::uint64_t node_count, std::uint64_t& count) {
  const std::size_t record = double_precision ? 24 : 12;
  auto block = std::make_unique_for_overwrite<char[]>(kPointsBlock);
  for (;;) {
    const std::size_t got = read(std::span<char>(block.get(), kPointsBlock));
    if (got % record != 0) throw gocad_error("Corrupt point file.");
    const std::uint64_t records = got / record;
    const std::uint64_t kept =
        count >= node_count ? 0 : std::min<std::uint64_t>(records, node_count - count);
    const std::size_t at = points.size();
    points.resize(at + kept);
    og::Point* out = points.data() + at;
    decode_points(block.get(), kept, double_precision, z_factor,
                  [&out](const og::Point& p) { *out++ = p; });
    count += records;
    if (got < kPointsBlock) break;
  }
}

void check_point_count(std::uint64_t count, std::uint64_t node_count) {
  if (count != node_count) {
    throw gocad_error("Point file size mismatch for the given sgrid: Expected " +
                      std::to_string(node_count) + " points, but got " + std::to_string(count) +
                      " points");
  }
}

}  // namespace

void read_node_flags(og::SGridGeometry& grid, ByteSource& file, std::uint64_t node_count,
                     std::uint64_t size_hint) {
  std::vector<std::uint8_t>& bytes = node_flag_bytes(grid);
  // The words past the node count are kept too, so the file's size bounds
  // the room taken; without a hint the list grows as it is read.
  platform::reserve_in_large_pages(bytes, size_hint);
  std::uint64_t words = 0;
  append_flag_blocks(
      bytes, [&file](std::span<char> block) { return read_block(file, block); }, words);
  check_flag_words(words, node_count);
}

void read_node_flags_at(og::SGridGeometry& grid, PositionalSource& file, std::uint64_t node_count,
                        std::uint64_t size_hint, std::uint64_t range_words) {
  std::vector<std::uint8_t>& bytes = node_flag_bytes(grid);
  const std::size_t first = bytes.size();
  // The ranges cover the words the file's size promises and are read
  // straight into the list.
  const std::uint64_t planned = size_hint / 4;
  std::uint64_t words = 0;
  if (read_flag_ranges(bytes, file, planned, range_words, words)) {
    bytes.resize(first + words * 4);
  } else {
    std::uint64_t offset = planned * 4;
    append_flag_blocks(
        bytes,
        [&file, &offset](std::span<char> block) { return read_block_from(file, offset, block); },
        words);
  }
  check_flag_words(words, node_count);
}

void read_node_flags_of_nodes_at(og::SGridGeometry& grid, PositionalSource& file,
                                 std::uint64_t node_count, std::uint64_t size_hint,
                                 std::uint64_t range_words) {
  std::vector<std::uint8_t>& bytes = node_flag_bytes(grid);
  const std::size_t first = bytes.size();
  node_count = std::min<std::uint64_t>(node_count, UINT64_MAX / 4);
  const std::uint64_t planned = std::min(size_hint / 4, node_count);
  std::uint64_t words = 0;
  if (read_flag_ranges(bytes, file, planned, range_words, words)) {
    bytes.resize(first + words * 4);
    check_flag_words(words, node_count);
    return;
  }
  // The nodes' words past the ranges (the size on record was smaller), in
  // turn.
  std::uint64_t offset = planned * 4;
  auto block = std::make_unique_for_overwrite<char[]>(kFlagsBlock);
  while (words < node_count) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kFlagsBlock, (node_count - words) * 4));
    const std::size_t got = read_block_from(file, offset, std::span<char>(block.get(), want));
    if (got % 4 != 0) throw gocad_error("Corrupt node flags file.");
    append_bytes(bytes, block.get(), got);
    words += got / 4;
    if (got < want) break;
  }
  check_flag_words(words, node_count);
  // The words past the nodes.
  const ReadThrough rest = check_read_through(file, offset, UINT64_MAX, size_hint, kFlagsBlock);
  if (rest.failure) std::rethrow_exception(rest.failure);
  if (rest.length % 4 != 0) throw gocad_error("Corrupt node flags file.");
}

void read_sgrid_points(og::SGridGeometry& grid, ByteSource& file, bool double_precision,
                       double z_factor, std::uint64_t node_count, std::uint64_t size_hint) {
  const std::size_t record = double_precision ? 24 : 12;
  std::vector<og::Point>& points = grid.points.mutable_data();
  platform::reserve_in_large_pages(points,
                                   std::min<std::uint64_t>(node_count, size_hint / record));
  std::uint64_t count = 0;
  append_point_blocks(
      points, [&file](std::span<char> block) { return read_block(file, block); },
      double_precision, z_factor, node_count, count);
  check_point_count(count, node_count);
}

void read_sgrid_points_at(og::SGridGeometry& grid, PositionalSource& file, bool double_precision,
                          double z_factor, std::uint64_t node_count, std::uint64_t size_hint,
                          std::uint64_t range_records) {
  const std::size_t record = double_precision ? 24 : 12;
  std::vector<og::Point>& points = grid.points.mutable_data();
  const std::size_t first = points.size();
  // The ranges cover the records that the file's size promises, at most one
  // per node, each decoded into its own part of the list.
  const std::uint64_t planned = std::min<std::uint64_t>(node_count, size_hint / record);
  const RangeRead whole = grow_and_read_in_ranges(
      points, planned, range_records,
      [&](og::Point* out, std::uint64_t begin, std::uint64_t end, RangeRead& found) {
        auto block = std::make_unique_for_overwrite<char[]>(kPointsBlock);
        for (std::uint64_t at = begin; at < end && !found.ended;) {
          const std::size_t want =
              static_cast<std::size_t>(std::min<std::uint64_t>(kPointsBlock / record, end - at)) *
              record;
          const std::size_t got =
              read_block_at(file, at * record, std::span<char>(block.get(), want));
          const std::uint64_t records = got / record;
          decode_points(block.get(), records, double_precision, z_factor,
                        [&out](const og::Point& p) { *out++ = p; });
          at += records;
          found.units += records;
          found.ended = got < want;
          found.partial = got % record != 0;
        }
      });
  if (whole.partial) throw gocad_error("Corrupt point file.");
  std::uint64_t count = whole.units;
  if (whole.ended) {
    points.resize(first + count);
  } else {
    // What the file holds beyond the ranges, in turn.
    std::uint64_t offset = planned * record;
    append_point_blocks(
        points,
        [&file, &offset](std::span<char> block) { return read_block_from(file, offset, block); },
        double_precision, z_factor, node_count, count);
  }
  check_point_count(count, node_count);
}

}  // namespace orvex_parsers
