#pragma once
// What the platform layer reads of a struct stat, shared by the sources that
// take it from fstat and from fstatat.

#include <sys/stat.h>

#include <cstdint>

#include "platform/open_file.hpp"

namespace platform::detail {

inline void fill_facts(const struct stat& info, FileFacts& facts) {
  facts.size = static_cast<std::uint64_t>(info.st_size);
  facts.is_regular = S_ISREG(info.st_mode);
  facts.is_directory = S_ISDIR(info.st_mode);
  facts.modified_seconds = info.st_mtim.tv_sec;
  facts.modified_nanoseconds = info.st_mtim.tv_nsec;
  facts.device = info.st_dev;
  facts.inode = info.st_ino;
}

}  // namespace platform::detail
