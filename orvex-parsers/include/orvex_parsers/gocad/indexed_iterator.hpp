#pragma once
// A forward iterator over a list that makes each element when asked, by
// value, through the list's operator[]: the list and a position in it.

#include <cstddef>
#include <iterator>

namespace orvex_parsers {

template <class List, class Value>
class IndexedIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;

  IndexedIterator() = default;
  IndexedIterator(const List* list, std::size_t i) noexcept : list_(list), i_(i) {}
  Value operator*() const noexcept { return (*list_)[i_]; }
  IndexedIterator& operator++() noexcept {
    ++i_;
    return *this;
  }
  IndexedIterator operator++(int) noexcept {
    IndexedIterator before = *this;
    ++i_;
    return before;
  }
  bool operator==(const IndexedIterator& other) const noexcept { return i_ == other.i_; }

 private:
  const List* list_ = nullptr;
  std::size_t i_ = 0;
};

}  // namespace orvex_parsers
