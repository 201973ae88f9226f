#pragma once
// Per-element property columns. A Property is one named column (one value per
// vertex/node or per element/cell) whose values live in a PropertyContainer
// held through a shared pointer: copies of a column share the container, and
// a holder copies it only right before it changes values that another holder
// also sees (make_unique). The concrete containers are in
// property_container_types.hpp.

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "orvex_geometry/column_name.hpp"

namespace orvex_geometry {

// The value type of a column; the numbers are fixed.
enum class PropertyType : std::uint8_t {
  Int64 = 0,
  Float32 = 1,
  Float64 = 2,
  Bool = 3,
  String = 4,
  VecInt64 = 5,
  VecFloat32 = 6,
  VecFloat64 = 7,
  VecBool = 8,
  Timestamp = 9,
};

// "Int64", "Float32", ... "Timestamp".
std::string_view property_type_name(PropertyType type);

// What one element belongs to.
enum class PropertyAlignment : std::uint8_t {
  Points = 0,  // one value per vertex of a mesh or node of a grid
  Cells = 1,   // one value per element of a mesh or cell of a grid
};

// ---- timestamps -------------------------------------------------------------

// A date and time of day without time zone (read as UTC): whole days since
// 1970-01-01 (negative before), the second of the day and the nanosecond.
struct DateTime {
  std::int64_t days = 0;
  std::uint32_t seconds_of_day = 0;  // below 86400
  std::uint32_t nanoseconds = 0;     // below 1'000'000'000
  bool operator==(const DateTime&) const = default;
};

// A valid calendar date-time, or none (month 1-12, day within the month,
// hour < 24, minute < 60, second < 60, nanosecond < 1e9, year -32767..32767).
std::optional<DateTime> make_date_time(int year, unsigned month, unsigned day,
                                       unsigned hour = 0, unsigned minute = 0,
                                       unsigned second = 0, unsigned nanosecond = 0);

struct CivilDate {
  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  bool operator==(const CivilDate&) const = default;
};
CivilDate civil_date(const DateTime& value);

// Milliseconds since 1970-01-01 00:00:00; sub-millisecond digits are dropped.
std::int64_t timestamp_millis(const DateTime& value);
// The inverse with floor division: negative counts give dates before 1970
// (-1 is 1969-12-31 23:59:59.999).
DateTime date_time_from_millis(std::int64_t millis);

// ---- the container interface ---------------------------------------------------

// The type-independent operations of a column's value store. Each concrete
// container (property_container_types.hpp) adds the typed ones: get, push,
// set and iteration, with std::optional standing for an empty element.
// Indices passed to swap (and to the typed get/set) must be below len();
// callers check first.
class PropertyContainer {
 public:
  virtual ~PropertyContainer() = default;

  virtual PropertyType type() const = 0;
  // Room for exactly `n` more elements; nothing changes if it is there.
  virtual void reserve(std::uint64_t n) = 0;
  virtual void shrink_to_fit() = 0;
  virtual std::uint64_t len() const = 0;
  bool is_empty() const { return len() == 0; }
  // True when element `index` is empty (no data).
  virtual bool is_no_data(std::uint64_t index) const = 0;
  // Appends one empty element.
  virtual void push_empty() = 0;
  virtual void swap(std::uint64_t i, std::uint64_t j) = 0;
  // A deep copy of the same kind.
  virtual std::unique_ptr<PropertyContainer> clone_box() const = 0;
  // The same for a shared holder: the copy and its count in one block.
  virtual std::shared_ptr<PropertyContainer> clone_shared() const = 0;
  // Moves every element of `other` to the end of this container, in order,
  // leaving `other` empty. `other` must be of the same kind: callers compare
  // column types first; another kind is a broken invariant and stops the
  // program.
  virtual void append(PropertyContainer& other) = 0;
  virtual void clear() = 0;
  // Keeps the first `n` elements; no change when n >= len().
  virtual void truncate(std::uint64_t n) = 0;

