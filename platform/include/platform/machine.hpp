#pragma once
// Facts about the machine the program runs on.

#include <cstdint>

namespace platform {

// The machine's physical memory in bytes, or 8 GiB when the system does not
// say.
std::uint64_t physical_memory() noexcept;

// The processors this process may run on: those of its CPU affinity mask
// where the system has one (taskset, cgroup cpusets), else the hardware
// threads; at least 1.
unsigned usable_processors() noexcept;

}  // namespace platform
