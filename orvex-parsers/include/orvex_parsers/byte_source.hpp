#pragma once
// Byte sources: what the readers read from. A reader takes a ByteSource, so
// tests and fuzzers can feed bytes from memory while the program feeds files
// opened through open_in_root.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/open_file.hpp"

namespace orvex_parsers {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to out.size() bytes into out and returns how many were read;
  // 0 means the end of the source (or an empty out). A failing read throws
  // a platform::ErrorReport carrying the system error.
  virtual std::size_t read(std::span<char> out) = 0;
};

// Bytes read at any offset, by several threads at once.
class PositionalSource {
 public:
  virtual ~PositionalSource() = default;
  // Reads up to out.size() bytes from `offset` on into out and returns how
  // many were read: fewer do not mean the end of the source, 0 does (or an
  // empty out). A failing read throws a platform::ErrorReport carrying the
  // system error.
  virtual std::size_t read_at(std::uint64_t offset, std::span<char> out) = 0;
};

// Bytes held in memory (owned).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(std::span<char> out) override;

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// A source that delivers at most `limit` bytes of another source.
class LimitedSource final : public ByteSource {
 public:
  LimitedSource(ByteSource& inner, std::uint64_t limit) : inner_(inner), remaining_(limit) {}
  std::size_t read(std::span<char> out) override;
  std::uint64_t remaining() const noexcept { return remaining_; }

 private:
  ByteSource& inner_;
  std::uint64_t remaining_;
};

// A plain file opened for reading with an 8192-byte read buffer. The handle
// is closed when the object goes. Reads at an offset go past the buffer and
// leave the read position where it is.
class FileSource final : public ByteSource, public PositionalSource {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  std::size_t read(std::span<char> out) override;
  std::size_t read_at(std::uint64_t offset, std::span<char> out) override;
  // Moves the read position to `offset` bytes from the start of the file and
  // drops the buffered bytes. Throws a report with the system error on failure.
  void seek(std::uint64_t offset);
  // The file's size now, or nothing when the system cannot tell.
  std::optional<std::uint64_t> size() const;
  // What the system says of the opened file now (its identity: device and
  // inode), or nothing when it cannot tell.
  std::optional<platform::FileFacts> facts() const;

  // Takes ownership of an open file (open_in_root makes these).
  explicit FileSource(std::FILE* file);

 private:
  struct Closer {
    void operator()(std::FILE* f) const noexcept;
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace orvex_parsers
