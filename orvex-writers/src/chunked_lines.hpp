#pragma once
// The lines of a large geometry, formatted in chunks on the TBB pool: each
// chunk of items goes into a buffer of its own while other chunks are being
// formatted, and the buffers are written to the file in item order, so the
// file gets the same bytes as when every item is formatted straight into it.
// A few chunks are in flight at a time (twice the pool's threads), so the
// text held in memory stays small whatever the geometry's size; beyond two
// threads the chunks get smaller, so that it stays as small whatever the
// thread count. The buffers of written chunks go back to a process-wide
// pool with their memory, so that the next chunks, of this geometry or the
// next, write into memory the system has already handed out instead of
// fresh pages.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include "orvex_writers/file_writer.hpp"
#include "platform/number_text.hpp"

namespace orvex_writers::detail {

// A growable text buffer with the formatting calls of OutputFile.
class TextChunk {
 public:
  TextChunk() = default;
  // A moved-from buffer is empty, with no capacity.
  TextChunk(TextChunk&& other) noexcept
      : data_(std::move(other.data_)),
        used_(std::exchange(other.used_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  TextChunk& operator=(TextChunk&& other) noexcept {
    data_ = std::move(other.data_);
    used_ = std::exchange(other.used_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  void clear() noexcept { used_ = 0; }
  std::size_t capacity() const noexcept { return capacity_; }
  std::string_view text() const noexcept { return {data_.get(), used_}; }

  void write(std::string_view bytes) {
    std::memcpy(reserve(bytes.size()), bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void put(char c) {
    *reserve(1) = c;
    ++used_;
  }
  void write_number(double value) {
    commit(platform::write_number(reserve(platform::kMaxNumberText), value));
  }
  void write_number(float value) {
    commit(platform::write_number(reserve(platform::kMaxNumberText), value));
  }
  void write_integer(std::int64_t value) { commit(platform::write_integer(reserve(24), value)); }
  void write_integer(std::uint64_t value) { commit(platform::write_integer(reserve(24), value)); }

  char* reserve(std::size_t size) {
    if (size > capacity_ - used_) grow(size);
    return data_.get() + used_;
  }
  void commit(char* end) noexcept { used_ = static_cast<std::size_t>(end - data_.get()); }

 private:
  // A chunk's text seldom needs more than the first capacity, so it is seldom
  // copied; its pages take memory only as they are written.
  void grow(std::size_t size) {
    std::size_t capacity = capacity_ == 0 ? std::size_t{1} << 20 : capacity_ * 2;
    while (capacity - used_ < size) capacity *= 2;
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (used_ != 0) std::memcpy(data.get(), data_.get(), used_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

// Text buffers of written chunks, kept with their memory for the chunks
// formatted next (in any writer, on any thread). At most kKeptBytes of idle
// buffers are kept; a buffer given back beyond that is freed.
class TextChunkPool {
 public:
  // Two writers' chunks in flight at once, and room for their growth.
  static constexpr std::size_t kKeptBytes = std::size_t{32} << 20;
  static constexpr std::size_t kKeptBuffers = 128;

  static TextChunkPool& shared() {
    static TextChunkPool pool;
    return pool;
  }

  // An idle buffer, the largest kept, cleared; or an empty one.
  TextChunk take() {
    const std::lock_guard lock(mutex_);
    if (idle_.empty()) return TextChunk{};
    TextChunk chunk = std::move(idle_.back());
    idle_.pop_back();
    idle_bytes_ -= chunk.capacity();
    chunk.clear();
    return chunk;
  }

  // Keeps `chunk`'s memory for a later take() while the pool has room.
  void give_back(TextChunk chunk) noexcept {
    if (chunk.capacity() == 0) return;
    const std::lock_guard lock(mutex_);
    if (idle_.size() == idle_.capacity() || chunk.capacity() > kKeptBytes - idle_bytes_) return;
    idle_bytes_ += chunk.capacity();
    idle_.push_back(std::move(chunk));
    // The largest stays last, taken first: a chunk seldom grows again.
    for (std::size_t i = idle_.size() - 1; i > 0 && idle_[i - 1].capacity() > idle_[i].capacity();
         --i) {
      std::swap(idle_[i - 1], idle_[i]);
    }
  }

  std::size_t idle_bytes() const {
    const std::lock_guard lock(mutex_);
    return idle_bytes_;
  }

 private:
  TextChunkPool() { idle_.reserve(kKeptBuffers); }

  mutable std::mutex mutex_;
  std::vector<TextChunk> idle_;  // by capacity, the largest last
  std::size_t idle_bytes_ = 0;
};

// Room a line takes at most: kNumberRoom a number, kIntegerRoom an
// integer. A line is formatted straight into the room a sink reserves for
// it (reserve, the put_* calls, commit), so that the sink's fill level is
// read and written once a line instead of once a piece.
inline constexpr std::size_t kNumberRoom = platform::kMaxNumberText;
inline constexpr std::size_t kIntegerRoom = 24;

inline char* put_text(char* at, std::string_view text) noexcept {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// "x y z".
inline char* put_triple(char* at, double x, double y, double z) {
  at = platform::write_number(at, x);
  *at++ = ' ';
  at = platform::write_number(at, y);
  *at++ = ' ';
  return platform::write_number(at, z);
}

// `count` times `item`, separated by ", " ("3, 3, 3"), as whole blocks.
inline void write_repeated_item(OutputFile& out, char item, std::uint64_t count) {
  if (count == 0) return;
  out.put(item);
  constexpr std::uint64_t kBlockItems = 16384;
  std::string block;
  for (std::uint64_t i = 0; i < std::min(count - 1, kBlockItems); ++i) {
    block += ", ";
    block += item;
  }
  for (std::uint64_t left = count - 1; left != 0;) {
    const std::uint64_t items = std::min(left, kBlockItems);
    out.write(std::string_view(block).substr(0, 3 * items));
    left -= items;
  }
}

// Items per chunk; a geometry of at most this many items is formatted
// straight into the file.
inline constexpr std::uint64_t kChunkItems = 16384;
// Items in flight at most (chunks of kChunkItems on two threads), and the
// fewest items a chunk is cut down to when more threads share them.
inline constexpr std::uint64_t kItemsInFlight = 4 * kChunkItems;
inline constexpr std::uint64_t kFewestChunkItems = 2048;

// Items per chunk when `tokens` chunks are in flight.
constexpr std::uint64_t chunk_items(std::size_t tokens) noexcept {
  const std::uint64_t shared = kItemsInFlight / (tokens == 0 ? 1 : tokens);
  return shared >= kChunkItems ? kChunkItems : shared <= kFewestChunkItems ? kFewestChunkItems : shared;
}

// Writes items 0 .. count-1 into `out` in order: format(sink, i) formats
// item i into `sink`, an OutputFile or a TextChunk (a generic callable). It
// is called from several threads at once for different items, so it only
// reads what it shares. An I/O error of `out` is raised here.
template <class Format>
void write_in_chunks(OutputFile& out, std::uint64_t count, const Format& format) {
  const int threads = tbb::this_task_arena::max_concurrency();
  if (count <= kChunkItems || threads <= 1) {
    for (std::uint64_t i = 0; i < count; ++i) format(out, i);
    return;
  }
  struct Chunk {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    TextChunk text;
  };
  const auto tokens = static_cast<std::size_t>(2 * threads);
  const std::uint64_t items = chunk_items(tokens);
  // Every chunk made here; their buffers go back to the pool at the end,
  // also when formatting or writing raises.
  struct Chunks {
    std::vector<std::unique_ptr<Chunk>> list;
    ~Chunks() {
      for (auto& chunk : list) TextChunkPool::shared().give_back(std::move(chunk->text));
    }
  } chunks;
  std::vector<Chunk*> idle;
  std::mutex idle_mutex;
  std::uint64_t next = 0;

  tbb::parallel_pipeline(
      tokens,
      tbb::make_filter<void, Chunk*>(
          tbb::filter_mode::serial_in_order,
          [&](tbb::flow_control& control) -> Chunk* {
            if (next >= count) {
              control.stop();
              return nullptr;
            }
            Chunk* chunk = nullptr;
            {
              const std::lock_guard lock(idle_mutex);
              if (idle.empty()) {
                chunks.list.push_back(std::make_unique<Chunk>());
                chunk = chunks.list.back().get();
                chunk->text = TextChunkPool::shared().take();
              } else {
                chunk = idle.back();
                idle.pop_back();
              }
            }
            chunk->begin = next;
            chunk->end = next + items < count ? next + items : count;
            next = chunk->end;
            return chunk;
          }) &
          tbb::make_filter<Chunk*, Chunk*>(tbb::filter_mode::parallel,
                                           [&](Chunk* chunk) {
                                             chunk->text.clear();
                                             for (std::uint64_t i = chunk->begin; i < chunk->end;
                                                  ++i) {
                                               format(chunk->text, i);
                                             }
                                             return chunk;
                                           }) &
          tbb::make_filter<Chunk*, void>(tbb::filter_mode::serial_in_order, [&](Chunk* chunk) {
            out.write(chunk->text.text());
            const std::lock_guard lock(idle_mutex);
            idle.push_back(chunk);
          }));
}

}  // namespace orvex_writers::detail
