#pragma once
// Large pages for large buffers that are about to be filled, and memory for
// large growable buffers taken from the system in whole pages.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <vector>

namespace platform {

// The size of a large page (x86-64 and most 64-bit Arm systems).
inline constexpr std::size_t kLargePageBytes = std::size_t{1} << 21;

// Asks the operating system to back the whole large pages inside
// [data, data + bytes) with large pages when they are first touched, so that
// filling a buffer of many megabytes takes a few hundred page faults instead
// of one per 4 KiB. The contents are unchanged. Does nothing for ranges that
// hold no whole large page, or where the system has no such advice.
void advise_large_pages(const void* data, std::size_t bytes) noexcept;

// The number of bytes to allocate for a buffer of at least `bytes` that is to
// lie in large pages from its first byte to its last: from one large page
// on, whole large pages less room for the C library's header. The library
// maps a block of that size on its own, in whole large pages, and the system
// places such a mapping on a large-page boundary, so the block neither
// begins nor ends in small pages. Smaller sizes unchanged.
std::size_t large_page_block_bytes(std::size_t bytes) noexcept;

// As advise_large_pages, also for the large pages of which the block
// [data, data + bytes) holds only a part: the advice covers the small pages
// the block touches, so a block of large_page_block_bytes mapped on its own
// takes large pages throughout.
void advise_large_pages_around(const void* data, std::size_t bytes) noexcept;

// Room for `count` more elements in `list`, in a block of
// large_page_block_bytes advised for large pages throughout. Nothing when
// the list has the room already.
template <class T, class Allocator>
void reserve_in_large_pages(std::vector<T, Allocator>& list, std::size_t count) {
  if (list.capacity() - list.size() >= count) return;
  if (count > list.max_size() - list.size()) throw std::length_error("reserve_in_large_pages");
  const std::size_t wanted = list.size() + count;
  list.reserve(std::max(wanted, large_page_block_bytes(wanted * sizeof(T)) / sizeof(T)));
  advise_large_pages_around(list.data(), list.capacity() * sizeof(T));
}

// Has the system back [data, data + bytes) with memory now, as writing to
// each page would, without changing the contents; a large range in parts on
// the thread pool, so that the system clears fresh pages on several
// processors at once instead of on the one that fills them. Nothing where
// the system cannot.
void populate_pages(const void* data, std::size_t bytes) noexcept;

// As populate_pages, with `fill(bytes)` called on this thread meanwhile, in
// rising order of `bytes` (parts of the range, the last call the whole
// range): the pool's threads back the parts from the front on while this
// thread fills the first `bytes` of the range, so that the two overlap. A
// part this thread reaches first is backed as it fills it.
void populate_pages_while(const void* data, std::size_t bytes,
                          const std::function<void(std::size_t bytes)>& fill);

// Grows `list` by `count` value-initialised elements in a block that
// reserve_in_large_pages takes, its new pages backed by the pool's threads
// (populate_pages_while) while this thread fills them with the initial
// values. `made(elements)` is called on this thread each time the first
// `elements` new elements exist (rising, the last call with `count`); the
// list does not move meanwhile, so other threads may fill those elements.
template <class T, class Allocator, class Made>
void grow_in_large_pages(std::vector<T, Allocator>& list, std::size_t count, Made&& made) {
  reserve_in_large_pages(list, count);
  const std::size_t first = list.size();
  populate_pages_while(list.data() + first, count * sizeof(T), [&](std::size_t bytes) {
    list.resize(first + bytes / sizeof(T));
    made(bytes / sizeof(T));
  });
  if (list.size() != first + count) {
    list.resize(first + count);
    made(count);
  }
}
template <class T, class Allocator>
void grow_in_large_pages(std::vector<T, Allocator>& list, std::size_t count) {
  grow_in_large_pages(list, count, [](std::size_t) {});
}

// Gives the whole pages inside [data, data + bytes) back to the system while
// the memory stays allocated: they take no memory until written again, and
// then read as zero. For the unused end of a large buffer. Nothing where the
// system cannot.
void release_pages(void* data, std::size_t bytes) noexcept;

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
