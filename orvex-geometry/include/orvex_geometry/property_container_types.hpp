/*
 * Each class here is a PropertyContainer whose typed get, push and set work on std::optional, with
 * an empty optional standing for an empty element. The detail traits pick, per PropertyType, the
 * stored and returned types of a masked column and the owned and viewed types of an optional
 * column. ColumnIterator walks a column by calling its get with rising indices. append only joins
 * two containers of the same class, found by dynamic_cast, and leaves the source empty.
 * ContainerOf maps each PropertyType to its one container class, and kKind carries the type back
 * from the class.
 */
#pragma once
// The ten concrete property containers, in three families:
// - MaskedColumn (Int64, Float32, Float64, Timestamp): a value list and a
//   no-data bit per element; an empty element holds 0 and has its bit set.
//   Timestamps are stored as milliseconds since 1970 and read as DateTime.
// - BoolColumn: one byte per element, 0 false, 1 true, 2 empty.
// - OptionalColumn (String and the four list types): optional owned values;
//   get returns a read-only view (std::string_view / std::span).
// Typed access: get(i) -> optional value, push(optional), set(optional, i),
// and begin()/end() iterating optional values in order.

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex_geometry/property.hpp"

namespace orvex_geometry {

namespace detail {

// Stops the program: append was handed a container of another kind.
[[noreturn]] void container_kind_mismatch();

// Input iterator over a column's elements as optional values.
template <class Column>
class ColumnIterator {
 public:
  using value_type = decltype(std::declval<const Column&>().get(0));
  using difference_type = std::ptrdiff_t;
  using iterator_category = std::input_iterator_tag;

  ColumnIterator() = default;
  ColumnIterator(const Column* column, std::uint64_t index) : column_(column), index_(index) {}
  // Each dereference calls get anew and returns by value; for an OptionalColumn the returned view
  // points into the entry, so it holds only until that entry is set or the column grows.
  value_type operator*() const { return column_->get(index_); }
  ColumnIterator& operator++() {
    ++index_;
    return *this;
  }
  ColumnIterator operator++(int) {
    auto copy = *this;
    ++index_;
    return copy;
  }
  // Only the indices are compared. end() takes len() when it is called, so elements pushed during
  // a loop are not reached.
  bool operator==(const ColumnIterator& other) const { return index_ == other.index_; }

 private:
  const Column* column_ = nullptr;
  std::uint64_t index_ = 0;
};

// Stored is what the value list keeps and Value is what callers see; encode and decode convert
// between them, and only Timestamp changes the value.
template <PropertyType Kind>
struct MaskedTraits;
template <>
struct MaskedTraits<PropertyType::Int64> {
  using Stored = std::int64_t;
  using Value = std::int64_t;
  static Stored encode(Value v) { return v; }
  static Value decode(Stored s) { return s; }
};
template <>
struct MaskedTraits<PropertyType::Float32> {
  using Stored = float;
  using Value = float;
  static Stored encode(Value v) { return v; }
  static Value decode(Stored s) { return s; }
};
template <>
struct MaskedTraits<PropertyType::Float64> {
  using Stored = double;
  using Value = double;
  static Stored encode(Value v) { return v; }
  static Value decode(Stored s) { return s; }
};
template <>
struct MaskedTraits<PropertyType::Timestamp> {
  using Stored = std::int64_t;
  using Value = DateTime;
  // Sub-millisecond digits are lost here: a DateTime of day 1, second 0 and 1'500'000 ns is stored
  // as 86'400'001 and decodes back with 1'000'000 ns.
  static Stored encode(const Value& v) { return timestamp_millis(v); }
  static Value decode(Stored s) { return date_time_from_millis(s); }
};

// Owned is kept in the column, and View is what get hands out without copying.
template <PropertyType Kind>
struct OptionalTraits;
template <>
struct OptionalTraits<PropertyType::String> {
  using Owned = std::string;
  using View = std::string_view;
};
template <>
struct OptionalTraits<PropertyType::VecInt64> {
  using Owned = std::vector<std::int64_t>;
  using View = std::span<const std::int64_t>;
};
template <>
struct OptionalTraits<PropertyType::VecFloat32> {
  using Owned = std::vector<float>;
  using View = std::span<const float>;
};
template <>
struct OptionalTraits<PropertyType::VecFloat64> {
  using Owned = std::vector<double>;
  using View = std::span<const double>;
};
// Truth values one byte each (0 false, 1 true) so that a read-only view is a
// plain span.
template <>
struct OptionalTraits<PropertyType::VecBool> {
  using Owned = std::vector<std::uint8_t>;
  using View = std::span<const std::uint8_t>;
};

}  // namespace detail

// ---- MaskedColumn ---------------------------------------------------------------

template <PropertyType Kind>
class MaskedColumn final : public PropertyContainer {
  using Traits = detail::MaskedTraits<Kind>;

