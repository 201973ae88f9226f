/*
 * Writes a message and a newline to standard error, flushing standard output first, then aborts;
 * unreachable prefixes its text with a fixed internal-error label.
 */
#include "platform/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

void fatal(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

void unreachable(std::string_view text) {
  std::string full = "internal error: entered unreachable code: ";
  full += text;
  fatal(full);
}

}  // namespace platform
