#pragma once
// Colour of a geometry: four single-precision channels, alpha first.

namespace orvex_geometry {

struct Color {
  float alpha = 1.0f;
  float red = 0.8f;
  float green = 0.8f;
  float blue = 0.8f;

  bool operator==(const Color&) const = default;
};

// The colour used wherever no colour is known: opaque, light grey.
inline constexpr Color kDefaultColor{1.0f, 0.8f, 0.8f, 0.8f};

}  // namespace orvex_geometry
