// Mesh property headers, their columns, typed columns, value rows and the
// vertex map.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gocad_object_support.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "orvex_parsers/gocad/mesh.hpp"
#include "orvex_parsers/typed_property.hpp"

namespace {

namespace og = orvex_geometry;
using namespace orvex_parsers;
using gocad_test::report_of;

using Entry = GocadLine::PropertyEntry;

std::vector<GocadLine> entries(std::initializer_list<Entry> list) {
  std::vector<GocadLine> items;
  for (const Entry& e : list) items.emplace_back(e);
  return items;
}

TEST(MeshPropertyHeader, ColumnsPerComponentWithTheirTypes) {
  auto items = entries({{"PROPERTIES", {"a", "b"}},
                        {"ESIZES", {"1", "+3"}},
                        {"PROP_STORAGE_TYPES", {"Long", "Float"}},
                        {"NO_DATA_VALUES", {"-99", "-98"}},
                        {"PROP_STORAGE_TYPES", {"Float", "Short"}}});
  MeshPropertyHeader header = read_mesh_property_header(items);
  const auto columns = build_property_columns(header, {});
  std::vector<std::string> names;
  for (const auto& c : columns) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "b_1", "b_2"}));
  // The second PROP_STORAGE_TYPES comes after the header is complete.
  EXPECT_EQ(columns[0].type, og::PropertyType::Int64);
  EXPECT_EQ(columns[1].type, og::PropertyType::Float64);
  ASSERT_EQ(header.column_no_data.size(), 4u);
  EXPECT_EQ(header.column_no_data[0].value, -99);
  EXPECT_FALSE(header.column_no_data[0].is_float);
  EXPECT_EQ(header.column_no_data[3].value, -98);

  // The pre-scan reads every line: the later storage types win there.
  const MeshPropertyHeader all = read_mesh_property_header(items, false);
  EXPECT_EQ(all.storage_kinds, (std::vector<std::uint8_t>{kStorageFloat, kStorageInteger}));

  // A property with no components has no column.
  auto none = entries({{"PROPERTIES", {"z"}}, {"ESIZES", {"0"}}, {"NO_DATA_VALUES", {"1"}}});
  MeshPropertyHeader empty = read_mesh_property_header(none);
  EXPECT_TRUE(build_property_columns(empty, {}).empty());
}

