#pragma once
// Large pages for large buffers that are about to be filled, and memory for
// large growable buffers taken from the system in whole pages.

#include <cstddef>

namespace platform {

// Asks the operating system to back the whole large pages inside
// [data, data + bytes) with large pages when they are first touched, so that
// filling a buffer of many megabytes takes a few hundred page faults instead
// of one per 4 KiB. The contents are unchanged. Does nothing for ranges that
// hold no whole large page, or where the system has no such advice.
void advise_large_pages(const void* data, std::size_t bytes) noexcept;

// `bytes` (above zero) of zeroed memory in pages of its own, or nullptr when
// refused. Its pages take memory only once written, and unmap_pages gives
// them back to the system at once (whatever the allocator keeps for later).
void* map_pages(std::size_t bytes) noexcept;
// Grows memory of map_pages to `new_bytes`, keeping its contents; where the
// system can, the pages move into the larger range instead of being copied
// (none is touched). nullptr when refused, the memory then unchanged.
void* remap_pages(void* data, std::size_t old_bytes, std::size_t new_bytes) noexcept;
// Gives back memory of map_pages or remap_pages, `bytes` its size.
void unmap_pages(void* data, std::size_t bytes) noexcept;

}  // namespace platform
