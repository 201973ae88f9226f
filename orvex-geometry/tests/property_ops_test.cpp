/*
 * Checks the column operations used when merging. filter keeps the elements a boolean mask
 * selects; merge_part_properties gathers the columns of successive parts into an
 * AccumulatedColumns; property_value_at and copy_property_values read one element as a typed
 * ElementValue and append it to a column. Several cases keep a second Property sharing the same
 * store, to show that each operation copies a shared store before writing and leaves the sharer as
 * it was. Failures are checked by their messages through message_of.
 */
#include "orvex_geometry/property_ops.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex_geometry/geometry_error.hpp"
#include "report_message.hpp"

namespace orvex_geometry {
namespace {

// Takes optional values, so a nullopt pushes an empty element.
Property float64_column(std::string_view name, std::vector<std::optional<double>> values) {
  Property column = new_float64_property(name);
  for (auto v : values) push_float64_value(column, v);
  return column;
}

Property int64_column(std::string_view name, std::vector<std::optional<std::int64_t>> values) {
  Property column = new_int64_property(name);
  for (auto v : values) push_int64_value(column, v);
  return column;
}

// Copies a float64 column's elements, with empty ones as nullopt, into a vector that can be
// compared directly.
std::vector<std::optional<double>> float64_values(const Property& column) {
  const auto* values = column.as<Float64Column>();
  return std::vector<std::optional<double>>(values->begin(), values->end());
}

// ---- filter ----------------------------------------------------------------------

TEST(FilterTest, KeepsSelectedElementsAndEmptyOnes) {
  Property column = float64_column("depth", {1.5, std::nullopt, 2.5});
  column.alignment = PropertyAlignment::Cells;
  // The mask keeps indexes 1 and 2, so 1.5 is dropped and the empty element stays empty; name,
  // type and alignment pass through unchanged.
  filter(column, {false, true, true});
  EXPECT_EQ(float64_values(column), (std::vector<std::optional<double>>{std::nullopt, 2.5}));
  EXPECT_EQ(column.alignment, PropertyAlignment::Cells);
  EXPECT_EQ(column.type, PropertyType::Float64);
  EXPECT_EQ(column.name, "depth");
}

// Even a mask that keeps everything puts the result in a new store held only by column, while the
// sharer keeps the old store.
TEST(FilterTest, AllTrueGivesNewContainerAndLeavesSharerUnchanged) {
  Property column = float64_column("a", {1.0, 2.0});
  Property sharer = column;
  const PropertyContainer* old_store = column.values.get();
  filter(column, {true, true});
  EXPECT_NE(column.values.get(), old_store);
  EXPECT_TRUE(column.is_unique());
  EXPECT_EQ(column.values.use_count(), 1);
  EXPECT_EQ(float64_values(column), float64_values(sharer));
  EXPECT_EQ(sharer.values.get(), old_store);

  // This later filter writes into column's own store, so the sharer still has both values.
  filter(column, {false, true});
  EXPECT_EQ(float64_values(sharer), (std::vector<std::optional<double>>{1.0, 2.0}));
}

// Dropping every element leaves a zero-length column that still has a StringColumn store and keeps
// its name.
TEST(FilterTest, AllFalseGivesEmptyColumnOfSameKind) {
  Property column = new_string_property("label");
  make_unique_as<StringColumn>(column)->push(std::string("x"));
  make_unique_as<StringColumn>(column)->push(std::nullopt);
  filter(column, {false, false});
  EXPECT_EQ(column.len(), 0U);
  EXPECT_NE(column.as<StringColumn>(), nullptr);
  EXPECT_EQ(column.name, "label");
}

// make_unique_as gives a writable concrete store; the timestamp column includes a negative
// millisecond value, which the filter must keep exactly.
TEST(FilterTest, KeepsTextsListsAndTimestamps) {
  Property texts = new_string_property("t");
  make_unique_as<StringColumn>(texts)->push(std::string("one"));
  make_unique_as<StringColumn>(texts)->push(std::string("two"));
  filter(texts, {false, true});
  EXPECT_EQ(*texts.as<StringColumn>()->get(0), "two");

  Property lists = new_vec_float64_property("l");
  make_unique_as<VecFloat64Column>(lists)->push(std::vector<double>{1.0, 2.0});
  filter(lists, {true});
  EXPECT_EQ(lists.as<VecFloat64Column>()->entries()[0], (std::vector<double>{1.0, 2.0}));

  Property stamps = new_timestamp_property("s");
  auto* store = make_unique_as<TimestampColumn>(stamps);
  store->push(date_time_from_millis(-1));
  store->push(date_time_from_millis(1'700'000'000'123));
  filter(stamps, {true, true});
  EXPECT_EQ(stamps.as<TimestampColumn>()->values(),
            (std::vector<std::int64_t>{-1, 1'700'000'000'123}));
}

// A mask of 2 entries for a column of 1 element fails before anything is replaced, so the store
// and its length are unchanged.
TEST(FilterTest, LengthMismatchFailsAndLeavesColumn) {
  Property column = float64_column("a", {1.0});
  const PropertyContainer* old_store = column.values.get();
  EXPECT_EQ(message_of([&] { filter(column, {true, true}); }),
            "Property length and filter list mismatch");
  EXPECT_EQ(column.values.get(), old_store);
  EXPECT_EQ(column.len(), 1U);
}

// ---- merge_part_properties ------------------------------------------------------

TEST(MergePartPropertiesTest, FirstPartIsStoredSortedAndLaterPartsAppend) {
  AccumulatedColumns acc;
  std::vector<Property> first;
  first.push_back(float64_column("b", {1.0}));
  first.push_back(int64_column("a", {10}));
  first[0].alignment = PropertyAlignment::Cells;
  // The first part's columns are stored sorted by name and unset is cleared.
  merge_part_properties(acc, std::move(first));
  EXPECT_FALSE(acc.unset);
  ASSERT_EQ(acc.columns.size(), 2U);
  EXPECT_EQ(acc.columns[0].name, "a");
  EXPECT_EQ(acc.columns[1].name, "b");

  // Later parts are matched to the stored columns by name, so a part listing b before a appends
  // the same way as one listing a before b.
  for (bool reversed : {false, true}) {
    std::vector<Property> part;
    part.push_back(int64_column("a", {20}));
    part.push_back(float64_column("b", {std::nullopt}));
    // The accumulated column keeps the first part's alignment, Cells, although the later parts say
    // Points.
    part[1].alignment = PropertyAlignment::Points;
    if (reversed) std::swap(part[0], part[1]);
    merge_part_properties(acc, std::move(part));
  }
  // Column b gets 1.0 from the first part and one empty element from each of the two later parts.
  EXPECT_EQ(float64_values(acc.columns[1]),
            (std::vector<std::optional<double>>{1.0, std::nullopt, std::nullopt}));
  EXPECT_EQ(acc.columns[0].as<Int64Column>()->values(), (std::vector<std::int64_t>{10, 20, 20}));
  EXPECT_EQ(acc.columns[1].alignment, PropertyAlignment::Cells);
}

// Names sort by byte: uppercase B comes before a, and a prefix comes before a longer name that
// starts with it.
TEST(MergePartPropertiesTest, NamePrefixSortsFirst) {
  AccumulatedColumns acc;
  std::vector<Property> part;
  part.push_back(int64_column("ab", {}));
  part.push_back(int64_column("a", {}));
  part.push_back(int64_column("B", {}));
  merge_part_properties(acc, std::move(part));
  EXPECT_EQ(acc.columns[0].name, "B");
  EXPECT_EQ(acc.columns[1].name, "a");
  EXPECT_EQ(acc.columns[2].name, "ab");
}

// Two parts with no columns: the first sets the empty list and clears unset, and the second
// matches that list.
TEST(MergePartPropertiesTest, PartsWithoutColumnsMergeIntoEmptyList) {
  AccumulatedColumns acc;
  merge_part_properties(acc, {});
  merge_part_properties(acc, {});
  EXPECT_FALSE(acc.unset);
  EXPECT_TRUE(acc.columns.empty());
}

// The first call stores a Property that shares object_column's store, so the second call must copy
// that store before appending, which leaves object_column with one value.
TEST(MergePartPropertiesTest, SharedContainersAreCopiedBeforeAppending) {
  // Members of one object share the object's column stores.
  Property object_column = float64_column("a", {1.0});
  AccumulatedColumns acc;
  merge_part_properties(acc, {object_column});
  merge_part_properties(acc, {object_column});
  EXPECT_EQ(float64_values(acc.columns[0]), (std::vector<std::optional<double>>{1.0, 1.0}));
  EXPECT_EQ(float64_values(object_column), (std::vector<std::optional<double>>{1.0}));
}

// Against a first part with float64 columns a and b, each case fails at a different check: a type
// that differs under a matching name, a name that differs, and one column too few; the label is
// printed when a message differs.
TEST(MergePartPropertiesTest, DisagreeingPartsFail) {
  struct Case {
    const char* label;
    std::vector<Property> part;
    const char* message;
  };
  std::vector<Case> cases;
  {
    std::vector<Property> part;
    part.push_back(int64_column("a", {1}));
    part.push_back(float64_column("b", {1.0}));
    cases.push_back({"type", std::move(part), "Mismatch between property type and values"});
  }
  {
    std::vector<Property> part;
    part.push_back(float64_column("a", {1.0}));
    part.push_back(float64_column("c", {1.0}));
    cases.push_back({"name", std::move(part), "Geometry parts should have the same properties"});
  }
  {
    std::vector<Property> part;
    part.push_back(float64_column("a", {1.0}));
    cases.push_back(
        {"count", std::move(part), "Geometry parts should have the same number of properties"});
  }
  for (auto& c : cases) {
    AccumulatedColumns acc;
    std::vector<Property> first;
    first.push_back(float64_column("a", {0.0}));
    first.push_back(float64_column("b", {0.0}));
    merge_part_properties(acc, std::move(first));
    EXPECT_EQ(message_of([&] { merge_part_properties(acc, std::move(c.part)); }), c.message)
        << c.label;
  }
}

// ---- property_value_at / copy_property_values ---------------------------------------

TEST(ElementValueTest, ReadsElementsAndNoneAtTheEnd) {
  // An empty element reads as a Float64 value holding nullopt, not as none; none is returned for
  // an index past the end and for a Property with no store.
  Property column = float64_column("a", {2.5, std::nullopt});
  EXPECT_EQ(property_value_at(column, 0), ElementValue::of<PropertyType::Float64>(2.5));
  const ElementValue empty = property_value_at(column, 1);
  EXPECT_FALSE(empty.is_none());
  EXPECT_EQ(empty.type(), PropertyType::Float64);
  EXPECT_EQ(empty, ElementValue::of<PropertyType::Float64>(std::nullopt));
  EXPECT_TRUE(property_value_at(column, 2).is_none());
  EXPECT_TRUE(property_value_at(Property{}, 0).is_none());

  Property texts = new_string_property("t");
  make_unique_as<StringColumn>(texts)->push(std::string("abc"));
  EXPECT_EQ(property_value_at(texts, 0), ElementValue::of<PropertyType::String>("abc"));

  Property stamps = new_timestamp_property("s");
  make_unique_as<TimestampColumn>(stamps)->push(date_time_from_millis(5));
  EXPECT_EQ(property_value_at(stamps, 0),
            ElementValue::of<PropertyType::Timestamp>(date_time_from_millis(5)));
}

TEST(ElementValueTest, CopyAppendsMatchingValuesAndRefusesOthers) {
  Property column = float64_column("a", {1.0});
  Property sharer = column;
  // copy_property_values returns the index of the appended element; because sharer holds the
  // store, the first append copies it, and sharer keeps length 1.
  EXPECT_EQ(copy_property_values(column, ElementValue::of<PropertyType::Float64>(3.0)), 1U);
  EXPECT_EQ(copy_property_values(column, ElementValue::of<PropertyType::Float64>(std::nullopt)),
            2U);
  EXPECT_EQ(float64_values(column),
            (std::vector<std::optional<double>>{1.0, 3.0, std::nullopt}));
  EXPECT_EQ(sharer.len(), 1U);

  // A none value and values of another type, empty or not, are all refused with the same message
  // and append nothing, so column stays at 3 elements.
  for (ElementValue wrong :
       {ElementValue::none(), ElementValue::of<PropertyType::Float32>(1.0F),
        ElementValue::of<PropertyType::Int64>(std::nullopt)}) {
    EXPECT_EQ(message_of([&] { copy_property_values(column, wrong); }), "Property type mismatch");
  }
  EXPECT_EQ(column.len(), 3U);
}

// The samples include edge values such as -0.0, false and an empty vector, all of which are
// present values, not empty ones.
TEST(ElementValueTest, RoundTripsEveryType) {
  const std::vector<ElementValue> samples = {
      ElementValue::of<PropertyType::Int64>(-7),
      ElementValue::of<PropertyType::Float32>(0.5F),
      ElementValue::of<PropertyType::Float64>(-0.0),
      ElementValue::of<PropertyType::Bool>(false),
      ElementValue::of<PropertyType::String>("txt"),
      ElementValue::of<PropertyType::VecInt64>(std::vector<std::int64_t>{1, 2}),
      ElementValue::of<PropertyType::VecFloat32>(std::vector<float>{1.5F}),
      ElementValue::of<PropertyType::VecFloat64>(std::vector<double>{}),
      ElementValue::of<PropertyType::VecBool>(std::vector<std::uint8_t>{1, 0}),
      ElementValue::of<PropertyType::Timestamp>(date_time_from_millis(86'400'000)),
  };
  // Each sample is appended at index 0, then read back and appended again at index 1, so the round
  // trip through property_value_at must return the sample and keep it present.
  for (const ElementValue& sample : samples) {
    Property column = new_property(*sample.type(), "c");
    EXPECT_EQ(copy_property_values(column, sample), 0U);
    copy_property_values(column, property_value_at(column, 0));
    EXPECT_EQ(property_value_at(column, 1), sample);
    EXPECT_FALSE(column.values->is_no_data(1));
  }
}

}  // namespace
}  // namespace orvex_geometry
