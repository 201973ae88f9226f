#pragma once
// Random (version 4) UUIDs from the operating system's random source.

#include <array>
#include <cstdint>
#include <string>

namespace model_beacon {

// 16 bytes from the operating system's random source; stops the program when
// the source cannot be read.
std::array<std::uint8_t, 16> os_random_bytes();

// Sets the version nibble to 4 and the variant bits to 10 and writes the 36
// characters: lower-case hexadecimal digits in groups of 8-4-4-4-12.
std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes);

// A new version-4 UUID text; every call draws new random bytes.
std::string new_uuid_v4();

}  // namespace model_beacon
