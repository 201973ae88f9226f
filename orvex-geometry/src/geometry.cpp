/*
 * Runtime side of Geometry: kind names for messages, header access across every payload type, and
 * a fatal report when a payload is read as the wrong kind. It also provides set_kind, which
 * relabels a geometry between kinds whose variant alternatives hold the same payload type.
 * set_kind treats each GeometryKind value as the index of its variant alternative.
 */
#include "orvex_geometry/geometry.hpp"

#include <string>

#include "platform/fatal.hpp"

namespace orvex_geometry {

std::string_view geometry_kind_name(GeometryKind kind) {
  switch (kind) {
    case GeometryKind::PointSet: return "PointSet";
    case GeometryKind::Tin: return "Tin";
    case GeometryKind::MultiLine: return "MultiLine";
    case GeometryKind::Tetrahedral: return "Tetrahedral";
    case GeometryKind::Voxet: return "Voxet";
    case GeometryKind::SGrid: return "SGrid";
    case GeometryKind::ElevationGrid: return "ElevationGrid";
    case GeometryKind::Segy: return "Segy";
    case GeometryKind::AltVoxet: return "AltVoxet";
    case GeometryKind::Collection: return "Collection";
    case GeometryKind::Subdivided: return "Subdivided";
  }
  platform::unreachable("geometry kind out of range");
}

GeometryHeader& Geometry::header() {
  // Every payload type has a header member, so one generic lambda serves all alternatives.
  return visit([](auto& payload) -> GeometryHeader& { return payload.header; });
}

const GeometryHeader& Geometry::header() const {
  return visit([](const auto& payload) -> const GeometryHeader& { return payload.header; });
}

void Geometry::kind_mismatch(GeometryKind wanted) const {
  platform::fatal(std::string("geometry of kind ") + std::string(geometry_kind_name(kind())) +
                  " used as " + std::string(geometry_kind_name(wanted)));
}

namespace {

template <std::size_t... Indices>
void move_payload_to(Geometry::Variant& value, std::size_t target,
                     std::index_sequence<Indices...>) {
  // Moves the payload of type `Payload` out and places it under `target`.
  auto place = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    using Payload = std::variant_alternative_t<I, Geometry::Variant>;
    visit(
        [&](auto& current) {
          // A payload moves only when its type equals the target alternative's type; otherwise the
          // run stops fatally. Example: Voxet and ElevationGrid both hold a RegularGrid, which
          // build_elevation_grid relies on.
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(current)>, Payload>) {
            // The payload is moved into a local first because emplace destroys the current
            // alternative, which current refers to.
            Payload moved = std::move(current);
            value.template emplace<I>(std::move(moved));
          } else {
            platform::fatal("geometry kinds of different payloads cannot be exchanged");
          }
        },
        value);
  };
  ((target == Indices ? (place(std::integral_constant<std::size_t, Indices>{}), 0) : 0), ...);
}

}  // namespace

void Geometry::set_kind(GeometryKind kind) {
  // When the kind is already the same, nothing is moved.
  if (kind == this->kind()) return;
  const auto target = static_cast<std::size_t>(kind);
  if (target >= std::variant_size_v<Variant>) platform::unreachable("geometry kind out of range");
  move_payload_to(value, target, std::make_index_sequence<std::variant_size_v<Variant>>{});
}

std::string_view geometry_name(const Geometry& geometry) { return geometry.header().name; }

const PropertyValue& get_property(const Geometry& geometry, PropertyKey key) {
  return find_property(geometry.header().properties, std::move(key));
}

// Returns the geometry as given, with no change.
Geometry convert_geometry_kind(Geometry geometry) { return geometry; }

}  // namespace orvex_geometry