 public:
  using Stored = typename Traits::Stored;  // what the value list holds
  using Value = typename Traits::Value;    // what get/push/set take and give
  using iterator = detail::ColumnIterator<MaskedColumn>;
  // make_unique_as compares a column's type with kKind before it casts the container.
  static constexpr PropertyType kKind = Kind;

  MaskedColumn() = default;

  PropertyType type() const override { return Kind; }
  // The reservation is made on top of the current size, so it is room for n more elements, as the
  // interface asks.
  void reserve(std::uint64_t n) override {
    values_.reserve(values_.size() + n);
    no_data_.reserve(no_data_.size() + n);
  }
  void shrink_to_fit() override {
    values_.shrink_to_fit();
    no_data_.shrink_to_fit();
  }
  std::uint64_t len() const override { return values_.size(); }
  // The bit alone decides emptiness; the value slot of an empty element holds Stored{}.
  bool is_no_data(std::uint64_t index) const override { return no_data_[index]; }
  void push_empty() override { push(std::nullopt); }
  // vector<bool> hands out proxy objects, not references, so the bits are exchanged through a
  // saved copy.
  void swap(std::uint64_t i, std::uint64_t j) override {
    std::swap(values_[i], values_[j]);
    const bool bit_i = no_data_[i];
    no_data_[i] = no_data_[j];
    no_data_[j] = bit_i;
  }
  std::unique_ptr<PropertyContainer> clone_box() const override {
    return std::make_unique<MaskedColumn>(*this);
  }
  std::shared_ptr<PropertyContainer> clone_shared() const override {
    return std::make_shared<MaskedColumn>(*this);
  }
  // Without the self check, inserting this column's own range and then calling clear() would leave
  // it empty. Values are copied and the source is cleared afterwards, so the source ends empty.
  void append(PropertyContainer& other) override {
    auto* same = as_any_mut<MaskedColumn>(other);
    if (!same) detail::container_kind_mismatch();
    if (same == this) return;
    values_.insert(values_.end(), same->values_.begin(), same->values_.end());
    no_data_.insert(no_data_.end(), same->no_data_.begin(), same->no_data_.end());
    same->clear();
  }
  void clear() override {
    values_.clear();
    no_data_.clear();
  }
  void truncate(std::uint64_t n) override {
    if (n >= values_.size()) return;
    values_.resize(n);
    no_data_.resize(n);
  }

