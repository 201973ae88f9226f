#pragma once
// Keyed properties: the short list of (key, value) entries that describes a
// geometry as a whole (colour, style JSON, shape type, object name, header
// entries of the source file, ...). The list is ordered and keys are not
// unique; lookups take the first match.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvex_geometry/color.hpp"

namespace orvex_geometry {

// ---- keys -----------------------------------------------------------------

// Key of a seismic-volume setting. `number` belongs to the key only for
// kind 6 (an extended header).
struct SegyKey {
  std::uint16_t kind = 0;
  std::uint16_t number = 0;
};

// Key of a download reference: "m_replace_download" or
// "m_additional_download", followed by "_" and the name when there is one.
struct Download {
  std::optional<std::string> name;
  bool replace = false;
};

struct PropertyKey {
  // Alternatives without payload; the variant index is the key's ordinal.
  struct Color {};
  struct Coc {};
  struct Gid {};
  struct ObjectName {};
  struct CapturedVersion {};
  struct SubfeatureKind {};
  struct SubfeatureImageMetadata {};
  struct ShapeStyle {};
  struct ShapeType {};
  struct RelativeSurfaceSectionHeight {};
  struct WebPopTilingLimit {};
  struct Custom {
    std::string text;
  };

  using Variant = std::variant<Color,                          // 0 "Color"
                               Coc,                            // 1 "m_coc"
                               Gid,                            // 2 "m_gid"
                               ObjectName,                     // 3 "oname"
                               CapturedVersion,                // 4
                               SubfeatureKind,                 // 5
                               SubfeatureImageMetadata,        // 6
                               SegyKey,                        // 7
                               ShapeStyle,                     // 8 "shapestyle"
                               ShapeType,                      // 9 "shapetype"
                               Download,                       // 10
                               RelativeSurfaceSectionHeight,   // 11
                               WebPopTilingLimit,              // 12
                               Custom>;                        // 13 free text
  Variant value;

  PropertyKey() = default;
  template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, PropertyKey>)
  PropertyKey(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

  static PropertyKey custom(std::string text) { return PropertyKey{Custom{std::move(text)}}; }

  std::size_t ordinal() const { return value.index(); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value); }

  // Equal variants, and: Segy the same kind (and number for kind 6);
  // Download the same replace flag and the same optional name; Custom the
  // same text bytes.
  friend bool operator==(const PropertyKey& a, const PropertyKey& b);
};

// The key's text form ("Color", "m_coc", "m_extended_header_12", the custom
// text itself, ...).
std::string key_text(const PropertyKey& key);

// ---- values ---------------------------------------------------------------

// Opaque payloads that are only carried along and copied bit for bit.
struct PlainValue16 {
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const PlainValue16&) const = default;
};
struct PlainValue12 {
  std::uint64_t first = 0;
  std::uint32_t second = 0;
  bool operator==(const PlainValue12&) const = default;
};

struct PropertyValue {
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct Plain1 : PlainValue16 {};
  struct Plain2 : PlainValue16 {};
  struct Plain4 : PlainValue16 {};

  using Variant = std::variant<Empty,         // 0 nothing (lookup miss; inherits)
                               Plain1,        // 1 carried only
                               Plain2,        // 2 carried only
                               std::string,   // 3 text
                               Plain4,        // 4 carried only
                               Color,         // 5 colour
                               PlainValue12>; // 6 carried only
  Variant value;

  PropertyValue() = default;
  template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, PropertyValue>)
  PropertyValue(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

  std::size_t ordinal() const { return value.index(); }
  bool is_empty() const { return value.index() == 0; }
  // The text or colour when the value holds one, else nullptr.
  const std::string* text() const { return std::get_if<std::string>(&value); }
  const Color* color() const { return std::get_if<Color>(&value); }

  bool operator==(const PropertyValue&) const = default;
};

// The one shared, immutable empty value that missed lookups refer to.
const PropertyValue& empty_property_value();

// ---- the list -------------------------------------------------------------

struct PropertyEntry {
  PropertyKey key;
  PropertyValue value;
  bool operator==(const PropertyEntry&) const = default;
};

using PropertyList = std::vector<PropertyEntry>;

// The value of the first entry whose key equals `key`, or the shared empty
// value. Never fails, never changes the list.
const PropertyValue& find_property(const PropertyList& list, PropertyKey key);

// Merges an enclosing object's entries into a part's own list: for each
// object entry in order, an own entry with an equal key (first match) keeps
// its value unless it holds the empty value, in which case it takes the
// object's value; without an equal key the object's entry is appended.
// Long lists find the first entry of a key through a table keyed by the
// run's hash, so the work follows the entries, not their pairs.
PropertyList inherit_properties(PropertyList own, PropertyList inherited);

}  // namespace orvex_geometry
