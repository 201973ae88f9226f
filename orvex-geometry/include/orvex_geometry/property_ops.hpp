#pragma once
// Operations on whole property columns used when geometries are converted or
// joined: filtering a column by a keep list, merging the columns of one more
// part into the columns gathered so far, and reading / appending single
// elements as owned, typed values.
//
// A column is never changed while another holder shares its container: filter
// gives the column a new container, the others apply make_unique first.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvex_geometry/property.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "platform/fatal.hpp"

namespace orvex_geometry {

// The owned value type of one element of a column of kind K: what the
// container's push takes (int64, float, double, bool, std::string, the list
// types, DateTime).
template <PropertyType K>
using ElementValueOf = typename ContainerOfT<K>::Value;

// One element of a column as a value of its own: none (no element at the
// index asked for), or the column's type with an optional value (empty for an
// element without data). Owns its text or list.
struct ElementValue {
  using Variant = std::variant<std::monostate,                                               // none
                               std::optional<ElementValueOf<PropertyType::Int64>>,       // 1
                               std::optional<ElementValueOf<PropertyType::Float32>>,     // 2
                               std::optional<ElementValueOf<PropertyType::Float64>>,     // 3
                               std::optional<ElementValueOf<PropertyType::Bool>>,        // 4
                               std::optional<ElementValueOf<PropertyType::String>>,      // 5
                               std::optional<ElementValueOf<PropertyType::VecInt64>>,    // 6
                               std::optional<ElementValueOf<PropertyType::VecFloat32>>,  // 7
                               std::optional<ElementValueOf<PropertyType::VecFloat64>>,  // 8
                               std::optional<ElementValueOf<PropertyType::VecBool>>,     // 9
                               std::optional<ElementValueOf<PropertyType::Timestamp>>>;  // 10
  Variant value;

  // The element of type K holding `content` (none = an empty element).
  template <PropertyType K>
  static ElementValue of(std::optional<ElementValueOf<K>> content) {
    return ElementValue{
        Variant(std::in_place_index<static_cast<std::size_t>(K) + 1>, std::move(content))};
  }
  static ElementValue none() { return ElementValue{}; }

  bool is_none() const { return value.index() == 0; }
  // The column type, or none for the none value.
  std::optional<PropertyType> type() const {
    if (is_none()) return std::nullopt;
    return static_cast<PropertyType>(value.index() - 1);
  }
  // The optional content when this holds type K, else nullptr.
  template <PropertyType K>
  const std::optional<ElementValueOf<K>>* get_if() const {
    return std::get_if<static_cast<std::size_t>(K) + 1>(&value);
  }

  bool operator==(const ElementValue&) const = default;
};

// Keeps the elements i of `column` whose keep[i] is true, in order, in a new
// container (one holder); empty elements stay empty. A keep
// list whose length differs from the column's fails with "Property length and
// filter list mismatch" and leaves the column as it was.
void filter(Property& column, const std::vector<bool>& keep);

// The columns gathered so far while the parts of one geometry are joined.
// Start with no columns and `unset` true.
struct AccumulatedColumns {
  std::vector<Property> columns;
  bool unset = true;
  // The names of the last part's columns as the part gave them, and the
  // order that sorted them: parts mostly carry copies of one list, which
  // take that order again without comparing their names.
  std::vector<ColumnName> last_names;
  std::vector<std::size_t> last_order;
};

// Sorts the part's columns by name (byte order, stable). The first part's
// columns become the accumulated ones; a later part must have the same number
// of columns ("Geometry parts should have the same number of properties"),
// the same names position by position ("Geometry parts should have the same
// properties") and the same types (GeometryError PropertyTypeMismatch); its
// values are then appended to the accumulated columns. Alignments are kept
// from the first part. On failure the positions before the failing one may
// already hold appended values: the caller discards the partial result.
void merge_part_properties(AccumulatedColumns& accumulated, std::vector<Property> part_columns);

// Element `index` of `column`, or none when index >= len.
ElementValue property_value_at(const Property& column, std::uint64_t index);

// Appends `value` to `column` (after make_unique) and returns its index (the
// length before). A none value or one of another type fails with "Property
// type mismatch" and leaves the column as it was.
std::uint64_t copy_property_values(Property& column, ElementValue value);

// Calls f(std::integral_constant<PropertyType, K>{}) for the runtime type.
template <class F>
decltype(auto) dispatch_property_type(PropertyType type, F&& f) {
  switch (type) {
    case PropertyType::Int64:
      return f(std::integral_constant<PropertyType, PropertyType::Int64>{});
    case PropertyType::Float32:
      return f(std::integral_constant<PropertyType, PropertyType::Float32>{});
    case PropertyType::Float64:
      return f(std::integral_constant<PropertyType, PropertyType::Float64>{});
    case PropertyType::Bool:
      return f(std::integral_constant<PropertyType, PropertyType::Bool>{});
    case PropertyType::String:
      return f(std::integral_constant<PropertyType, PropertyType::String>{});
    case PropertyType::VecInt64:
      return f(std::integral_constant<PropertyType, PropertyType::VecInt64>{});
    case PropertyType::VecFloat32:
      return f(std::integral_constant<PropertyType, PropertyType::VecFloat32>{});
    case PropertyType::VecFloat64:
      return f(std::integral_constant<PropertyType, PropertyType::VecFloat64>{});
    case PropertyType::VecBool:
      return f(std::integral_constant<PropertyType, PropertyType::VecBool>{});
    case PropertyType::Timestamp:
      return f(std::integral_constant<PropertyType, PropertyType::Timestamp>{});
  }
  platform::unreachable("property type out of range");
}

}  // namespace orvex_geometry