 protected:
  PropertyContainer() = default;
  PropertyContainer(const PropertyContainer&) = default;
  PropertyContainer& operator=(const PropertyContainer&) = default;
  PropertyContainer(PropertyContainer&&) = default;
  PropertyContainer& operator=(PropertyContainer&&) = default;
};

// Recovering the concrete container (nullptr when it is another kind).
template <class Concrete>
const Concrete* as_any(const PropertyContainer& container) {
  return dynamic_cast<const Concrete*>(&container);
}
template <class Concrete>
Concrete* as_any_mut(PropertyContainer& container) {
  return dynamic_cast<Concrete*>(&container);
}
template <class Concrete>
std::unique_ptr<Concrete> into_any(std::unique_ptr<PropertyContainer> container) {
  if (auto* concrete = dynamic_cast<Concrete*>(container.get())) {
    container.release();
    return std::unique_ptr<Concrete>(concrete);
  }
  return nullptr;
}

// ---- the column -------------------------------------------------------------------

struct Property {
  PropertyAlignment alignment = PropertyAlignment::Points;
  PropertyType type = PropertyType::Int64;
  // Never null for a column made by a constructor below. Copies of a column
  // share it; make_unique decides by its count whether to copy it.
  std::shared_ptr<PropertyContainer> values;
  // Shared with the copies of the column (see column_name.hpp).
  ColumnName name;

  Property() = default;
  Property(PropertyAlignment alignment, PropertyType type,
           std::shared_ptr<PropertyContainer> values, ColumnName name)
      : alignment(alignment), type(type), values(std::move(values)), name(std::move(name)) {}

  // No other reference shares `values`: the next change copies nothing.
  bool is_unique() const noexcept;
  std::uint64_t len() const { return values ? values->len() : 0; }
  bool is_empty() const { return len() == 0; }
  // Read access to the values.
  const PropertyContainer& container() const { return *values; }
  // The concrete container, or nullptr when it is of another kind.
  template <class Concrete>
  const Concrete* as() const {
    return values ? as_any<Concrete>(*values) : nullptr;
  }
};

// Copy on write: makes this holder the only holder of its container (keeping
// it when no one else holds it, else replacing the reference by a deep copy)
// and returns the container for changing.
PropertyContainer& make_unique(Property& column);

// Same, recovering the concrete container; nullptr when the column is of
// another kind (then nothing is copied).
template <class Concrete>
Concrete* make_unique_as(Property& column) {
  if (column.type != Concrete::kKind) return nullptr;
  if (column.values && !as_any<Concrete>(*column.values)) return nullptr;
  return as_any_mut<Concrete>(make_unique(column));
}

// A new empty container of the given type.
std::unique_ptr<PropertyContainer> new_property_container(PropertyType type);

// Typed constructors: an empty column named `name` with a new container (one
// reference), the matching type and alignment Points; the caller sets
// `alignment`.
Property new_property(PropertyType type, ColumnName name);
Property new_int64_property(ColumnName name);
Property new_float32_property(ColumnName name);
Property new_float64_property(ColumnName name);
Property new_bool_property(ColumnName name);
Property new_string_property(ColumnName name);
Property new_vec_int64_property(ColumnName name);
Property new_vec_float32_property(ColumnName name);
Property new_vec_float64_property(ColumnName name);
Property new_vec_bool_property(ColumnName name);
Property new_timestamp_property(ColumnName name);

// Value pushes used while reading: append one element (none = empty) after
// make_unique and return its index (the length before the push). A column of
// another type is refused with the GeometryError PropertyTypeMismatch report
// (nothing is appended): which type a column has can depend on the request
// of a caller, so this is not a broken invariant.
std::uint64_t push_int64_value(Property& column, std::optional<std::int64_t> value,
                               std::source_location location = std::source_location::current());
std::uint64_t push_float64_value(Property& column, std::optional<double> value,
                                 std::source_location location = std::source_location::current());
std::uint64_t push_float32_value(Property& column, std::optional<float> value,
                                 std::source_location location = std::source_location::current());

}  // namespace orvex_geometry
