/*
 * Reads and raises the process's soft limit on open descriptors (RLIMIT_NOFILE). Both public calls
 * return 1024 when getrlimit fails.
 */
#include "platform/open_file_limit.hpp"

#include <sys/resource.h>

#include <charconv>
#include <fstream>
#include <string>

namespace platform {

namespace {

// The kernel's ceiling for one process (fs.nr_open), 1 << 20 when unreadable.
rlim_t kernel_open_file_ceiling() {
  // 1 << 20 is 1048576. A line that does not parse, or parses to 0, keeps this default.
  rlim_t ceiling = rlim_t{1} << 20;
  std::ifstream file("/proc/sys/fs/nr_open");
  std::string text;
  if (std::getline(file, text)) {
    rlim_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end != text.data() && value > 0) ceiling = value;
  }
  return ceiling;
}

}  // namespace

std::uint64_t open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return limit.rlim_cur;
}

std::uint64_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  rlim_t target = limit.rlim_max;
  // An unlimited hard limit is replaced by the kernel's per-process ceiling as the target. If
  // setrlimit fails, the soft limit is returned unchanged.
  if (target == RLIM_INFINITY) target = kernel_open_file_ceiling();
  if (target > limit.rlim_cur) {
    const rlimit raised{target, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = target;
  }
  return limit.rlim_cur;
}

}  // namespace platform
