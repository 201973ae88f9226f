// Drives the hosting stage like the program does after a run with
// --start-server: host_test_driver <output folder> <port> [timeout seconds];
// the optional last argument shortens every wait on a client.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hosting.hpp"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("usage: host_test_driver <output folder> <port> [timeout seconds]\n", stderr);
    return 2;
  }
  const auto integer = [](const char* text, std::int64_t& value) {
    const char* last = text + std::strlen(text);
    auto [end, ec] = std::from_chars(text, last, value);
    return ec == std::errc() && end == last;
  };
  std::int64_t port = 0;
  if (!integer(argv[2], port)) {
    std::fputs("port must be an integer\n", stderr);
    return 2;
  }
  model_beacon::HostingTimeouts timeouts;
  if (argc == 4) {
    std::int64_t seconds = 0;
    if (!integer(argv[3], seconds) || seconds <= 0) {
      std::fputs("timeout must be a positive integer\n", stderr);
      return 2;
    }
    timeouts.request_head = timeouts.idle = timeouts.send = std::chrono::seconds(seconds);
  }
  return model_beacon::host_output_folder(argv[1], port, timeouts) ? 0 : 1;
}
