#pragma once
// The number of files and sockets the process may hold open at once.

#include <cstdint>

namespace platform {

// Raises the soft limit on open descriptors to the hard limit (a hard limit
// of "unlimited" counts as the kernel's per-process maximum) and returns the
// soft limit in force afterwards. When the raise is refused the old limit
// stays and is returned.
std::uint64_t raise_open_file_limit();

// The soft limit on open descriptors in force now.
std::uint64_t open_file_limit();

}  // namespace platform
