#pragma once
// The HTTP/1.1 and HTTP/2 (cleartext, prior knowledge and upgrade) server of
// the output folder: several event loops share one listener; a guard answers
// 405 and 404 and picks the file that the static-file handler then streams.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/network.hpp"

namespace model_beacon {

// The Server header of every response.
std::string server_header_value();

class HostingServer {
 public:
  // Starts `threads` event loops (at least one) serving `root` read-only on
  // `listener`. Throws an ErrorReport when the root cannot be resolved or a
  // loop cannot start.
  HostingServer(const std::filesystem::path& root, platform::ListenSocket listener, unsigned threads);
  HostingServer(const HostingServer&) = delete;
  HostingServer& operator=(const HostingServer&) = delete;
  // Stops serving.
  ~HostingServer();

  // Blocks until serving ends: after stop(), or when an event loop fails, with
  // that failure's message.
  std::optional<std::string> wait();

  // Ends every event loop: the listener closes, open connections are given a
  // short time to finish, then the loops are joined.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace model_beacon