  // No bounds check: index must be below len().
  std::optional<Value> get(std::uint64_t index) const {
    if (no_data_[index]) return std::nullopt;
    return Traits::decode(values_[index]);
  }
  // The stored value (milliseconds for timestamps), none when empty.
  std::optional<Stored> get_stored(std::uint64_t index) const {
    // Gives the raw list value without decode, for example milliseconds rather than a DateTime.
    if (no_data_[index]) return std::nullopt;
    return values_[index];
  }
  // values_ and no_data_ always grow together, so len() can read values_ alone.
  void push(std::optional<Value> value) {
    if (value) {
      values_.push_back(Traits::encode(*value));
      no_data_.push_back(false);
    } else {
      values_.push_back(Stored{});
      no_data_.push_back(true);
    }
  }
  // Clearing an element also resets its slot to Stored{}, so empty slots keep holding the zero
  // value that push gives them.
  void set(std::optional<Value> value, std::uint64_t index) {
    values_[index] = value ? Traits::encode(*value) : Stored{};
    no_data_[index] = !value.has_value();
  }
  // Appends `count` stored values, none empty, and gives them to be written
  // in place (a reader decoding a block straight into the column); set
  // empties one afterwards.
  std::span<Stored> append_for_filling(std::uint64_t count) {
    // The new slots start at zero with their bits clear, so a slot the reader never writes reads
    // as 0 rather than empty. The span is invalidated by any later growth of the list.
    values_.resize(values_.size() + count);
    no_data_.resize(no_data_.size() + count, false);
    return std::span<Stored>(values_).last(count);
  }
  // Appends stored values at once: element k holds stored[k], and is empty
  // where missing[k] is not 0 (its stored value must then be Stored{}, as
  // push gives an empty element). Both lists have the same length.
  void append_stored(std::span<const Stored> stored, std::span<const std::uint8_t> missing) {
    // Each byte becomes one bit, with any nonzero byte setting it: missing {0, 3} gives bits false
    // and true. Unequal lengths would make no_data_ and values_ disagree.
    values_.insert(values_.end(), stored.begin(), stored.end());
    no_data_.insert(no_data_.end(), missing.begin(), missing.end());
  }

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, len()); }

  // This list includes the zero values of empty elements, so read no_data() alongside it.
  const std::vector<Stored>& values() const { return values_; }
  const std::vector<bool>& no_data() const { return no_data_; }

 private:
  std::vector<Stored> values_;
  std::vector<bool> no_data_;  // bit set: element is empty
};

// ---- BoolColumn ---------------------------------------------------------------

class BoolColumn final : public PropertyContainer {
 public:
  using Value = bool;
  using iterator = detail::ColumnIterator<BoolColumn>;
  // Three states fit in one byte. kEmpty is the third state, so a bool column needs no separate
  // mask.
  static constexpr PropertyType kKind = PropertyType::Bool;
  static constexpr std::uint8_t kFalse = 0;
  static constexpr std::uint8_t kTrue = 1;
  static constexpr std::uint8_t kEmpty = 2;

  PropertyType type() const override { return PropertyType::Bool; }
  void reserve(std::uint64_t n) override { bytes_.reserve(bytes_.size() + n); }
  void shrink_to_fit() override { bytes_.shrink_to_fit(); }
  std::uint64_t len() const override { return bytes_.size(); }
  bool is_no_data(std::uint64_t index) const override { return bytes_[index] == kEmpty; }
  void push_empty() override { bytes_.push_back(kEmpty); }
  void swap(std::uint64_t i, std::uint64_t j) override { std::swap(bytes_[i], bytes_[j]); }
  std::unique_ptr<PropertyContainer> clone_box() const override {
    return std::make_unique<BoolColumn>(*this);
  }
  std::shared_ptr<PropertyContainer> clone_shared() const override {
    return std::make_shared<BoolColumn>(*this);
  }
  void append(PropertyContainer& other) override {
    auto* same = as_any_mut<BoolColumn>(other);
    if (!same) detail::container_kind_mismatch();
    if (same == this) return;
    bytes_.insert(bytes_.end(), same->bytes_.begin(), same->bytes_.end());
    same->clear();
  }
  void clear() override { bytes_.clear(); }
  void truncate(std::uint64_t n) override {
    if (n < bytes_.size()) bytes_.resize(n);
  }

  // Bytes are only ever written through encode or as kEmpty, so only 0, 1 and 2 occur here.
  std::optional<bool> get(std::uint64_t index) const {
    const std::uint8_t byte = bytes_[index];
    if (byte == kEmpty) return std::nullopt;
    return byte == kTrue;
  }
  void push(std::optional<bool> value) { bytes_.push_back(encode(value)); }
  void set(std::optional<bool> value, std::uint64_t index) { bytes_[index] = encode(value); }

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, len()); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  // nullopt becomes 2, true becomes 1 and false becomes 0.
  static std::uint8_t encode(std::optional<bool> value) {
    return value ? (*value ? kTrue : kFalse) : kEmpty;
  }
  std::vector<std::uint8_t> bytes_;
};

// ---- OptionalColumn ----------------------------------------------------------

template <PropertyType Kind>
class OptionalColumn final : public PropertyContainer {
  using Traits = detail::OptionalTraits<Kind>;

