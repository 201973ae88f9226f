#pragma once
// Binary companion files: filling a block from a byte source, and big-endian
// numbers decoded straight from the bytes read.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <span>
#include <vector>

#include "orvex_parsers/byte_source.hpp"

namespace orvex_parsers {

class RootFolder;

// Reads into `block` until it is full or the source ends, and returns the
// number of bytes read: a source may hand over fewer bytes than asked for
// without having ended, so only a read of 0 bytes counts as the end. A
// failing read throws the source's report.
std::size_t read_block(ByteSource& source, std::span<char> block);
// The same, from `offset` on.
std::size_t read_block_at(PositionalSource& source, std::uint64_t offset, std::span<char> block);

// What reading a range of a file block by block finds: the bytes read, and
// the failure of the read that ended it (the bytes then a whole number of
// blocks, those read before it).
struct ReadThrough {
  std::uint64_t length = 0;
  std::exception_ptr failure;
};

// What reading `file` from `offset` on, `limit` bytes at most, in blocks of
// `block_size` bytes would find, `size` the file's size on record, without
// reading it all: the bytes from `offset` up to that size (at most `limit`)
// when the last of them reads and, short of `limit`, nothing follows them.
// Else (the file changed since, or those reads fail) the range is read
// through block by block, its bytes counted and not kept.
ReadThrough check_read_through(PositionalSource& file, std::uint64_t offset, std::uint64_t limit,
                               std::uint64_t size, std::size_t block_size);

// The size of `file` below `root` in bytes, or 0 when it cannot be told.
// Only a hint for reserving memory: what is read decides.
std::uint64_t file_size_hint(const std::filesystem::path& root,
                             const std::filesystem::path& file) noexcept;
// The same below a root held open: a relative name is looked up from the
// root's descriptor, so the root's path is not walked again.
std::uint64_t file_size_hint(const RootFolder& root, const std::filesystem::path& file) noexcept;

// Appends the `count` bytes at `bytes` to `list` in one copy (inserting the
// chars themselves would convert them one by one).
inline void append_bytes(std::vector<std::uint8_t>& list, const char* bytes, std::size_t count) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes);
  list.insert(list.end(), first, first + count);
}

inline std::uint16_t load_be16(const char* p) noexcept {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
  return v;
}
inline std::uint32_t load_be32(const char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}
inline std::uint64_t load_be64(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}
inline std::int16_t load_be_i16(const char* p) noexcept {
  return std::bit_cast<std::int16_t>(load_be16(p));
}
inline float load_be_f32(const char* p) noexcept { return std::bit_cast<float>(load_be32(p)); }
inline double load_be_f64(const char* p) noexcept { return std::bit_cast<double>(load_be64(p)); }

}  // namespace orvex_parsers
