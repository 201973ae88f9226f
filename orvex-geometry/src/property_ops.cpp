#include "orvex_geometry/property_ops.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>

#include "orvex_geometry/geometry_error.hpp"
#include "platform/error_report.hpp"

namespace orvex_geometry {

namespace {

template <PropertyType K>
using Kind = std::integral_constant<PropertyType, K>;

// Element `index` of a concrete container as an owned optional value.
template <PropertyType K>
std::optional<ElementValueOf<K>> owned_element(const ContainerOfT<K>& values, std::uint64_t index) {
  auto element = values.get(index);
  if (!element) return std::nullopt;
  if constexpr (std::is_same_v<ElementValueOf<K>, std::remove_cvref_t<decltype(*element)>>) {
    return std::move(*element);
  } else {
    // A read-only view (text or list) copied into an owned value.
    return ElementValueOf<K>(element->begin(), element->end());
  }
}

// The concrete container of a column, refusing a store whose kind does not
// match the column's type (a hand-built column).
template <PropertyType K>
const ContainerOfT<K>& concrete(const Property& column) {
  const auto* values = column.as<ContainerOfT<K>>();
  if (!values) raise(GeometryError::PropertyTypeMismatch{});
  return *values;
}

}  // namespace

void filter(Property& column, const std::vector<bool>& keep) {
  const std::uint64_t n = column.len();
  if (n != keep.size()) throw platform::ErrorReport("Property length and filter list mismatch");
  std::shared_ptr<PropertyContainer> filtered =
      dispatch_property_type(column.type, [&]<PropertyType K>(Kind<K>) {
        auto result = std::make_shared<ContainerOfT<K>>();
        if (n == 0) return std::shared_ptr<PropertyContainer>(std::move(result));
        const auto& values = concrete<K>(column);
        const auto kept = static_cast<std::uint64_t>(std::count(keep.begin(), keep.end(), true));
        result->reserve(kept);
        for (std::uint64_t i = 0; i < n; ++i) {
          if (keep[i]) result->push(owned_element<K>(values, i));
        }
        return std::shared_ptr<PropertyContainer>(std::move(result));
      });
  column.values = std::move(filtered);
}

namespace {

// Whether `columns` carry the names of `names`, position by position, with
// the same stems: then their texts are equal too.
bool same_stems(const std::vector<Property>& columns, const std::vector<ColumnName>& names) {
  if (columns.size() != names.size()) return false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name.stem_identity() != names[i].stem_identity() ||
        columns[i].name.component() != names[i].component()) {
      return false;
    }
  }
  return true;
}

// Sorts `columns` by name, stably.
void sort_by_name(AccumulatedColumns& accumulated, std::vector<Property>& columns) {
  if (!same_stems(columns, accumulated.last_names)) {
    accumulated.last_names.clear();
    for (const Property& column : columns) accumulated.last_names.push_back(column.name);
    accumulated.last_order.resize(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) accumulated.last_order[i] = i;
    std::stable_sort(accumulated.last_order.begin(), accumulated.last_order.end(),
                     [&columns](std::size_t a, std::size_t b) {
                       return columns[a].name < columns[b].name;
                     });
  }
  std::vector<Property> sorted;
  sorted.reserve(columns.size());
  for (const std::size_t i : accumulated.last_order) sorted.push_back(std::move(columns[i]));
  columns = std::move(sorted);
}

}  // namespace

void merge_part_properties(AccumulatedColumns& accumulated, std::vector<Property> part_columns) {
  if (part_columns.size() >= 2) sort_by_name(accumulated, part_columns);
  if (accumulated.unset) {
    accumulated.columns = std::move(part_columns);
    accumulated.unset = false;
    return;
  }
  if (part_columns.size() != accumulated.columns.size()) {
    throw platform::ErrorReport("Geometry parts should have the same number of properties");
  }
  for (std::size_t i = 0; i < part_columns.size(); ++i) {
    Property& into = accumulated.columns[i];
    Property& part = part_columns[i];
    if (into.name != part.name) {
      throw platform::ErrorReport("Geometry parts should have the same properties");
    }
    if (into.type != part.type) raise(GeometryError::PropertyTypeMismatch{});
    PropertyContainer& into_values = make_unique(into);
    PropertyContainer& part_values = make_unique(part);
    // Columns put together by hand may carry a store of another kind than
    // their type says; appending those would break the store.
    if (into_values.type() != into.type || part_values.type() != part.type) {
      raise(GeometryError::PropertyTypeMismatch{});
    }
    into_values.append(part_values);
  }
}

ElementValue property_value_at(const Property& column, std::uint64_t index) {
  if (index >= column.len()) return ElementValue::none();
  return dispatch_property_type(column.type, [&]<PropertyType K>(Kind<K>) {
    const auto* values = column.as<ContainerOfT<K>>();
    // A store of another kind than the column's type has no element of it.
    if (!values) return ElementValue::none();
    return ElementValue::of<K>(owned_element<K>(*values, index));
  });
}

std::uint64_t copy_property_values(Property& column, ElementValue value) {
  if (value.type() != column.type) throw platform::ErrorReport("Property type mismatch");
  return dispatch_property_type(column.type, [&]<PropertyType K>(Kind<K>) -> std::uint64_t {
    auto* values = make_unique_as<ContainerOfT<K>>(column);
    if (!values) throw platform::ErrorReport("Property type mismatch");
    const std::uint64_t index = values->len();
    auto* content = std::get_if<static_cast<std::size_t>(K) + 1>(&value.value);
    values->push(std::move(*content));
    return index;
  });
}

}  // namespace orvex_geometry
