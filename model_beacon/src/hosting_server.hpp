#pragma once
// The HTTP/1.1 and HTTP/2 (cleartext, prior knowledge and upgrade) server of
// the output folder: one event loop per thread, each accepting from the shared
// listener; every request goes to the static-file service.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/network.hpp"

namespace model_beacon {

// The Server header of every response.
std::string server_header_value();

// How long a connection may wait on its client before it is closed.
struct HostingTimeouts {
  // From the connection's start, or its first byte after an idle wait, to
  // the end of the request head.
  std::chrono::milliseconds request_head{std::chrono::seconds(10)};
  // A keep-alive connection without a request in flight.
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
  // A response that the client does not take any of.
  std::chrono::milliseconds send{std::chrono::seconds(60)};
};

class HostingServer {
 public:
  // Starts `threads` event loops (at least one) serving `root` read-only on
  // `listener`. Raises the process's descriptor limit as far as it may go.
  // Throws an ErrorReport when the root cannot be opened or a loop cannot
  // start.
  HostingServer(const std::filesystem::path& root, platform::ListenSocket listener, unsigned threads,
                const HostingTimeouts& timeouts = {});
  HostingServer(const HostingServer&) = delete;
  HostingServer& operator=(const HostingServer&) = delete;
  // Stops serving.
  ~HostingServer();

  // Blocks until serving ends: after stop(), or when an event loop fails, with
  // that failure's message.
  std::optional<std::string> wait();

  // Ends every event loop and joins its thread; open connections are closed.
  void stop();

  // The most connections served at once; more wait in the listen queue.
  std::size_t max_connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace model_beacon
