/*
 * Reads from a stdio stream's descriptor at a given offset with pread, so the stream's buffer and
 * file position are neither used nor moved.
 */
#include "platform/positional_read.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace platform {

// Returns the bytes read, which may be fewer than asked and is 0 at end of file. EINTR is retried,
// and an offset beyond what off_t holds gives EINVAL.
std::size_t read_at(std::FILE* file, std::uint64_t offset, std::span<char> into,
                    std::error_code& error) noexcept {
  error.clear();
  if (into.empty()) return 0;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    error.assign(EINVAL, std::generic_category());
    return 0;
  }
  // One call reads at most 1 GiB, well below what the system accepts.
  const std::size_t count = std::min<std::size_t>(into.size(), std::size_t{1} << 30);
  const int fd = ::fileno(file);
  for (;;) {
    const ssize_t got = ::pread(fd, into.data(), count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      error.assign(errno, std::generic_category());
      return 0;
    }
  }
}

}  // namespace platform
