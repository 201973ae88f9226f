/*
 * Fills out from /dev/urandom. Returns an empty string on success and an error message otherwise.
 */
#include "platform/random.hpp"

#include <cerrno>
#include <cstdio>

#include "platform/error_report.hpp"

namespace platform {

std::string read_os_random(std::span<std::uint8_t> out) {
  errno = 0;
  std::FILE* source = std::fopen("/dev/urandom", "rb");
  if (source == nullptr) return os_error_message(errno);
  std::size_t got = std::fread(out.data(), 1, out.size(), source);
  // errno is saved before fclose can change it. A short read with no errno set means the source
  // ended early.
  int read_error = errno;
  std::fclose(source);
  if (got == out.size()) return {};
  return read_error != 0 ? os_error_message(read_error) : std::string("the random source ended early");
}

}  // namespace platform
