/*
 * Reports the machine's total physical memory and the number of processors this process may run
 * on.
 */
#include "platform/machine.hpp"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace platform {

std::uint64_t physical_memory() noexcept {
  // 8 GiB is returned when the system cannot report its memory.
  constexpr std::uint64_t kUnknown = std::uint64_t{8} << 30;
#if defined(__unix__) || defined(__APPLE__)
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return kUnknown;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
#elif defined(_WIN32)
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return kUnknown;
  return status.ullTotalPhys;
#else
  return kUnknown;
#endif
}

unsigned usable_processors() noexcept {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // On Linux the affinity mask counts only the processors this process is allowed to use, which
  // can be fewer than the machine has.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  // hardware_concurrency may return 0, so the result is at least 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace platform
