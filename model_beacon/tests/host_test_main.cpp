// Drives the hosting stage like the program does after a run with
// --start-server: host_test_driver <output folder> <port>.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hosting.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: host_test_driver <output folder> <port>\n", stderr);
    return 2;
  }
  std::int64_t port = 0;
  const char* last = argv[2] + std::strlen(argv[2]);
  auto [end, ec] = std::from_chars(argv[2], last, port);
  if (ec != std::errc() || end != last) {
    std::fputs("port must be an integer\n", stderr);
    return 2;
  }
  return model_beacon::host_output_folder(argv[1], port) ? 0 : 1;
}
