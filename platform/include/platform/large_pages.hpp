#pragma once
// Large pages for large buffers that are about to be filled.

#include <cstddef>

namespace platform {

// Asks the operating system to back the whole large pages inside
// [data, data + bytes) with large pages when they are first touched, so that
// filling a buffer of many megabytes takes a few hundred page faults instead
// of one per 4 KiB. The contents are unchanged. Does nothing for ranges that
// hold no whole large page, or where the system has no such advice.
void advise_large_pages(const void* data, std::size_t bytes) noexcept;

}  // namespace platform
