#include "orvex_parsers/gocad/sgrid_files.hpp"

#include <algorithm>
#include <memory>
#include <string>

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

}  // namespace

void read_node_flags(og::SGridGeometry& grid, ByteSource& file, std::uint64_t node_count,
                     std::uint64_t size_hint) {
  if (!grid.node_flags) platform::unreachable("node flags are read into a grid that keeps them");
  std::vector<std::uint8_t>& bytes = grid.node_flags->mutable_data();
  // The words past the node count are kept too, so the file's size bounds
  // the room taken; without a hint the list grows as it is read.
  if (size_hint > 0 && bytes.capacity() - bytes.size() < size_hint) {
    bytes.reserve(bytes.size() + size_hint);
    platform::advise_large_pages(bytes.data() + bytes.size(), size_hint);
  }
  auto block = std::make_unique_for_overwrite<char[]>(kFlagsBlock);
  std::uint64_t words = 0;
  for (;;) {
    const std::size_t got = read_block(file, std::span<char>(block.get(), kFlagsBlock));
    if (got % 4 != 0) throw gocad_error("Corrupt node flags file.");
    bytes.insert(bytes.end(), block.get(), block.get() + got);
    words += got / 4;
    if (got < kFlagsBlock) break;
  }
  // The conversion to a mesh reads one word per node.
  if (words < node_count) throw gocad_error("Corrupt node flags file.");
}

void read_sgrid_points(og::SGridGeometry& grid, ByteSource& file, bool double_precision,
                       double z_factor, std::uint64_t node_count, std::uint64_t size_hint) {
  const std::size_t record = double_precision ? 24 : 12;
  std::vector<og::Point>& points = grid.points.mutable_data();
  const std::uint64_t room = std::min<std::uint64_t>(node_count, size_hint / record);
  if (points.capacity() - points.size() < room) {
    points.reserve(points.size() + room);
    platform::advise_large_pages(points.data() + points.size(), room * sizeof(og::Point));
  }

  auto block = std::make_unique_for_overwrite<char[]>(kPointsBlock);
  std::uint64_t count = 0;
  for (;;) {
    const std::size_t got = read_block(file, std::span<char>(block.get(), kPointsBlock));
    if (got % record != 0) throw gocad_error("Corrupt point file.");
    // Points past the node count are counted for the message, not kept.
    const std::uint64_t records = got / record;
    const std::uint64_t kept =
        count >= node_count ? 0 : std::min<std::uint64_t>(records, node_count - count);
    const char* p = block.get();
    if (double_precision) {
      for (std::uint64_t i = 0; i < kept; ++i, p += 24) {
        points.push_back(og::Point{load_be_f64(p), load_be_f64(p + 8), load_be_f64(p + 16) * z_factor});
      }
    } else {
      for (std::uint64_t i = 0; i < kept; ++i, p += 12) {
        points.push_back(og::Point{static_cast<double>(load_be_f32(p)),
                                   static_cast<double>(load_be_f32(p + 4)),
                                   static_cast<double>(load_be_f32(p + 8)) * z_factor});
      }
    }
    count += records;
    if (got < kPointsBlock) break;
  }
  if (count != node_count) {
    throw gocad_error("Point file size mismatch for the given sgrid: Expected " +
                      std::to_string(node_count) + " points, but got " + std::to_string(count) +
                      " points");
  }
}

}  // namespace orvex_parsers
