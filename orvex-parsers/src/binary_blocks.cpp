#include "orvex_parsers/binary_blocks.hpp"

#include <system_error>

namespace orvex_parsers {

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

std::uint64_t file_size_hint(const std::filesystem::path& root,
                             const std::filesystem::path& file) noexcept {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(root / file, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace orvex_parsers
