#include "platform/large_pages.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__linux__) && defined(MREMAP_MAYMOVE)
#define PLATFORM_MAPPED_PAGES 1
#endif

namespace platform {

void advise_large_pages(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The transparent large page size of x86-64 and of most 64-bit Arm kernels.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{1} << 21;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  if (data == nullptr || bytes < kLargePage || begin > UINTPTR_MAX - bytes) return;
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (first >= last) return;
  // Advice only: a kernel without large pages refuses it, which changes nothing.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

std::size_t large_page_block_bytes(std::size_t bytes) noexcept {
  constexpr std::size_t kLargePage = kLargePageBytes;
  // Room for the C library's own header in front of the block: with it the
  // mapping is whole large pages (the library rounds it up to small pages).
  constexpr std::size_t kHeader = 64;
  if (bytes < kLargePage || bytes > SIZE_MAX - 2 * kLargePage) return bytes;
  return (bytes + kHeader + kLargePage - 1) / kLargePage * kLargePage - kHeader;
}

void advise_large_pages_around(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kSmallPage = 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  if (data == nullptr || bytes < kLargePageBytes ||
      begin > UINTPTR_MAX - bytes - kSmallPage) {
    return;
  }
  const std::uintptr_t first = begin & ~(kSmallPage - 1);
  const std::uintptr_t last = (begin + bytes + kSmallPage - 1) & ~(kSmallPage - 1);
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

#if defined(__linux__)
namespace {

// The small pages of a range cut into parts of whole large pages, enough of
// them to spread over the pool; none of them splits a large page.
class PageParts {
 public:
  static constexpr std::uintptr_t kPart = std::uintptr_t{4} << 20;

  PageParts(const void* data, std::size_t bytes) noexcept {
    constexpr std::uintptr_t kSmallPage = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    if (data == nullptr || bytes == 0 || begin > UINTPTR_MAX - bytes - kPart) return;
    first_ = begin & ~(kSmallPage - 1);
    last_ = (begin + bytes + kSmallPage - 1) & ~(kSmallPage - 1);
    count_ = (last_ - first_ + kPart - 1) / kPart;
  }
  std::uintptr_t count() const noexcept { return count_; }
  std::uintptr_t from(std::uintptr_t part) const noexcept {
    return part == 0 ? first_ : ((first_ + part * kPart) & ~(kPart - 1));
  }
  std::uintptr_t to(std::uintptr_t part) const noexcept {
    return part + 1 == count_ ? last_ : ((first_ + (part + 1) * kPart) & ~(kPart - 1));
  }
  // Backs the part's pages with memory (Linux 5.14 and later; older kernels
  // refuse the advice, which changes nothing).
  void populate(std::uintptr_t part) const noexcept {
    constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE
    if (from(part) < to(part)) {
      (void)madvise(reinterpret_cast<void*>(from(part)), to(part) - from(part), kPopulateWrite);
    }
  }

 private:
  std::uintptr_t first_ = 0;
  std::uintptr_t last_ = 0;
  std::uintptr_t count_ = 0;
};

}  // namespace
#endif

void populate_pages(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__)
  const PageParts parts(data, bytes);
  if (parts.count() <= 1) {
    if (parts.count() == 1) parts.populate(0);
    return;
  }
  try {
    tbb::parallel_for(std::uintptr_t{0}, parts.count(),
                      [&parts](std::uintptr_t part) { parts.populate(part); });
  } catch (...) {
    // The pool could not take the work: the pages are backed when written.
  }
#else
  (void)data;
  (void)bytes;
#endif
}

void populate_pages_while(const void* data, std::size_t bytes,
                          const std::function<void(std::size_t bytes)>& fill) {
#if defined(__linux__)
  const PageParts parts(data, bytes);
  const int helpers = tbb::this_task_arena::max_concurrency() - 1;
  if (parts.count() > 1 && helpers > 0) {
    // The helpers take the parts in order; this thread fills behind them.
    std::atomic<std::uintptr_t> next{0};
    const auto take_parts = [&parts, &next] {
      for (std::uintptr_t part = next++; part < parts.count(); part = next++) parts.populate(part);
    };
    tbb::task_group group;
    try {
      for (int h = 0; h < helpers; ++h) group.run(take_parts);
    } catch (...) {
      // The pool could not take (all) the work: filling backs the pages.
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    std::exception_ptr failure;
    try {
      for (std::uintptr_t part = 0; part + 1 < parts.count(); ++part) {
        fill(static_cast<std::size_t>(parts.to(part) - begin));
      }
      fill(bytes);
    } catch (...) {
      failure = std::current_exception();
    }
    next = parts.count();  // nothing more to back when filling failed
    group.wait();
    if (failure) std::rethrow_exception(failure);
    return;
  }
  populate_pages(data, bytes);
#endif
  fill(bytes);
}

void release_pages(void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_DONTNEED)
  // Whole pages of the system's own size: the system extends the length to
  // whole pages, so pages taken smaller than its own (4 KiB where they are 16
  // or 64 KiB) would clear memory after the range.
  static const long page_size = sysconf(_SC_PAGESIZE);
  if (data == nullptr || page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  if (bytes < page || begin > UINTPTR_MAX - bytes) return;
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + bytes) & ~(page - 1);
  if (first < last) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)data;
  (void)bytes;
#endif
}

#if defined(PLATFORM_MAPPED_PAGES)
namespace {

// The length of a mapping for `bytes`: whole large pages from one large page
// on, so that the advice covers the whole mapping and never splits it (a
// split mapping could not be moved by mremap as one).
std::size_t mapped_length(std::size_t bytes) noexcept {
  const std::size_t unit = bytes >= kLargePageBytes ? kLargePageBytes : 4096;
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace
#endif

void* map_pages(std::size_t bytes) noexcept {
#if defined(PLATFORM_MAPPED_PAGES)
  const std::size_t length = mapped_length(bytes);
  if (length < bytes) return nullptr;
  if (length < kLargePageBytes) {
    void* data = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : data;
  }
  // Aligned to a large page: map one more and cut off what lies outside.
  if (length > SIZE_MAX - kLargePageBytes) return nullptr;
  void* wide = mmap(nullptr, length + kLargePageBytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (wide == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(wide);
  const std::uintptr_t aligned = (begin + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
  if (aligned > begin) (void)munmap(wide, aligned - begin);
  const std::uintptr_t tail = aligned + length;
  const std::uintptr_t wide_end = begin + length + kLargePageBytes;
  if (wide_end > tail) (void)munmap(reinterpret_cast<void*>(tail), wide_end - tail);
  void* data = reinterpret_cast<void*>(aligned);
  (void)madvise(data, length, MADV_HUGEPAGE);
  return data;
#else
  return std::calloc(bytes, 1);
#endif
}

void* remap_pages(void* data, std::size_t old_bytes, std::size_t new_bytes) noexcept {
#if defined(PLATFORM_MAPPED_PAGES)
  const std::size_t old_length = mapped_length(old_bytes);
  const std::size_t new_length = mapped_length(new_bytes);
  if (new_length < new_bytes) return nullptr;
  if (new_length == old_length) return data;
  if (old_length >= kLargePageBytes || new_length < kLargePageBytes) {
    void* moved = mremap(data, old_length, new_length, MREMAP_MAYMOVE);
    if (moved != MAP_FAILED) {
      (void)madvise(moved, new_length, MADV_HUGEPAGE);
      return moved;
    }
  }
  // Into a new mapping (aligned for large pages) by copying.
  void* moved = map_pages(new_bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, data, old_bytes < new_bytes ? old_bytes : new_bytes);
  (void)munmap(data, old_length);
  return moved;
#else
  void* grown = std::realloc(data, new_bytes);
  if (grown != nullptr && new_bytes > old_bytes) {
    std::memset(static_cast<char*>(grown) + old_bytes, 0, new_bytes - old_bytes);
  }
  return grown;
#endif
}

void unmap_pages(void* data, std::size_t bytes) noexcept {
#if defined(PLATFORM_MAPPED_PAGES)
  if (data != nullptr) (void)munmap(data, mapped_length(bytes));
#else
  (void)bytes;
  std::free(data);
#endif
}

}  // namespace platform
