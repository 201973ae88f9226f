/*
 * Fills buffers from byte sources, measures how far a positional file really reads from an offset,
 * and sizes a file for a read. read_block and read_block_at retry short reads until the block is
 * full or a read returns 0. check_read_through first probes the bytes around the size on record
 * and, when that does not settle it, reads the span block by block, keeping any exception in the
 * result with the bytes read before it.
 */
#include "orvex_parsers/binary_blocks.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <system_error>

#include "orvex_parsers/file_access.hpp"
#include "platform/folder_listing.hpp"

namespace orvex_parsers {

// A return below block.size() means the source gave 0 bytes; an empty block returns 0 without any
// read.
std::size_t read_block(ByteSource& source, std::span<char> block) {
  std::size_t filled = 0;
  while (filled < block.size()) {
    const std::size_t got = source.read(block.subspan(filled));
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

std::size_t read_block_at(PositionalSource& source, std::uint64_t offset, std::span<char> block) {
  std::size_t filled = 0;
  while (filled < block.size()) {
    const std::size_t got = source.read_at(offset + filled, block.subspan(filled));
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

ReadThrough check_read_through(PositionalSource& file, std::uint64_t offset, std::uint64_t limit,
                               std::uint64_t size, std::size_t block_size) {
  // The sum is clamped at UINT64_MAX so it cannot wrap; offset 10 with limit UINT64_MAX gives end
  // UINT64_MAX.
  const std::uint64_t end = limit > UINT64_MAX - offset ? UINT64_MAX : offset + limit;
  try {
    // Where reading through would stop if the size on record holds.
    const std::uint64_t stop = std::min(std::max(size, offset), end);
    // The shortcut needs the byte before stop to read and nothing to read at stop, unless stop is
    // end. For example, with size 100, offset 10 and limit 1000, stop is 100; byte 99 reads and
    // byte 100 gives 0, so the length is 90.
    char probe[1];
    if ((stop == offset || read_block_at(file, stop - 1, std::span<char>(probe, 1)) == 1) &&
        (stop == end || file.read_at(stop, std::span<char>(probe, 1)) == 0)) {
      return {stop - offset, nullptr};
    }
  } catch (...) {
    // Reading through finds where the reads fail, if they do.
  }
  // Reached when a probe disagrees or throws; the whole span is then read again from offset.
  ReadThrough through;
  // A block size of 0 would never advance the loop, so it is raised to 1.
  block_size = std::max<std::size_t>(block_size, 1);
  auto block = std::make_unique_for_overwrite<char[]>(block_size);
  try {
    while (through.length < end - offset) {
      const std::uint64_t left = end - offset - through.length;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, left));
      const std::size_t got =
          read_block_at(file, offset + through.length, std::span<char>(block.get(), want));
      through.length += got;
      // A short block means the file ended there.
      if (got < want) break;
    }
  } catch (...) {
    // The length keeps the bytes counted before the throwing read.
    through.failure = std::current_exception();
  }
  return through;
}

std::uint64_t file_size_hint(const std::filesystem::path& root,
                             const std::filesystem::path& file) noexcept {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(root / file, ec);
  // Any error gives 0, which callers take as no size known.
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::uint64_t file_size_hint(const RootFolder& root, const std::filesystem::path& file) noexcept {
  // With an open root descriptor and a relative file, the facts are read beneath the descriptor.
  // Otherwise the path form is used, and anything it throws, such as from making the root's path,
  // gives 0.
  if (root.descriptor().valid() && file.is_relative()) {
    // As std::filesystem::file_size: the size of a plain file, links
    // followed; anything else tells nothing.
    platform::FileFacts facts;
    std::error_code ec;
    if (!platform::read_followed_facts(root.descriptor(), file.native(), facts, ec)) return 0;
    return facts.is_regular ? facts.size : 0;
  }
  try {
    return file_size_hint(root.path(), file);
  } catch (...) {
    return 0;
  }
}

}  // namespace orvex_parsers
