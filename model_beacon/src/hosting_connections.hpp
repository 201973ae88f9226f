#pragma once
// What the connections of one event loop share, and how a connection starts.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "hosting_server.hpp"
#include "platform/served_file.hpp"

namespace model_beacon {

// Read-only while the loops run, except the counts.
//
// Descriptors: every connection may hold its socket and one open file; an
// HTTP/2 connection that sends several files at once takes the others from
// a shared reserve, and its further requests wait while the reserve is
// taken. So the connections never need more descriptors than the limit.
struct ServingContext {
  explicit ServingContext(platform::ServedRoot served_root) : root(std::move(served_root)) {}

  // Takes one file from the reserve; false when it is all taken.
  bool take_extra_file() {
    std::size_t taken = extra_files.load(std::memory_order_relaxed);
    while (taken < max_extra_files) {
      if (extra_files.compare_exchange_weak(taken, taken + 1, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  void give_extra_files(std::size_t count) { extra_files.fetch_sub(count, std::memory_order_relaxed); }

  platform::ServedRoot root;
  HostingTimeouts timeouts;
  std::atomic<std::size_t> connections{0};
  std::size_t max_connections = 0;
  std::atomic<std::size_t> extra_files{0};
  std::size_t max_extra_files = 0;
};

// Counts a connection until it is closed. Taken when the connection is
// accepted; it moves with the connection (to the loop that serves it, from
// HTTP/1.1 to HTTP/2).
class ConnectionCount {
 public:
  explicit ConnectionCount(ServingContext& context) : context_(&context) { ++context_->connections; }
  ConnectionCount(ConnectionCount&& other) noexcept : context_(other.context_), counted_(other.counted_) {
    other.counted_ = false;
  }
  ConnectionCount(const ConnectionCount&) = delete;
  ConnectionCount& operator=(const ConnectionCount&) = delete;
  ConnectionCount& operator=(ConnectionCount&&) = delete;
  ~ConnectionCount() { release(); }

  void release() {
    if (counted_) --context_->connections;
    counted_ = false;
  }

 private:
  ServingContext* context_;
  bool counted_ = true;
};

// The time by which a connection must have made progress. Moving it is a
// store: the timer behind it is set again only when it fires before the
// deadline or when the deadline comes earlier than the timer, so a busy
// connection costs no timer operation per request.
class Deadline {
 public:
  using clock = std::chrono::steady_clock;

  explicit Deadline(const boost::asio::any_io_executor& executor) : timer_(executor) {}

  // The deadline becomes `timeout` from now. `make_expired()` gives what runs
  // once it passes without being moved again (a callable that keeps its
  // connection alive); it is called only when the timer must be set.
  template <class MakeExpired>
  void set(std::chrono::milliseconds timeout, MakeExpired make_expired) {
    deadline_ = clock::now() + timeout;
    if (waiting_ && timer_.expiry() <= deadline_) return;
    wait(make_expired());
  }

  // No deadline any more; a wait under way ends without effect.
  void cancel() {
    ++generation_;
    waiting_ = false;
    timer_.cancel();
  }

 private:
  template <class Expired>
  void wait(Expired expired) {
    const std::uint64_t generation = ++generation_;
    waiting_ = true;
    timer_.expires_at(deadline_);
    timer_.async_wait([this, generation, expired = std::move(expired)](const boost::system::error_code& error) mutable {
      // A wait that was replaced or cancelled has nothing to do.
      if (error || generation != generation_) return;
      waiting_ = false;
      if (clock::now() < deadline_) return wait(std::move(expired));
      expired();
    });
  }

  boost::asio::steady_timer timer_;
  clock::time_point deadline_{};
  std::uint64_t generation_ = 0;
  bool waiting_ = false;
};

// A connection that waits for a request head: a new one, or a kept-alive one
// between requests. When every connection is taken and more clients wait to
// be accepted, such a connection makes room (as nginx reuses connections that
// wait for a request).
class HeadWaiter {
 public:
  virtual ~HeadWaiter() = default;
  // True when the client's bytes wait unread: the connection is only slow to
  // be served, not stalled.
  virtual bool has_unread_bytes() = 0;
  // Closes the connection.
  virtual void shed() = 0;

 private:
  friend class HeadWaiters;
  std::list<HeadWaiter*>::iterator position_;
  std::chrono::steady_clock::time_point since_;
  bool listed_ = false;
  bool partial_ = false;
};

// The connections of one event loop that wait for a request head, oldest
// first. Used by that loop's thread only.
class HeadWaiters {
 public:
  // `grace`: how long a connection that has sent nothing of its head is
  // left alone (its client's bytes may be on the way).
  explicit HeadWaiters(std::chrono::steady_clock::duration grace) : grace_(grace) {}

  void add(HeadWaiter& waiter) {
    if (waiter.listed_) return;
    waiter.position_ = waiters_.insert(waiters_.end(), &waiter);
    waiter.since_ = std::chrono::steady_clock::now();
    waiter.listed_ = true;
    waiter.partial_ = false;
  }
  // The connection has sent part of a head and waits for the rest.
  void mark_partial(HeadWaiter& waiter) { waiter.partial_ = true; }
  void remove(HeadWaiter& waiter) {
    if (!waiter.listed_) return;
    waiters_.erase(waiter.position_);
    waiter.listed_ = false;
  }
  // Closes the oldest connection that stalls in part of a head or has sent
  // nothing for the grace time, with nothing of its client's unread; false
  // when there is none among the oldest few.
  bool shed_one() {
    constexpr std::size_t looked_at = 256;
    const auto now = std::chrono::steady_clock::now();
    std::size_t seen = 0;
    for (HeadWaiter* waiter : waiters_) {
      if (++seen > looked_at) break;
      if ((waiter->partial_ || now - waiter->since_ >= grace_) && !waiter->has_unread_bytes()) {
        remove(*waiter);
        waiter->shed();
        return true;
      }
    }
    return false;
  }

 private:
  std::list<HeadWaiter*> waiters_;
  std::chrono::steady_clock::duration grace_;
};

// Serves one accepted connection on the loop that runs `socket`: HTTP/2 when
// it starts with the HTTP/2 preface, else HTTP/1.1 (which may upgrade to
// HTTP/2).
void serve_connection(ServingContext& context, HeadWaiters& waiters, boost::asio::ip::tcp::socket socket,
                      ConnectionCount count);

// Serves HTTP/2 on `socket`, whose first `received` bytes were already read.
void serve_http2(ServingContext& context, boost::asio::ip::tcp::socket socket, ConnectionCount count,
                 std::string_view received);

// The same after an HTTP/1.1 request that asked to upgrade: `settings` is the
// decoded HTTP2-Settings payload, the request becomes stream 1, and
// `received` holds what the client sent after the request.
struct UpgradedRequest {
  std::string method;
  std::string target;
  std::string range;
  bool has_range = false;
};
void serve_upgraded_http2(ServingContext& context, boost::asio::ip::tcp::socket socket, ConnectionCount count,
                          std::string_view settings, const UpgradedRequest& request, std::string_view received);

}  // namespace model_beacon
