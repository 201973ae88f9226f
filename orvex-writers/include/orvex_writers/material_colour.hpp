#pragma once
// The material colour of a geometry, picked from its keyed properties.

#include <array>
#include <cstdint>
#include <span>

#include "orvex_geometry/color.hpp"
#include "orvex_geometry/property_list.hpp"

namespace orvex_writers::writer_helper {

// Colour sources: the shape-style JSON's colour, the constrained colour
// ("m_coc") and the feature colour ("Color").
enum class PreferredColor : std::uint8_t { Move, Constrained, Feature };

// The list every writer passes.
inline constexpr std::array<PreferredColor, 3> kPreferredColors = {
    PreferredColor::Move, PreferredColor::Constrained, PreferredColor::Feature};

// The colour of the first source in `preferred` that yields one, looked up
// by first matching key; else alpha 1, red, green and blue 0.8. A style
// text that cannot be read is passed over silently. Never fails.
orvex_geometry::Color pick_preferred_color(std::span<const PreferredColor> preferred,
                                           const orvex_geometry::PropertyList& properties);

}  // namespace orvex_writers::writer_helper
