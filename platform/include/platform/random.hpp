#pragma once
// The operating system's random source.

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// Fills `out` with bytes from the operating system's random source. Returns
// an empty text on success, else the reason it could not.
std::string read_os_random(std::span<std::uint8_t> out);

}  // namespace platform
