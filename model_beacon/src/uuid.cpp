#include "uuid.hpp"

#include "platform/fatal.hpp"
#include "platform/random.hpp"
#include "platform/text.hpp"

namespace model_beacon {

std::array<std::uint8_t, 16> os_random_bytes() {
  std::array<std::uint8_t, 16> bytes{};
  std::string failure = platform::read_os_random(bytes);
  if (!failure.empty()) platform::fatal("could not retrieve random bytes for uuid: " + failure);
  return bytes;
}

std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    platform::append_hex_byte(text, bytes[i]);
  }
  return text;
}

std::string new_uuid_v4() { return format_uuid_v4(os_random_bytes()); }

}  // namespace model_beacon
