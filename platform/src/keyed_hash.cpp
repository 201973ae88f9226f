#include "platform/keyed_hash.hpp"

#include <array>
#include <cstring>
#include <random>

#include "platform/random.hpp"

namespace platform {

namespace {

HashKey draw_key() {
  std::array<std::uint8_t, 16> bytes{};
  if (!read_os_random(bytes).empty()) {
    // Without the device file, the library's own source of the system's
    // randomness.
    std::random_device device;
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(device());
  }
  HashKey key;
  std::memcpy(&key.k0, bytes.data(), 8);
  std::memcpy(&key.k1, bytes.data() + 8, 8);
  return key;
}

}  // namespace

const HashKey& run_hash_key() {
  static const HashKey key = draw_key();
  return key;
}

}  // namespace platform
