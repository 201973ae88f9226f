/*
 * Names property types, converts calendar timestamps to and from day counts and milliseconds, and
 * creates typed property columns and appends to them. A column's values sit in a shared
 * PropertyContainer. make_unique gives a writer its own store, cloning a shared one first, and
 * push_value goes through it before appending so that columns sharing the old store keep their
 * values. Every new column starts with Points alignment and an empty store that
 * new_property_container picks from its type.
 */
#include "orvex_geometry/property.hpp"

#include <chrono>

#include "orvex_geometry/geometry_error.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "orvex_geometry/shared_buffer.hpp"
#include "platform/fatal.hpp"

namespace orvex_geometry {

namespace detail {

// Stops through platform::fatal instead of raising a GeometryError.
void container_kind_mismatch() { platform::fatal("appended property containers are of one kind"); }

}  // namespace detail

std::string_view property_type_name(PropertyType type) {
  switch (type) {
    case PropertyType::Int64: return "Int64";
    case PropertyType::Float32: return "Float32";
    case PropertyType::Float64: return "Float64";
    case PropertyType::Bool: return "Bool";
    case PropertyType::String: return "String";
    case PropertyType::VecInt64: return "VecInt64";
    case PropertyType::VecFloat32: return "VecFloat32";
    case PropertyType::VecFloat64: return "VecFloat64";
    case PropertyType::VecBool: return "VecBool";
    case PropertyType::Timestamp: return "Timestamp";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  platform::unreachable("property type out of range");
}

// ---- timestamps -------------------------------------------------------------

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Floor division for a positive divisor.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  // C++ division truncates toward zero, so an inexact negative quotient is lowered by one:
  // floor_div(-1, 1000) gives 0 - 1 = -1, while 999 / 1000 stays 0.
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

}  // namespace

std::optional<DateTime> make_date_time(int year, unsigned month, unsigned day, unsigned hour,
                                       unsigned minute, unsigned second, unsigned nanosecond) {
  // The year bounds are those std::chrono::year can hold; a second of 60 is refused, so leap
  // seconds cannot be expressed.
  if (year < -32767 || year > 32767 || hour >= 24 || minute >= 60 || second >= 60 ||
      nanosecond >= 1'000'000'000U) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                         std::chrono::day{day}};
  // ok() rejects month 13 or a day past the month's end, such as February 30.
  if (!date.ok()) return std::nullopt;
  DateTime value;
  // sys_days counts from 1970-01-01, so that date gives 0 and the day before it gives -1.
  value.days = std::chrono::sys_days{date}.time_since_epoch().count();
  value.seconds_of_day = hour * 3600U + minute * 60U + second;
  value.nanoseconds = nanosecond;
  return value;
}

CivilDate civil_date(const DateTime& value) {
  // The inverse of the day count in make_date_time; the time of day is ignored.
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{value.days}}};
  return CivilDate{static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                   static_cast<unsigned>(date.day())};
}

std::int64_t timestamp_millis(const DateTime& value) {
  // days * 86400 + seconds, * 1000, + ms; checked because a DateTime may be
  // put together by hand.
  std::int64_t seconds = 0;
  std::int64_t millis = 0;
  // Nanoseconds are truncated to whole milliseconds: days 1, seconds_of_day 1 and nanoseconds
  // 2'500'000 give 86401 * 1000 + 2 = 86401002.
  if (__builtin_mul_overflow(value.days, kSecondsPerDay, &seconds) ||
      __builtin_add_overflow(seconds, static_cast<std::int64_t>(value.seconds_of_day), &seconds) ||
      __builtin_mul_overflow(seconds, std::int64_t{1000}, &millis) ||
      __builtin_add_overflow(millis, static_cast<std::int64_t>(value.nanoseconds / 1'000'000U),
                             &millis)) {
    platform::fatal("timestamp out of range");
  }
  return millis;
}

DateTime date_time_from_millis(std::int64_t millis) {
  const std::int64_t seconds = floor_div(millis, 1000);
  const std::int64_t days = floor_div(seconds, kSecondsPerDay);
  DateTime value;
  value.days = days;
  // Floor division keeps the time of day non-negative before the epoch: millis -1 gives seconds
  // -1, days -1, seconds_of_day 86399 and nanoseconds 999'000'000.
  value.seconds_of_day = static_cast<std::uint32_t>(seconds - days * kSecondsPerDay);
  value.nanoseconds = static_cast<std::uint32_t>(millis - seconds * 1000) * 1'000'000U;
  return value;
}

