#include "obj_loader/pod_buffer.hpp"

#include <cstdlib>

#include "platform/large_pages.hpp"

// Under AddressSanitizer large buffers stay on the heap, where it sees every
// access past their end and after their release.
#if defined(__SANITIZE_ADDRESS__)
#define OBJ_LOADER_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OBJ_LOADER_HEAP_ONLY 1
#endif
#endif

namespace obj_loader::detail {

#if defined(OBJ_LOADER_HEAP_ONLY)

void* map_pages(std::size_t bytes) noexcept { return std::malloc(bytes); }

void* remap_pages(void* data, std::size_t, std::size_t new_bytes) noexcept {
  return std::realloc(data, new_bytes);
}

void unmap_pages(void* data, std::size_t) noexcept { std::free(data); }

#else

void* map_pages(std::size_t bytes) noexcept { return platform::map_pages(bytes); }

void* remap_pages(void* data, std::size_t old_bytes, std::size_t new_bytes) noexcept {
  return platform::remap_pages(data, old_bytes, new_bytes);
}

void unmap_pages(void* data, std::size_t bytes) noexcept { platform::unmap_pages(data, bytes); }

#endif

}  // namespace obj_loader::detail
