#include "hosting_server.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "hosting_connections.hpp"
#include "platform/error_report.hpp"
#include "platform/network.hpp"
#include "platform/open_file_limit.hpp"

namespace model_beacon {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Descriptors kept free of connections: listeners, event loops, the root.
constexpr std::size_t reserved_descriptors = 64;
// How long accepting pauses when no descriptor or connection is free.
constexpr std::chrono::milliseconds accept_pause{20};

// How long a connection that has sent nothing is safe from being closed to
// make room: a tenth of the request head timeout, at most a second.
std::chrono::steady_clock::duration shed_grace(const HostingTimeouts& timeouts) {
  return std::min<std::chrono::steady_clock::duration>(timeouts.request_head / 10, std::chrono::seconds(1));
}

struct Worker;

// The event loops of a server, and whose turn it is to take a connection.
struct Loops {
  std::vector<Worker*> all;
  std::atomic<std::size_t> next{0};
};

// One event loop: its own copy of the listener and the connections it took.
//
// Every loop accepts from the shared listener, whichever the kernel wakes
// first, and the connections go to the loops in turn: left to the kernel, ten
// clients could land seven on one loop and three on the other, whose clients
// then wait while the other loop has time to spare.
struct Worker {
  Worker(ServingContext& serving, Loops& loops, bool ipv6)
      : serving(serving), loops(loops), waiters(shed_grace(serving.timeouts)), protocol(ipv6 ? tcp::v6() : tcp::v4()),
        context(1), acceptor(context), pause(context) {}

  void accept() {
    // Every connection is taken: a connection stuck in its request head
    // makes room, else accepting pauses.
    while (serving.connections.load(std::memory_order_relaxed) >= serving.max_connections) {
      if (!waiters.shed_one()) return wait_and_accept();
    }
    acceptor.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
      if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (error) {
        // Out of descriptors or memory: the connection stays queued in the
        // kernel until one is free, without spinning on the listener.
        if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
            error == asio::error::no_memory || error.value() == ENFILE) {
          return wait_and_accept();
        }
        return accept();
      }
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      hand_over(std::move(socket), ConnectionCount(serving));
      accept();
    });
  }

  // Serves `socket` on the loop whose turn it is. The descriptor moves to a
  // socket of that loop (a pending operation of one loop never holds a
  // socket of another, so the loops can be destroyed in any order); where
  // the platform cannot move it, the connection is served here.
  void hand_over(tcp::socket socket, ConnectionCount count) {
    Worker* target = loops.all[loops.next.fetch_add(1, std::memory_order_relaxed) % loops.all.size()];
    if (target != this) {
      boost::system::error_code error;
      const tcp::socket::native_handle_type fd = socket.release(error);
      if (!error) {
        tcp::socket moved(target->context);
        moved.assign(protocol, fd, error);
        if (!error) {
          asio::post(target->context, [target, moved = std::move(moved), count = std::move(count)]() mutable {
            target->serve(std::move(moved), std::move(count));
          });
          return;
        }
        // The other loop could not take it (out of memory): back here, and
        // where this loop cannot take it either, the connection is closed.
        socket.assign(protocol, fd, error);
        if (error) {
          platform::close_socket(fd);
          return;
        }
      }
    }
    serve(std::move(socket), std::move(count));
  }

  // Serves a connection accepted for this loop, on this loop's thread.
  void serve(tcp::socket socket, ConnectionCount count) {
    boost::system::error_code ignored;
    socket.native_non_blocking(true, ignored);
    serve_connection(serving, waiters, std::move(socket), std::move(count));
  }

  void wait_and_accept() {
    pause.expires_after(accept_pause);
    pause.async_wait([this](const boost::system::error_code& error) {
      if (!error) accept();
    });
  }

  ServingContext& serving;
  Loops& loops;
  HeadWaiters waiters;  // outlives the connections that the loop destroys
  tcp protocol;
  asio::io_context context;
  tcp::acceptor acceptor;
  asio::steady_timer pause;
  std::thread thread;
};

}  // namespace

struct HostingServer::Impl {
  explicit Impl(const std::filesystem::path& root) : serving(platform::ServedRoot(root)) {}

  ServingContext serving;
  Loops loops;  // the workers, as they see one another
  std::vector<std::unique_ptr<Worker>> workers;
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> failure;
  bool stopped = false;

  void run(Worker& worker);
};

void HostingServer::Impl::run(Worker& worker) {
  std::optional<std::string> loop_failure;
  try {
    worker.context.run();
  } catch (const std::exception& error) {
    loop_failure = error.what();
  }
  if (loop_failure) {
    {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::move(loop_failure);
    }
    changed.notify_all();
  }
}

HostingServer::HostingServer(const std::filesystem::path& root, platform::ListenSocket listener, unsigned threads,
                             const HostingTimeouts& timeouts)
    : impl_(std::make_unique<Impl>(std::filesystem::path(".") / root)) {
  ServingContext& serving = impl_->serving;
  serving.timeouts = timeouts;
  platform::ignore_broken_pipe_signal();  // a client that drops a download must not end the process
  const std::uint64_t limit = platform::raise_open_file_limit();
  // A connection holds its socket and, while it sends, one file; a third of
  // what is left is the reserve for HTTP/2 connections that send several.
  if (limit > 2 * reserved_descriptors) {
    const std::size_t usable = static_cast<std::size_t>(limit - reserved_descriptors);
    serving.max_connections = usable / 3;
    serving.max_extra_files = usable - 2 * serving.max_connections;
  } else {
    serving.max_connections = 32;
    serving.max_extra_files = 0;
  }

  const bool ipv6 = listener.is_ipv6();
  const unsigned count = std::max(1u, threads);
  for (unsigned i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>(serving, impl_->loops, ipv6);
    platform::ListenSocket copy = listener.duplicate();
    boost::system::error_code error;
    worker->acceptor.assign(ipv6 ? tcp::v6() : tcp::v4(), copy.fd(), error);
    if (error) throw platform::ErrorReport(platform::os_error_message(error.value()));
    copy.release();  // the acceptor owns it now
    worker->acceptor.non_blocking(true, error);
    impl_->loops.all.push_back(worker.get());
    impl_->workers.push_back(std::move(worker));
  }
  // Accepting starts once every loop is listed.
  for (auto& worker : impl_->workers) worker->accept();
  try {
    for (auto& worker : impl_->workers) {
      worker->thread = std::thread([impl = impl_.get(), raw = worker.get()] { impl->run(*raw); });
    }
  } catch (const std::system_error& failure) {
    stop();
    throw platform::ErrorReport(failure.what());
  }
}

HostingServer::~HostingServer() { stop(); }

std::optional<std::string> HostingServer::wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [&] { return impl_->stopped || impl_->failure.has_value(); });
  return impl_->failure;
}

void HostingServer::stop() {
  for (auto& worker : impl_->workers) worker->context.stop();
  for (auto& worker : impl_->workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
  }
  impl_->changed.notify_all();
}

std::size_t HostingServer::max_connections() const { return impl_->serving.max_connections; }

}  // namespace model_beacon