// ---- columns -------------------------------------------------------------------

bool Property::is_unique() const noexcept { return holds_alone(values); }

// The returned reference stays valid only until column.values is replaced, for instance by a later
// call that has to clone.
PropertyContainer& make_unique(Property& column) {
  if (!column.values) {
    // A default-constructed column: give it an empty store of its type.
    column.values = new_property_container(column.type);
  } else if (!holds_alone(column.values)) {
    // Copy on write: writes through the clone no longer reach other columns that shared the old
    // store, and those keep their values.
    std::shared_ptr<PropertyContainer> copy = column.values->clone_shared();
    column.values = std::move(copy);
  }
  return *column.values;
}

std::unique_ptr<PropertyContainer> new_property_container(PropertyType type) {
  switch (type) {
    case PropertyType::Int64: return std::make_unique<Int64Column>();
    case PropertyType::Float32: return std::make_unique<Float32Column>();
    case PropertyType::Float64: return std::make_unique<Float64Column>();
    case PropertyType::Bool: return std::make_unique<BoolColumn>();
    case PropertyType::String: return std::make_unique<StringColumn>();
    case PropertyType::VecInt64: return std::make_unique<VecInt64Column>();
    case PropertyType::VecFloat32: return std::make_unique<VecFloat32Column>();
    case PropertyType::VecFloat64: return std::make_unique<VecFloat64Column>();
    case PropertyType::VecBool: return std::make_unique<VecBoolColumn>();
    case PropertyType::Timestamp: return std::make_unique<TimestampColumn>();
  }
  platform::unreachable("property type out of range");
}

Property new_property(PropertyType type, ColumnName name) {
  // Every column made here is aligned to points; callers that need another alignment set it
  // afterwards, as column_rows does.
  return Property(PropertyAlignment::Points, type, new_property_container(type),
                  std::move(name));
}

Property new_int64_property(ColumnName name) {
  return new_property(PropertyType::Int64, std::move(name));
}
Property new_float32_property(ColumnName name) {
  return new_property(PropertyType::Float32, std::move(name));
}
Property new_float64_property(ColumnName name) {
  return new_property(PropertyType::Float64, std::move(name));
}
Property new_bool_property(ColumnName name) {
  return new_property(PropertyType::Bool, std::move(name));
}
Property new_string_property(ColumnName name) {
  return new_property(PropertyType::String, std::move(name));
}
Property new_vec_int64_property(ColumnName name) {
  return new_property(PropertyType::VecInt64, std::move(name));
}
Property new_vec_float32_property(ColumnName name) {
  return new_property(PropertyType::VecFloat32, std::move(name));
}
Property new_vec_float64_property(ColumnName name) {
  return new_property(PropertyType::VecFloat64, std::move(name));
}
Property new_vec_bool_property(ColumnName name) {
  return new_property(PropertyType::VecBool, std::move(name));
}
Property new_timestamp_property(ColumnName name) {
  return new_property(PropertyType::Timestamp, std::move(name));
}

namespace {

template <class Column>
std::uint64_t push_value(Property& column, std::optional<typename Column::Value> value,
                         std::source_location location) {
  // Because the type field is checked first, a mismatched column is refused before make_unique can
  // clone its store.
  if (column.type != Column::kKind) raise(GeometryError::PropertyTypeMismatch{}, location);
  // The new value's row index is the length before the push, e.g. 0 for an empty column.
  const std::uint64_t index = column.len();
  auto* values = as_any_mut<Column>(make_unique(column));
  // A column whose store does not match its type field was put together by
  // hand; refuse it like a column of another type.
  if (!values) raise(GeometryError::PropertyTypeMismatch{}, location);
  values->push(std::move(value));
  return index;
}

}  // namespace

std::uint64_t push_int64_value(Property& column, std::optional<std::int64_t> value,
                               std::source_location location) {
  return push_value<Int64Column>(column, value, location);
}
std::uint64_t push_float64_value(Property& column, std::optional<double> value,
                                 std::source_location location) {
  return push_value<Float64Column>(column, value, location);
}
std::uint64_t push_float32_value(Property& column, std::optional<float> value,
                                 std::source_location location) {
  return push_value<Float32Column>(column, value, location);
}

}  // namespace orvex_geometry
