#pragma once
// The 147 SVG/CSS colour keywords.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvex_parsers {

// Red, green and blue of a colour keyword, matched ignoring ASCII case,
// blanks and underscores ("green yellow" is "greenyellow").
std::optional<std::array<std::uint8_t, 3>> lookup_color_name(std::string_view text) noexcept;

// A colour byte (0 to 255) as a channel of a colour (0 to 1).
inline float byte_channel(std::uint8_t byte) noexcept {
  return static_cast<float>(static_cast<double>(byte) / 255.0);
}

}  // namespace orvex_parsers
