#pragma once
// SharedBuffer<T>: a reference-counted growable list with copy-on-write
// appends. Copies of a geometry share their vertex and element lists; the
// first holder that changes a shared list takes a private copy first, so no
// other holder ever sees the change.
//
// Every holder keeps its own `unique` flag: set when it is known to be the
// only holder of its block. Copying a holder clears the flag on both sides;
// the next change of either then checks the reference count once (a holder
// that finds itself alone keeps the block without copying) and sets the flag
// again, so later appends skip the check.
//
// A holder belongs to one thread at a time; different holders of one block
// may live on different threads (the count is atomic, and a block is only
// changed by a holder that owns it alone).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace orvex_geometry {

template <class T>
class SharedBuffer {
 public:
  using value_type = T;
  using Block = std::vector<T>;

  // A new, empty block with one holder; `unique` set.
  SharedBuffer() : block_(std::make_shared<Block>()), unique_(true) {}
  // A new block holding `values`; `unique` set.
  explicit SharedBuffer(Block values)
      : block_(std::make_shared<Block>(std::move(values))), unique_(true) {}

  SharedBuffer(const SharedBuffer& other) : block_(other.block_), unique_(false) {
    other.unique_ = false;
  }
  SharedBuffer& operator=(const SharedBuffer& other) {
    if (this != &other) {
      block_ = other.block_;
      unique_ = false;
      other.unique_ = false;
    }
    return *this;
  }
  // A moved-from holder is empty and holds no block; it stays usable.
  SharedBuffer(SharedBuffer&& other) noexcept
      : block_(std::move(other.block_)), unique_(std::exchange(other.unique_, false)) {}
  SharedBuffer& operator=(SharedBuffer&& other) noexcept {
    if (this != &other) {
      block_ = std::move(other.block_);
      unique_ = std::exchange(other.unique_, false);
    }
    return *this;
  }
  ~SharedBuffer() = default;

  // Appends one element (copy on write) and returns its index: the length
  // before the append.
  std::uint64_t push(T value) {
    Block& list = make_mut();
    const auto index = static_cast<std::uint64_t>(list.size());
    list.push_back(std::move(value));
    return index;
  }

  // The list for changing: takes the block alone first (copy on write).
  Block& make_mut() {
    if (!unique_) {
      if (!block_) {
        block_ = std::make_shared<Block>();
      } else if (block_.use_count() != 1) {
        // Copy exactly the current elements into a block of our own.
        block_ = std::make_shared<Block>(block_->begin(), block_->end());
      }
      unique_ = true;
    }
    return *block_;
  }

  // Makes room for `additional` more elements (copy on write).
  void reserve(std::size_t additional) {
    Block& list = make_mut();
    list.reserve(list.size() + additional);
  }

  // Read access.
  std::span<const T> view() const {
    return block_ ? std::span<const T>(*block_) : std::span<const T>();
  }
  std::size_t size() const { return block_ ? block_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t index) const { return (*block_)[index]; }
  const T* begin() const { return view().data(); }
  const T* end() const { return view().data() + size(); }

  // Holder state, for tests and for streams that must keep the data alive.
  bool is_unique() const { return unique_; }
  long holder_count() const { return block_.use_count(); }
  bool shares_block_with(const SharedBuffer& other) const {
    return block_ && block_ == other.block_;
  }
  std::shared_ptr<const Block> block() const { return block_; }

 private:
  std::shared_ptr<Block> block_;
  mutable bool unique_;
};

}  // namespace orvex_geometry