TEST(MeshPropertyHeader, BrokenHeadersAreRefused) {
  struct Case {
    std::vector<GocadLine> items;
    const char* message;
  };
  const std::string bad_utf8("\xF6", 1);
  const Case cases[] = {
      {entries({{"PROPERTIES", {"a", "b"}}, {"ESIZES", {"1"}}, {"NO_DATA_VALUES", {"0", "0"}}}),
       "PROPERTIES, ESIZES and NO_DATA_VALUES must have same data-count!"},
      {entries({{"PROPERTIES", {"a"}},
                {"PROP_STORAGE_TYPES", {"Long", "Long"}},
                {"ESIZES", {"1"}},
                {"NO_DATA_VALUES", {"0"}}}),
       "PROPERTIES, ESIZES and NO_DATA_VALUES must have same data-count!"},
      {entries({{"PROPERTIES", {bad_utf8}}}), "non-utf8 property-name found"},
      {entries({{"ESIZES", {bad_utf8}}}), "non-utf8 property-esizes found"},
      {entries({{"ESIZES", {"256"}}}), "value after ESIZE is no unsigned integer"},
      {entries({{"ESIZES", {"-1"}}}), "value after ESIZE is no unsigned integer"},
      {entries({{"ESIZES", {"-0"}}}), "value after ESIZE is no unsigned integer"},
      {entries({{"ESIZES", {"++3"}}}), "value after ESIZE is no unsigned integer"},
      {entries({{"ESIZES", {"+"}}}), "value after ESIZE is no unsigned integer"},
      {entries({{"ESIZES", {"3x"}}}), "value after ESIZE is no unsigned integer"},
      {entries({{"ESIZES", {"18446744073709551617"}}}), "value after ESIZE is no unsigned integer"},
      {entries({{"NO_DATA_VALUES", {"none"}}}), "Failed to parse nodata value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(report_of([&] { read_mesh_property_header(c.items); }), c.message);
  }
}

TEST(TypedProperty, RequestsStandInForTheNativeType) {
  const PropertyRequest t_float{"t", std::nullopt, og::PropertyType::Float64};
  const og::Property column = create_typed_property(t_float, "t", og::PropertyType::Float32);
  EXPECT_EQ(column.type, og::PropertyType::Float64);
  EXPECT_EQ(column.name, "t");
  EXPECT_EQ(column.len(), 0u);
  EXPECT_EQ(create_typed_property({"t", {}, og::PropertyType::Int64}, "t",
                                  og::PropertyType::Float32)
                .type,
            og::PropertyType::Int64);

  EXPECT_EQ(report_of([] {
              create_typed_property({"t", {}, og::PropertyType::String}, "t",
                                    og::PropertyType::Int64);
            }),
            "Incompatible properties: Trying to parse a native Int64 property as String. This "
            "is not permitted.");
  EXPECT_EQ(report_of([&] { create_typed_property(t_float, "t_1", og::PropertyType::Float32); }),
            "Incompatible properties: Property names in crossparser do not match (t_1 vs t)");
  // The type check comes first.
  EXPECT_EQ(report_of([] {
              create_typed_property({"t", {}, og::PropertyType::Bool}, "u",
                                    og::PropertyType::Float32);
            }),
            "Incompatible properties: Trying to parse a native Float32 property as Bool. This "
            "is not permitted.");

  // A requested property with several components fails at its second column.
  auto items = entries({{"PROPERTIES", {"t"}}, {"ESIZES", {"2"}}, {"NO_DATA_VALUES", {"0"}}});
  MeshPropertyHeader header = read_mesh_property_header(items);
  const std::vector<PropertyRequest> requests{t_float};
  EXPECT_EQ(report_of([&] { build_property_columns(header, requests); }),
            "Incompatible properties: Property names in crossparser do not match (t_1 vs t)");
}

TEST(VertexPropertyValues, RowsKeepNoDataAndTypes) {
  auto items = entries({{"PROPERTIES", {"f", "i", "g"}},
                        {"PROP_STORAGE_TYPES", {"Float", "Long", "Float"}},
                        {"ESIZES", {"1", "1", "1"}},
                        {"NO_DATA_VALUES", {"-99", "-99", "-99"}}});
  MeshPropertyHeader header = read_mesh_property_header(items);
  const std::vector<PropertyRequest> requests{{"g", std::nullopt, og::PropertyType::Float32}};
  std::vector<og::Property> columns = build_property_columns(header, requests);
  using V = LineValue;
  read_vertex_property_values(columns, std::vector{V::Float(-98.99999999999), V::Float(2.7),
                                                   V::Float(1.5)},
                              header);
  read_vertex_property_values(columns, std::vector{V::Float(-99.000000000001), V::Float(-99),
                                                   V::Text("x"), V::Float(5)},
                              header);
  read_vertex_property_values(columns, std::vector{V::Text("word"), V::Float(-2.7),
                                                   V::Float(1e300)},
                              header);
  const auto* f = columns[0].as<og::Float64Column>();
  const auto* i = columns[1].as<og::Int64Column>();
  const auto* g = columns[2].as<og::Float32Column>();
  ASSERT_TRUE(f && i && g);
  EXPECT_EQ(f->get(0), std::optional<double>(-98.99999999999));
  EXPECT_EQ(f->get(1), std::nullopt);
  EXPECT_EQ(f->get(2), std::nullopt);  // a word is stored as missing
  EXPECT_EQ(i->get(0), std::optional<std::int64_t>(2));
  EXPECT_EQ(i->get(1), std::nullopt);
  EXPECT_EQ(i->get(2), std::optional<std::int64_t>(-2));
  EXPECT_EQ(g->get(0), std::optional<float>(1.5f));
  EXPECT_EQ(g->get(1), std::nullopt);
  EXPECT_EQ(g->get(2), std::optional<float>(std::numeric_limits<float>::infinity()));
  EXPECT_EQ(f->len(), 3u);
  EXPECT_EQ(i->len(), 3u);
  EXPECT_EQ(g->len(), 3u);

  EXPECT_EQ(report_of([&] {
              read_vertex_property_values(columns, std::vector{V::Float(1), V::Float(2)}, header);
            }),
            "found VRTX with less properties than PROPERTIES suggests");
  EXPECT_EQ(f->len(), 3u);
  for (double bad : {1e19, -1e19, std::nan("")}) {
    EXPECT_EQ(report_of([&] {
                read_vertex_property_values(columns,
                                            std::vector{V::Float(0), V::Float(bad), V::Float(0)},
                                            header);
              }),
              "invalid syntax: 'Could not parse float value as integer.' ");
  }
  // An integer column for float data cannot take a value.
  const std::vector<PropertyRequest> as_int{{"f", std::nullopt, og::PropertyType::Int64}};
  std::vector<og::Property> mismatched = build_property_columns(header, as_int);
  EXPECT_EQ(report_of([&] {
              read_vertex_property_values(mismatched,
                                          std::vector{V::Float(1), V::Float(1), V::Float(1)},
                                          header);
            }),
            "Mismatched property types found when parsing Gocad mesh.");
}

TEST(VertexMap, FindsDenseSparseAndReplacedIds) {
  VertexMap map;
  std::vector<std::int64_t> ids;
  for (std::int64_t id = 1; id <= 3000; ++id) ids.push_back(id);
  for (std::int64_t id : {std::int64_t{-5}, std::int64_t{0}, std::int64_t{1} << 62,
                          std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max(), std::int64_t{1000000}}) {
    ids.push_back(id);
  }
  for (std::size_t k = 0; k < ids.size(); ++k) map.insert(ids[k], {k, 0});
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const std::optional<VertexMap::Entry> entry = map.find(ids[k]);
    ASSERT_TRUE(entry) << ids[k];
    EXPECT_EQ(entry->index, k) << ids[k];
  }
  EXPECT_EQ(map.find(3001), std::nullopt);
  EXPECT_EQ(map.find(-6), std::nullopt);
  // A sparse id that the direct table later covers keeps its entry.
  for (std::int64_t id = 3001; id < 1000000; ++id) map.insert(id, {7, 1});
  EXPECT_EQ(map.find(1000000)->index, ids.size() - 1);
  map.insert(1000000, {9, 2});
  EXPECT_EQ(map.find(1000000)->index, 9u);
  EXPECT_EQ(map.find(1000000)->member, 2u);
  EXPECT_EQ(report_of([&] { lookup_vertex(map, -6); }), "Vertexindex -6 not found");

  // The direct table holds 32-bit indices; a larger one goes elsewhere and
  // still replaces what the direct table held, and is replaced in turn.
  constexpr std::uint64_t kWide = (std::uint64_t{1} << 32) + 5;
  map.insert(17, {kWide, 3});
  EXPECT_EQ(map.find(17), (VertexMap::Entry{kWide, 3}));
  map.insert(17, {4, 0});
  EXPECT_EQ(map.find(17), (VertexMap::Entry{4, 0}));
  map.insert(-5, {kWide + 1, 1});
  EXPECT_EQ(map.find(-5), (VertexMap::Entry{kWide + 1, 1}));

  // While ids run in order, a later run of the same ids replaces the earlier.
  VertexMap runs;
  for (std::int64_t id = 1; id <= 3; ++id) runs.insert(id, {static_cast<std::uint64_t>(id - 1), 0});
  for (std::int64_t id = 1; id <= 2; ++id) runs.insert(id, {static_cast<std::uint64_t>(id + 9), 1});
  EXPECT_EQ(runs.find(2), (VertexMap::Entry{11, 1}));
  EXPECT_EQ(runs.find(3), (VertexMap::Entry{2, 0}));
  EXPECT_EQ(runs.find(4), std::nullopt);
}

}  // namespace
