/*
 * Reading for three byte sources: a memory span, a source capped at a byte count, and a stdio file
 * with its own buffer. The file source supports sequential and positional reads, seeking, and size
 * and facts queries. File errors are raised as OS errors through platform::raise_os_error.
 */
#include "orvex_parsers/byte_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/error_report.hpp"
#include "platform/fatal.hpp"
#include "platform/open_file.hpp"
#include "platform/positional_read.hpp"

namespace orvex_parsers {

std::size_t MemorySource::read(std::span<char> out) {
  // pos_ never passes bytes_.size(), so at the end n is 0 and nothing is copied.
  const std::size_t n = std::min(out.size(), bytes_.size() - pos_);
  if (n > 0) std::memcpy(out.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

std::size_t LimitedSource::read(std::span<char> out) {
  if (remaining_ == 0) return 0;
  // want is at most out.size(), so the cast to size_t cannot lose bits.
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, out.size()));
  const std::size_t got = inner_.read(out.first(want));
  // An inner source giving more than asked is fatal, so remaining_ cannot wrap below zero.
  if (got > want) platform::fatal("number of read bytes exceeds limit");
  remaining_ -= got;
  return got;
}

void FileSource::Closer::operator()(std::FILE* f) const noexcept {
  if (f) std::fclose(f);
}

// The stream uses buffer_ as its full buffer of kBufferSize bytes.
FileSource::FileSource(std::FILE* file) : file_(file), buffer_(new char[kBufferSize]) {
  std::setvbuf(file_.get(), buffer_.get(), _IOFBF, kBufferSize);
}

std::size_t FileSource::read(std::span<char> out) {
  if (out.empty()) return 0;
  // errno is cleared so the code read after fread is this read's own; EIO is used when fread sets
  // none.
  errno = 0;
  const std::size_t n = std::fread(out.data(), 1, out.size(), file_.get());
  if (n == 0 && std::ferror(file_.get())) {
    const int err = errno != 0 ? errno : EIO;
    // The error flag is cleared so a later read is not seen as failed because of this one.
    std::clearerr(file_.get());
    platform::raise_os_error(err);
  }
  return n;
}

std::size_t FileSource::read_at(std::uint64_t offset, std::span<char> out) {
  std::error_code error;
  const std::size_t n = platform::read_at(file_.get(), offset, out, error);
  if (error) platform::raise_os_error(error.value());
  return n;
}

void FileSource::seek(std::uint64_t offset) {
  // fseek takes a long; offsets beyond it are refused like a failed seek.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
    platform::raise_os_error(EINVAL);
  }
  errno = 0;
  if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0) {
    platform::raise_os_error(errno != 0 ? errno : EIO);
  }
}

std::optional<std::uint64_t> FileSource::size() const {
  return platform::stream_file_size(file_.get());
}

std::optional<platform::FileFacts> FileSource::facts() const {
  platform::FileFacts facts;
  if (!platform::read_stream_facts(file_.get(), facts)) return std::nullopt;
  return facts;
}

}  // namespace orvex_parsers