 public:
  using Value = typename Traits::Owned;  // what push/set take
  using View = typename Traits::View;    // what get gives
  using iterator = detail::ColumnIterator<OptionalColumn>;
  static constexpr PropertyType kKind = Kind;

  PropertyType type() const override { return Kind; }
  void reserve(std::uint64_t n) override { entries_.reserve(entries_.size() + n); }
  void shrink_to_fit() override { entries_.shrink_to_fit(); }
  std::uint64_t len() const override { return entries_.size(); }
  bool is_no_data(std::uint64_t index) const override { return !entries_[index]; }
  // An empty element is a disengaged optional, so is_no_data needs no other marker.
  void push_empty() override { entries_.emplace_back(); }
  void swap(std::uint64_t i, std::uint64_t j) override { std::swap(entries_[i], entries_[j]); }
  std::unique_ptr<PropertyContainer> clone_box() const override {
    return std::make_unique<OptionalColumn>(*this);
  }
  std::shared_ptr<PropertyContainer> clone_shared() const override {
    return std::make_shared<OptionalColumn>(*this);
  }
  void append(PropertyContainer& other) override {
    auto* same = as_any_mut<OptionalColumn>(other);
    if (!same) detail::container_kind_mismatch();
    if (same == this) return;
    // Strings and lists are moved rather than copied; the clear afterwards drops the moved-from
    // entries of the source.
    entries_.insert(entries_.end(), std::make_move_iterator(same->entries_.begin()),
                    std::make_move_iterator(same->entries_.end()));
    same->clear();
  }
  void clear() override { entries_.clear(); }
  void truncate(std::uint64_t n) override {
    if (n < entries_.size()) entries_.resize(n);
  }

  // The view refers to the stored string or list and is valid only until that entry is set or
  // entries_ reallocates.
  std::optional<View> get(std::uint64_t index) const {
    const auto& entry = entries_[index];
    if (!entry) return std::nullopt;
    return View(*entry);
  }
  // The value is taken by value and moved in, so a caller passing an rvalue hands over its buffer
  // without a copy.
  void push(std::optional<Value> value) { entries_.push_back(std::move(value)); }
  void set(std::optional<Value> value, std::uint64_t index) { entries_[index] = std::move(value); }

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, len()); }
  const std::vector<std::optional<Value>>& entries() const { return entries_; }

 private:
  std::vector<std::optional<Value>> entries_;
};

using Int64Column = MaskedColumn<PropertyType::Int64>;
using Float32Column = MaskedColumn<PropertyType::Float32>;
using Float64Column = MaskedColumn<PropertyType::Float64>;
using TimestampColumn = MaskedColumn<PropertyType::Timestamp>;
using StringColumn = OptionalColumn<PropertyType::String>;
using VecInt64Column = OptionalColumn<PropertyType::VecInt64>;
using VecFloat32Column = OptionalColumn<PropertyType::VecFloat32>;
using VecFloat64Column = OptionalColumn<PropertyType::VecFloat64>;
using VecBoolColumn = OptionalColumn<PropertyType::VecBool>;

// The concrete container type of each PropertyType.
template <PropertyType Kind>
struct ContainerOf;
// There is exactly one specialization per PropertyType, ten in all, matching the kKind of each
// container class.
template <> struct ContainerOf<PropertyType::Int64> { using type = Int64Column; };
template <> struct ContainerOf<PropertyType::Float32> { using type = Float32Column; };
template <> struct ContainerOf<PropertyType::Float64> { using type = Float64Column; };
template <> struct ContainerOf<PropertyType::Bool> { using type = BoolColumn; };
template <> struct ContainerOf<PropertyType::String> { using type = StringColumn; };
template <> struct ContainerOf<PropertyType::VecInt64> { using type = VecInt64Column; };
template <> struct ContainerOf<PropertyType::VecFloat32> { using type = VecFloat32Column; };
template <> struct ContainerOf<PropertyType::VecFloat64> { using type = VecFloat64Column; };
template <> struct ContainerOf<PropertyType::VecBool> { using type = VecBoolColumn; };
template <> struct ContainerOf<PropertyType::Timestamp> { using type = TimestampColumn; };
template <PropertyType Kind>
using ContainerOfT = typename ContainerOf<Kind>::type;

}  // namespace orvex_geometry
