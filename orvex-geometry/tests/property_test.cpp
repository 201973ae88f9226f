/*
 * Checks Property columns and their typed containers. For each property type it pushes present and
 * empty elements, reads them back and sets them. It also covers how the float, bool and timestamp
 * containers lay out their values, and the copy-on-write rule of the push helpers, which copy a
 * store only while something else holds it. Further cases cover container append, truncate, swap
 * and clones, and the millisecond encoding of timestamps.
 */
#include "orvex_geometry/property.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "orvex_geometry/property_container_types.hpp"
#include "platform/error_report.hpp"

namespace orvex_geometry {
namespace {

// Compares element by element when both sides are ranges, since get can return a different type
// from the pushed value, such as a string_view for a string; otherwise it uses ==.
template <class Got, class Want>
bool same_value(const Got& got, const Want& want) {
  if constexpr (requires { std::ranges::equal(got, want); }) {
    return std::ranges::equal(got, want);
  } else {
    return got == want;
  }
}

// Pushes present, empty, present into a new column of the constructor's type
// and checks get, the no-data state, iteration and set.
template <class Column>
void check_column(Property (*constructor)(ColumnName), typename Column::Value present) {
  // The trace names the type, so a failure shows which column kind broke.
  SCOPED_TRACE(std::string(property_type_name(Column::kKind)));
  Property column = constructor("p");
  EXPECT_EQ(column.type, Column::kKind);
  EXPECT_EQ(column.name, "p");
  EXPECT_TRUE(column.is_unique());
  EXPECT_TRUE(column.is_empty());
  // A new column is empty and has no other holder; make_unique_as hands back its store as the
  // concrete Column.
  Column* values = make_unique_as<Column>(column);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->type(), Column::kKind);

  // The order present, empty, present makes index 1 the no-data element.
  values->push(present);
  values->push(std::nullopt);
  values->push(present);
  ASSERT_EQ(values->len(), 3u);
  ASSERT_TRUE(values->get(0).has_value());
  EXPECT_TRUE(same_value(*values->get(0), present));
  EXPECT_FALSE(values->get(1).has_value());
  EXPECT_FALSE(values->is_no_data(0));
  EXPECT_TRUE(values->is_no_data(1));

  std::vector<bool> present_flags;
  for (const auto& element : *values) present_flags.push_back(element.has_value());
  EXPECT_EQ(present_flags, (std::vector<bool>{true, false, true}));

  // Swapping the states of elements 0 and 1 checks that set both clears a present value and fills
  // an empty slot in place.
  values->set(std::nullopt, 0);
  values->set(present, 1);
  EXPECT_FALSE(values->get(0).has_value());
  ASSERT_TRUE(values->get(1).has_value());
  EXPECT_TRUE(same_value(*values->get(1), present));

