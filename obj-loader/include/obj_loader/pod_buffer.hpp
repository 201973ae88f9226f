#pragma once
// PodBuffer: a growable array of trivially copyable values. A small buffer
// lives on the heap and grows with realloc; from 1 MiB on a buffer has pages
// of its own, which move into the larger range when it grows instead of
// being copied, so that loading a large file writes every page of its lists
// once, and which go back to the system as soon as the buffer is released
// (the heap allocator would keep freed memory of a size it has seen, and
// copy it when it grows).

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace obj_loader {

namespace detail {
// Pages of their own for a PodBuffer's large memory (see platform::map_pages):
// nullptr when refused.
void* map_pages(std::size_t bytes) noexcept;
void* remap_pages(void* data, std::size_t old_bytes, std::size_t new_bytes) noexcept;
void unmap_pages(void* data, std::size_t bytes) noexcept;
}  // namespace detail

template <class T>
class PodBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodBuffer() = default;
  PodBuffer(std::initializer_list<T> values) { append(values.begin(), values.end()); }
  PodBuffer(const PodBuffer& other) { append(other.begin(), other.end()); }
  PodBuffer(PodBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  PodBuffer& operator=(PodBuffer other) noexcept {
    swap(other);
    return *this;
  }
  ~PodBuffer() { free_memory(data_, capacity_); }

  void swap(PodBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  const T& back() const noexcept { return data_[size_ - 1]; }

  // `value`, and the range of append, may lie in this buffer (push_back(back())):
  // they are read before growing moves the elements.
  void push_back(const T& value) {
    const T copy = value;
    if (size_ == capacity_) grow(size_ + 1);
    data_[size_++] = copy;
  }
  void append(const T* first, const T* last) {
    const auto n = static_cast<std::size_t>(last - first);
    if (capacity_ - size_ < n) {
      const std::less<const T*> before;
      const bool own = n > 0 && !before(first, data_) && before(first, data_ + size_);
      const std::size_t offset = own ? static_cast<std::size_t>(first - data_) : 0;
      grow(size_ + n);
      if (own) first = data_ + offset;
    }
    if (n > 0) std::memcpy(data_ + size_, first, n * sizeof(T));
    size_ += n;
  }
  // N values from `values`, which lie outside this buffer.
  template <std::size_t N>
  void append_n(const T* values) {
    if (capacity_ - size_ < N) grow(size_ + N);
    T* out = data_ + size_;
    for (std::size_t i = 0; i < N; ++i) out[i] = values[i];
    size_ += N;
  }
  // `n` copies of `value`, replacing the contents.
  void assign(std::size_t n, const T& value) {
    const T copy = value;
    size_ = 0;
    if (capacity_ < n) grow(n);
    std::fill(data_, data_ + n, copy);
    size_ = n;
  }
  // Keeps the first n elements, or appends copies of `value` up to n.
  void resize(std::size_t n, const T& value) {
    const T copy = value;
    if (capacity_ < n) grow(n);
    if (n > size_) std::fill(data_ + size_, data_ + n, copy);
    size_ = n;
  }
  // Room for n elements in all, so that appending up to n moves nothing.
  void reserve(std::size_t n) {
    if (capacity_ < n) grow(n);
  }
  void clear() noexcept { size_ = 0; }
  // Keeps the first n elements (all when there are fewer) and gives back
  // the memory behind them when it is pages of the buffer's own.
  void shrink_to(std::size_t n) {
    if (n < size_) size_ = n;
    if (n >= capacity_ || !paged(capacity_)) return;
    if (n == 0) {
      release();
    } else if (paged(n)) {
      if (void* kept = detail::remap_pages(data_, capacity_ * sizeof(T), n * sizeof(T))) {
        data_ = static_cast<T*>(kept);
        capacity_ = n;
      }
    }
  }
  // Gives the memory back.
  void release() noexcept { PodBuffer().swap(*this); }

  friend bool operator==(const PodBuffer& a, const PodBuffer& b) noexcept {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  // From this many bytes of capacity on, the memory is pages of its own.
  static constexpr std::size_t kPagedBytes = std::size_t{1} << 20;
  // The first capacity of pages of its own: a large page (see map_pages).
  static constexpr std::size_t kFirstPagedBytes = std::size_t{2} << 20;

  static bool paged(std::size_t capacity) noexcept { return capacity * sizeof(T) >= kPagedBytes; }

  static void free_memory(T* data, std::size_t capacity) noexcept {
    if (paged(capacity)) {
      detail::unmap_pages(data, capacity * sizeof(T));
    } else {
      std::free(data);
    }
  }

  void grow(std::size_t needed) {
    std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 16);
    capacity = std::max(capacity, needed);
    // Leaving the heap, a buffer takes a whole large page at once: it is
    // copied only this once, and its pages move from then on.
    if (paged(capacity) && !paged(capacity_)) {
      capacity = std::max(capacity, (kFirstPagedBytes + sizeof(T) - 1) / sizeof(T));
    }
    if (capacity > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* grown;
    if (!paged(capacity)) {
      grown = std::realloc(data_, capacity * sizeof(T));
    } else if (paged(capacity_)) {
      grown = detail::remap_pages(data_, capacity_ * sizeof(T), capacity * sizeof(T));
    } else {
      grown = detail::map_pages(capacity * sizeof(T));
      if (grown != nullptr) {
        if (size_ > 0) std::memcpy(grown, data_, size_ * sizeof(T));
        std::free(data_);
      }
    }
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace obj_loader
