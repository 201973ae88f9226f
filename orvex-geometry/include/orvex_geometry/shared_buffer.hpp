#pragma once
// SharedBuffer<T>: a reference-counted growable list with copy-on-write
// appends. Copies of a geometry share their vertex and element lists; the
// first holder that changes a shared list takes a private copy first, so no
// other holder ever sees the change.
//
// A holder changes its block only when the block's count says that no one
// else holds it: no other holder, and no reference handed out by block().
// The count is read at every change; a flag cached in the holder would go
// stale when a copy or block() adds a reference, and clearing it in the
// copied-from holder would be a write through a const reference (a data race
// when two threads copy one holder).
//
// A holder belongs to one thread at a time; different holders of one block
// may live on different threads (the count is atomic, and a block is only
// changed by a holder that owns it alone).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace orvex_geometry {

// True when `block` is not null and no other reference shares it. The count
// is read relaxed; the acquire fence orders the caller's coming writes after
// everything the other holders did before they released the block.
template <class Block>
bool holds_alone(const std::shared_ptr<Block>& block) noexcept {
  if (!block || block.use_count() != 1) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

template <class T>
class SharedBuffer {
 public:
  using value_type = T;
  using Block = std::vector<T>;

  // A new, empty block with one holder.
  SharedBuffer() : block_(std::make_shared<Block>()) {}
  // A new block holding `values`.
  explicit SharedBuffer(Block values) : block_(std::make_shared<Block>(std::move(values))) {}
  // An empty holder without a block (the state of a moved-from one): its
  // first change takes one, so a list that stays empty costs no block.
  static SharedBuffer without_block() noexcept { return SharedBuffer(NoBlock{}); }

  // Copies share the block. A moved-from holder is empty and holds no block;
  // it stays usable.
  SharedBuffer(const SharedBuffer&) = default;
  SharedBuffer& operator=(const SharedBuffer&) = default;
  SharedBuffer(SharedBuffer&&) noexcept = default;
  SharedBuffer& operator=(SharedBuffer&&) noexcept = default;
  ~SharedBuffer() = default;

  // Appends one element (copy on write) and returns its index: the length
  // before the append.
  std::uint64_t push(T value) {
    Block& list = mutable_data();
    const auto index = static_cast<std::uint64_t>(list.size());
    list.push_back(std::move(value));
    return index;
  }

  // The list for changing: takes the block alone first (copy on write).
  // The reference is for the change at hand: copying the holder or calling
  // block() while it is in use would let the change show through the copy.
  Block& mutable_data() {
    if (!block_) {
      block_ = std::make_shared<Block>();
    } else if (!holds_alone(block_)) {
      // Copy exactly the current elements into a block of our own.
      block_ = std::make_shared<Block>(block_->begin(), block_->end());
    }
    return *block_;
  }

  // Makes room for `additional` more elements (copy on write).
  void reserve(std::size_t additional) {
    Block& list = mutable_data();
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
  // A reference from block() counts as a holder: the next change copies.
  // is_unique: this holder holds its block alone (its next change copies
  // nothing).
  bool is_unique() const noexcept { return holds_alone(block_); }
  long holder_count() const { return block_.use_count(); }
  bool shares_block_with(const SharedBuffer& other) const {
    return block_ && block_ == other.block_;
  }
  std::shared_ptr<const Block> block() const { return block_; }

 private:
  struct NoBlock {};
  explicit SharedBuffer(NoBlock) noexcept {}

  std::shared_ptr<Block> block_;
};

}  // namespace orvex_geometry