  // push_empty appends a no-data element at index 3.
  values->push_empty();
  EXPECT_EQ(values->len(), 4u);
  EXPECT_TRUE(values->is_no_data(3));
}

// Each type gets one present value; an empty vector and false also count as present.
TEST(PropertyColumn, EveryTypeHoldsValuesAndEmptyElements) {
  check_column<Int64Column>(new_int64_property, -5);
  check_column<Float32Column>(new_float32_property, 1.5f);
  check_column<Float64Column>(new_float64_property, -0.25);
  check_column<BoolColumn>(new_bool_property, false);
  check_column<StringColumn>(new_string_property, std::string());  // empty text is not empty
  check_column<VecInt64Column>(new_vec_int64_property, {});
  check_column<VecFloat32Column>(new_vec_float32_property, {1.5f, -2.0f});
  check_column<VecFloat64Column>(new_vec_float64_property, {0.1});
  check_column<VecBoolColumn>(new_vec_bool_property, {1, 0});
  // The leap day passed to make_date_time is a valid date, so it returns a value to dereference.
  check_column<TimestampColumn>(new_timestamp_property, *make_date_time(2020, 2, 29, 23, 59, 1));
}

// An empty element keeps a 0.0 slot in values and sets its bit in the separate no_data vector;
// setting an element to nullopt also zeroes its slot.
TEST(PropertyColumn, MaskedEmptyElementHoldsZeroAndSetBit) {
  Float64Column column;
  column.push(2.5);
  column.push(std::nullopt);
  EXPECT_EQ(column.values(), (std::vector<double>{2.5, 0.0}));
  EXPECT_EQ(column.no_data(), (std::vector<bool>{false, true}));
  column.set(std::nullopt, 0);
  EXPECT_EQ(column.values()[0], 0.0);
  EXPECT_TRUE(column.no_data()[0]);
}

// BoolColumn keeps one byte per element: 0 for false, 1 for true and 2 for empty.
TEST(PropertyColumn, BoolHoldsThreeStates) {
  BoolColumn column;
  column.push(false);
  column.push(true);
  column.push(std::nullopt);
  EXPECT_EQ(column.bytes(), (std::vector<std::uint8_t>{0, 1, 2}));
  EXPECT_EQ(column.get(0), std::optional<bool>(false));
  EXPECT_EQ(column.get(1), std::optional<bool>(true));
  EXPECT_EQ(column.get(2), std::nullopt);
}

// The push helpers return the index of the new element, starting at 0 even when the pushed value
// is empty.
TEST(PropertyPush, EmptyValueIntoEmptyColumn) {
  Property column = new_float64_property("v");
  EXPECT_EQ(push_float64_value(column, std::nullopt), 0u);
  EXPECT_EQ(column.len(), 1u);
  const auto* values = column.as<Float64Column>();
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->get(0), std::nullopt);
  std::vector<std::optional<double>> all(values->begin(), values->end());
  EXPECT_EQ(all, (std::vector<std::optional<double>>{std::nullopt}));
  EXPECT_EQ(push_float64_value(column, 3.0), 1u);
  // The helper works on any Property reference, here one owned by a temporary unique_ptr.
  EXPECT_EQ(push_int64_value(*std::make_unique<Property>(new_int64_property("i")), 4), 0u);
  Property f32 = new_float32_property("f");
  EXPECT_EQ(push_float32_value(f32, 0.5f), 0u);
  EXPECT_EQ(f32.as<Float32Column>()->get(0), std::optional<float>(0.5f));
}

// Copying a Property shares its store, so both holders report not unique; the first push then
// copies the store for original alone.
TEST(PropertyPush, SharedColumnIsCopiedOnceOnWrite) {
  Property original = new_int64_property("i");
  push_int64_value(original, 1);
  Property copy = original;
  EXPECT_FALSE(original.is_unique());
  EXPECT_FALSE(copy.is_unique());
  EXPECT_EQ(original.values, copy.values);

  EXPECT_EQ(push_int64_value(original, 2), 1u);
  EXPECT_NE(original.values, copy.values);
  EXPECT_TRUE(original.is_unique());
  EXPECT_EQ(copy.len(), 1u);
  EXPECT_EQ(copy.as<Int64Column>()->values(), (std::vector<std::int64_t>{1}));

  // original is now the sole holder, so further pushes write in place.
  const PropertyContainer* own = original.values.get();
  EXPECT_EQ(push_int64_value(original, 3), 2u);
  EXPECT_EQ(original.values.get(), own);  // no second copy
  EXPECT_EQ(original.as<Int64Column>()->values(), (std::vector<std::int64_t>{1, 2, 3}));
}

// Once the inner copy is destroyed, the column is unique again and the push keeps the same store.
TEST(PropertyPush, SoleHolderKeepsItsContainer) {
  Property column = new_float64_property("v");
  { Property copy = column; }
  EXPECT_TRUE(column.is_unique());
  const PropertyContainer* before = column.values.get();
  push_float64_value(column, 1.0);
  EXPECT_EQ(column.values.get(), before);
  EXPECT_TRUE(column.is_unique());
}

// A column that was alone when made is not assumed alone later: a second
// reference to its container, taken without copying the column, makes the
// next push copy the container.
TEST(PropertyPush, ContainerSharedAfterConstructionIsNotChanged) {
  // kept is a bare shared_ptr copy, not a Property, yet it counts as a second holder, so the push
  // copies the store and kept stays at length 1.
  Property column = new_int64_property("i");
  push_int64_value(column, 1);
  const std::shared_ptr<PropertyContainer> kept = column.values;
  EXPECT_FALSE(column.is_unique());
  EXPECT_EQ(push_int64_value(column, 2), 1u);
  EXPECT_EQ(kept->len(), 1u);
  EXPECT_EQ(column.len(), 2u);
}

