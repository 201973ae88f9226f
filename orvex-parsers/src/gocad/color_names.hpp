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

}  // namespace orvex_parsers