// Each numeric push helper, given a string column, throws platform::ErrorReport with the type
// message and adds nothing.
TEST(PropertyPush, ColumnOfAnotherTypeIsRefused) {
  const struct {
    const char* what;
    std::function<void(Property&)> push;
  } pushes[] = {
      {"int64", [](Property& c) { push_int64_value(c, 1); }},
      {"float64", [](Property& c) { push_float64_value(c, 1.0); }},
      {"float32", [](Property& c) { push_float32_value(c, 1.0f); }},
  };
  for (const auto& push : pushes) {
    SCOPED_TRACE(push.what);
    Property column = new_string_property("s");
    try {
      push.push(column);
      // Reached only if the push returned without throwing.
      FAIL() << "no report";
    } catch (const platform::ErrorReport& report) {
      EXPECT_EQ(report.message(), "Mismatch between property type and values");
    }
    EXPECT_EQ(column.len(), 0u);
  }
}

// Appending an empty container changes nothing; appending a filled one moves all its elements with
// their no-data bits and leaves the source with no elements and no bits.
TEST(PropertyContainerOps, AppendMovesElementsWithTheirBits) {
  Int64Column target;
  Int64Column empty;
  target.push(1);
  target.push(std::nullopt);
  target.append(empty);
  EXPECT_EQ(target.len(), 2u);

  Int64Column into;
  into.append(target);
  EXPECT_EQ(target.len(), 0u);
  EXPECT_EQ(target.no_data().size(), 0u);
  // The empty element moves over as 0 with its bit set.
  EXPECT_EQ(into.values(), (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(into.no_data(), (std::vector<bool>{false, true}));

  StringColumn texts;
  StringColumn more;
  texts.push(std::string("a"));
  more.push(std::nullopt);
  more.push(std::string("b"));
  texts.append(more);
  EXPECT_EQ(texts.len(), 3u);
  EXPECT_EQ(texts.get(2), std::optional<std::string_view>("b"));
  EXPECT_TRUE(more.is_empty());
}

// Appending containers of different kinds is expected to end the process with this message rather
// than throw.
TEST(PropertyContainerOpsDeathTest, AppendOfAnotherKindStops) {
  EXPECT_DEATH(
      {
        Int64Column ints;
        Float64Column floats;
        ints.append(floats);
      },
      "appended property containers are of one kind");
}

// truncate past the length does nothing, and swap moves an element's empty state along with its
// value.
TEST(PropertyContainerOps, TruncateSwapClearAndClone) {
  Float32Column column;
  for (float v : {1.0f, 2.0f, 3.0f}) column.push(v);
  column.push(std::nullopt);

  column.truncate(10);
  EXPECT_EQ(column.len(), 4u);

  column.swap(1, 1);
  EXPECT_EQ(column.get(1), std::optional<float>(2.0f));
  column.swap(0, 3);
  EXPECT_EQ(column.get(0), std::nullopt);
  EXPECT_EQ(column.get(3), std::optional<float>(1.0f));

  // clone_box copies all 4 elements; truncating the original to 2 shortens both values and
  // no_data, while the clone keeps 4.
  auto clone = column.clone_box();
  column.truncate(2);
  EXPECT_EQ(column.len(), 2u);
  EXPECT_EQ(column.no_data().size(), 2u);
  EXPECT_EQ(clone->len(), 4u);  // deep copy
  // into_any turns the boxed clone back into the concrete Float32Column.
  auto concrete = into_any<Float32Column>(std::move(clone));
  ASSERT_NE(concrete, nullptr);
  EXPECT_EQ(concrete->get(3), std::optional<float>(1.0f));
  // The shared copy is as deep, and of the same kind.
  const std::shared_ptr<PropertyContainer> shared = column.clone_shared();
  column.push(5.0f);
  ASSERT_NE(as_any<Float32Column>(*shared), nullptr);
  EXPECT_EQ(shared->len(), 2u);
  EXPECT_EQ(as_any<Float32Column>(*shared)->get(1), std::optional<float>(2.0f));
  // Removes the pushed 5.0 again.
  column.truncate(2);

  column.truncate(0);
  EXPECT_TRUE(column.is_empty());
  EXPECT_TRUE(column.no_data().empty());

  // reserve grows capacity without adding elements, and shrink_to_fit leaves the column empty.
  column.reserve(5);
  EXPECT_GE(column.values().capacity(), 5u);
  column.shrink_to_fit();
  EXPECT_TRUE(column.is_empty());
}

// Timestamps are signed milliseconds from the Unix epoch, counted downward before it, so one
// millisecond before the epoch is -1. Noon is 12 × 3,600,000 = 43,200,000 ms, and 1,500,000 ns
// adds 1 ms with the rest dropped, giving 43,200,001.
TEST(Timestamp, MillisecondEncoding) {
  struct Case {
    int year;
    unsigned month, day, hour, minute, second, nanosecond;
    std::int64_t millis;
  };
  const Case cases[] = {
      {1970, 1, 1, 0, 0, 0, 0, 0},
      {1970, 1, 1, 12, 0, 0, 1'500'000, 43'200'001},  // sub-millisecond digits dropped
      {1969, 12, 31, 23, 59, 59, 999'000'000, -1},
      {1969, 12, 31, 23, 59, 59, 0, -1000},
      {1969, 12, 31, 0, 0, 0, 0, -86'400'000},
      {1900, 1, 1, 0, 0, 0, 0, -2'208'988'800'000},
      {2024, 2, 29, 6, 30, 15, 250'000'000, 1'709'188'215'250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.millis);
    const auto value = make_date_time(c.year, c.month, c.day, c.hour, c.minute, c.second,
                                      c.nanosecond);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(timestamp_millis(*value), c.millis);
    const DateTime back = date_time_from_millis(c.millis);
    EXPECT_EQ(civil_date(back), (CivilDate{c.year, c.month, c.day}));
    EXPECT_EQ(back.seconds_of_day, c.hour * 3600 + c.minute * 60 + c.second);
    // Converting back gives nanoseconds cut down to whole milliseconds, so 1,500,000 becomes
    // 1,000,000.
    EXPECT_EQ(back.nanoseconds, c.nanosecond / 1'000'000 * 1'000'000);
  }
  // 2023 has no February 29 and hour 24 is out of range, so both calls return no value.
  EXPECT_FALSE(make_date_time(2023, 2, 29).has_value());
  EXPECT_FALSE(make_date_time(2023, 1, 1, 24).has_value());
}

// The column stores the millisecond counts, with 0 for the empty element; get turns them back into
// DateTime values cut to whole milliseconds, while get_stored returns the raw count.
TEST(Timestamp, ColumnStoresMillisecondsAndReadsDateTimes) {
  Property column = new_timestamp_property("t");
  auto* values = make_unique_as<TimestampColumn>(column);
  ASSERT_NE(values, nullptr);
  values->push(*make_date_time(1970, 1, 1, 12, 0, 0, 1'500'000));
  values->push(*make_date_time(1969, 12, 31, 23, 59, 59, 999'000'000));
  values->push(std::nullopt);
  EXPECT_EQ(values->values(), (std::vector<std::int64_t>{43'200'001, -1, 0}));
  EXPECT_EQ(values->get(0), make_date_time(1970, 1, 1, 12, 0, 0, 1'000'000));
  EXPECT_EQ(values->get(1), make_date_time(1969, 12, 31, 23, 59, 59, 999'000'000));
  EXPECT_EQ(values->get_stored(1), std::optional<std::int64_t>(-1));
  EXPECT_EQ(values->get(2), std::nullopt);
}

TEST(PropertyType, Names) {
  EXPECT_EQ(property_type_name(PropertyType::Int64), "Int64");
  EXPECT_EQ(property_type_name(PropertyType::VecBool), "VecBool");
  EXPECT_EQ(property_type_name(PropertyType::Timestamp), "Timestamp");
  // Each type value from 0 through 9 builds a container that reports that same type.
  for (int t = 0; t <= 9; ++t) {
    EXPECT_EQ(new_property_container(static_cast<PropertyType>(t))->type(),
              static_cast<PropertyType>(t));
  }
}

}  // namespace
}  // namespace orvex_geometry
