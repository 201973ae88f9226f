// Mesh property headers, their columns, typed columns, value rows, the
// vertex map, and runs of body lines read on several threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "collection_bits.hpp"
#include "gocad_object_support.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "orvex_parsers/gocad/mesh.hpp"
#include "orvex_parsers/typed_property.hpp"
#include "xorshift.hpp"

namespace {

namespace og = orvex_geometry;
using namespace orvex_parsers;
using gocad_test::report_of;

using Entry = GocadLine::PropertyEntry;

// Wraps each property entry in a GocadLine, keeping the given order, so that a header can be built
// from a plain list and handed to read_mesh_property_header.
std::vector<GocadLine> entries(std::initializer_list<Entry> list) {
  std::vector<GocadLine> items;
  for (const Entry& e : list) items.emplace_back(e);
  return items;
}

// A property gets one column per ESIZES component, and later components take the suffixes _1, _2
// and so on. Here "+3" is accepted with its sign, so b yields b, b_1 and b_2, giving four columns
// from two properties. Long maps to Int64 and Float maps to Float64.
TEST(MeshPropertyHeader, ColumnsPerComponentWithTheirTypes) {
  auto items = entries({{"PROPERTIES", {"a", "b"}},
                        {"ESIZES", {"1", "+3"}},
                        {"PROP_STORAGE_TYPES", {"Long", "Float"}},
                        {"NO_DATA_VALUES", {"-99", "-98"}},
                        {"PROP_STORAGE_TYPES", {"Float", "Short"}}});
  MeshPropertyHeader header = read_mesh_property_header(items);
  const auto columns = build_property_columns(header, {});
  std::vector<std::string> names;
  for (const auto& c : columns) names.push_back(c.name.str());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "b_1", "b_2"}));
  // The second PROP_STORAGE_TYPES comes after the header is complete.
  EXPECT_EQ(columns[0].type, og::PropertyType::Int64);
  EXPECT_EQ(columns[1].type, og::PropertyType::Float64);
  // No-data values are kept per column, not per property. The 1 + 3 components give four entries,
  // and all three of b's columns take its -98.
  ASSERT_EQ(header.column_no_data.size(), 4u);
  EXPECT_EQ(header.column_no_data[0].value, -99);
  // "-99" is read as an integer, so is_float stays false.
  EXPECT_FALSE(header.column_no_data[0].is_float);
  EXPECT_EQ(header.column_no_data[3].value, -98);

  // The pre-scan reads every line: the later storage types win there.
  const MeshPropertyHeader all = read_mesh_property_header(items, false);
  EXPECT_EQ(all.storage_kinds, (std::vector<std::uint8_t>{kStorageFloat, kStorageInteger}));

  // A property with no components has no column.
  auto none = entries({{"PROPERTIES", {"z"}}, {"ESIZES", {"0"}}, {"NO_DATA_VALUES", {"1"}}});
  // ESIZES 0 is accepted as a size, but it yields no column at all.
  MeshPropertyHeader empty = read_mesh_property_header(none);
  EXPECT_TRUE(build_property_columns(empty, {}).empty());
}

// A property's columns share its name, and what they cost is charged before
// they are made: the name once and a record per column.
TEST(MeshPropertyHeader, ColumnsShareTheirPropertysNameAndAreChargedFirst) {
  // A 100000-byte name makes any per-column copy of the name visible in the budget. 255 is the
  // largest ESIZE accepted; 256 is refused in the next test.
  const std::string long_name(100000, 'v');
  const std::string esize = "255";
  auto items = entries({{"PROPERTIES", {long_name, "w"}},
                        {"ESIZES", {esize, "2"}},
                        {"NO_DATA_VALUES", {"0", "0"}}});
  MeshPropertyHeader header = read_mesh_property_header(items);
  ReadBudget budget;
  const std::vector<og::Property> columns = build_property_columns(header, {}, &budget);
  // 255 columns for the long name plus 2 for w makes 257.
  ASSERT_EQ(columns.size(), 257u);
  // The budget is charged exactly what property_columns_cost reports for the header.
  EXPECT_EQ(budget.used(), property_columns_cost(header));
  // If each column held its own copy of the name, the cost would exceed 255 × 100000 bytes. The
  // bound of one name plus 512 bytes per column shows the name is charged once.
  EXPECT_LT(budget.used(), long_name.size() + 257 * 512);
  // The loop stops at index 254 because columns 255 and 256 belong to w. Every column of the long
  // property has the same stem_identity as column 0.
  for (std::size_t k = 1; k < 255; ++k) {
    EXPECT_EQ(columns[k].name.stem_identity(), columns[0].name.stem_identity());
  }
  // Column indices start at 0, so the 255th component carries the suffix _254.
  EXPECT_EQ(columns[254].name, long_name + "_254");
  // w has two components: index 255 is w and index 256 is w_1.
  EXPECT_EQ(columns[256].name, "w_1");

  // Past the budget nothing is made: 255 columns for each of 2000
  // properties, against a budget of the constant alone.
  std::vector<std::string_view> names, sizes, no_data;
  std::vector<std::string> texts;
  // 2000 properties of 255 components each would ask for 510000 columns.
  for (int i = 0; i < 2000; ++i) texts.push_back("p" + std::to_string(i));
  for (const std::string& text : texts) {
    names.push_back(text);
    sizes.push_back(esize);
    no_data.push_back("0");
  }
  std::vector<GocadLine> wide;
  wide.emplace_back(Entry{"PROPERTIES", names});
  wide.emplace_back(Entry{"ESIZES", sizes});
  wide.emplace_back(Entry{"NO_DATA_VALUES", no_data});
  MeshPropertyHeader wide_header = read_mesh_property_header(wide);
  // A fresh, default-constructed budget.
  ReadBudget tight;
  EXPECT_EQ(report_of([&] { build_property_columns(wide_header, {}, &tight); }),
            "The parts of this GOCAD file would take far more memory than the file holds: its "
            "property columns");
  // The refusal happens before anything is charged, so the budget stays at zero.
  EXPECT_EQ(tight.used(), 0u);
  // A refused build also leaves the header's per-column no-data list unfilled.
  EXPECT_TRUE(wide_header.column_no_data.empty());
}

// Each header below is read on its own and must be refused with exactly the given report.
TEST(MeshPropertyHeader, BrokenHeadersAreRefused) {
  struct Case {
    std::vector<GocadLine> items;
    const char* message;
  };
  // A single byte that is not valid UTF-8 on its own. It is used both as a property name and as an
  // ESIZE.
  const std::string bad_utf8("\xF6", 1);
  // Counts are compared across PROPERTIES, ESIZES and NO_DATA_VALUES. A PROP_STORAGE_TYPES line
  // with more entries than properties also gives the data-count report.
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
  // report_of runs the read and returns the text of the report it raises.
  for (const Case& c : cases) {
    EXPECT_EQ(report_of([&] { read_mesh_property_header(c.items); }), c.message);
  }
}

// The requested type replaces the native one when the two are compatible. A native Float32 may be
// read as Float64 or Int64, but not as String or Bool.
TEST(TypedProperty, RequestsStandInForTheNativeType) {
  const PropertyRequest t_float{"t", std::nullopt, og::PropertyType::Float64};
  const og::Property column = create_typed_property(t_float, "t", og::PropertyType::Float32);
  EXPECT_EQ(column.type, og::PropertyType::Float64);
  EXPECT_EQ(column.name, "t");
  // A newly made column holds no values.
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
  // The request is for "t" but the column is "t_1", so the names do not match.
  EXPECT_EQ(report_of([&] { create_typed_property(t_float, "t_1", og::PropertyType::Float32); }),
            "Incompatible properties: Property names in crossparser do not match (t_1 vs t)");
  // The type check comes first.
  EXPECT_EQ(report_of([] {
              // Both the type and the name are wrong here, and only the type is reported.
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

// Three single-component columns: f is native Float64, i is Int64 from Long, and g is requested as
// Float32. Each call appends one vertex row, and the values line up with the columns in order.
TEST(VertexPropertyValues, RowsKeepNoDataAndTypes) {
  auto items = entries({{"PROPERTIES", {"f", "i", "g"}},
                        {"PROP_STORAGE_TYPES", {"Float", "Long", "Float"}},
                        {"ESIZES", {"1", "1", "1"}},
                        {"NO_DATA_VALUES", {"-99", "-99", "-99"}}});
  MeshPropertyHeader header = read_mesh_property_header(items);
  const std::vector<PropertyRequest> requests{{"g", std::nullopt, og::PropertyType::Float32}};
  std::vector<og::Property> columns = build_property_columns(header, requests);
  using V = LineValue;
  // -98.99999999999 lies 1e-11 from the no-data value and is kept, while -99.000000000001 in the
  // next row lies 1e-12 away and counts as missing.
  read_vertex_property_values(columns, std::vector{V::Float(-98.99999999999), V::Float(2.7),
                                                   V::Float(1.5)},
                              header);
  // This row carries four values for three columns. The -99 in the integer column is no-data, the
  // text "x" in g is stored as missing, and the trailing 5 leaves no trace.
  read_vertex_property_values(columns, std::vector{V::Float(-99.000000000001), V::Float(-99),
                                                   V::Text("x"), V::Float(5)},
                              header);
  // 2.7 and -2.7 become 2 and -2 in the integer column, so the fraction is dropped toward zero.
  // 1e300 overflows Float32 and is stored as infinity.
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

  // A row with fewer values than columns is refused, and the first column does not grow.
  EXPECT_EQ(report_of([&] {
              read_vertex_property_values(columns, std::vector{V::Float(1), V::Float(2)}, header);
            }),
            "found VRTX with less properties than PROPERTIES suggests");
  EXPECT_EQ(f->len(), 3u);
  // 1e19 and -1e19 lie outside the Int64 range, and NaN has no integer value. All three are
  // refused for the integer column.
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
  // Asking for f as Int64 builds a column, but filling it from float storage gives the
  // mismatched-types report.
  std::vector<og::Property> mismatched = build_property_columns(header, as_int);
  EXPECT_EQ(report_of([&] {
              read_vertex_property_values(mismatched,
                                          std::vector{V::Float(1), V::Float(1), V::Float(1)},
                                          header);
            }),
            "Mismatched property types found when parsing Gocad mesh.");
}

// Ids 1 to 3000 form a dense run. The others are spread out, down to the Int64 limits. Each id
// must map back to the index it was inserted with, and ids never inserted must give nullopt.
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
  // lookup_vertex turns a miss into a report that names the id.
  EXPECT_EQ(report_of([&] { lookup_vertex(map, -6); }), "Vertexindex -6 not found");

  // The direct table holds 32-bit indices; a larger one goes elsewhere and
  // still replaces what the direct table held, and is replaced in turn.
  constexpr std::uint64_t kWide = (std::uint64_t{1} << 32) + 5;
  // kWide is 2^32 + 5, so it does not fit in 32 bits. Inserting it for 17 still replaces the
  // earlier entry, and the small entry {4, 0} replaces it again.
  map.insert(17, {kWide, 3});
  EXPECT_EQ(map.find(17), (VertexMap::Entry{kWide, 3}));
  map.insert(17, {4, 0});
  EXPECT_EQ(map.find(17), (VertexMap::Entry{4, 0}));
  // The sparse id -5 can also take a wide index.
  map.insert(-5, {kWide + 1, 1});
  EXPECT_EQ(map.find(-5), (VertexMap::Entry{kWide + 1, 1}));

  // While ids run in order, a later run of the same ids replaces the earlier.
  VertexMap runs;
  // The first run maps ids 1 to 3 to indices 0 to 2. The second run maps ids 1 and 2 to 10 and 11
  // with member 1, so id 3 keeps its first entry and id 4 was never inserted.
  for (std::int64_t id = 1; id <= 3; ++id) runs.insert(id, {static_cast<std::uint64_t>(id - 1), 0});
  for (std::int64_t id = 1; id <= 2; ++id) runs.insert(id, {static_cast<std::uint64_t>(id + 9), 1});
  EXPECT_EQ(runs.find(2), (VertexMap::Entry{11, 1}));
  EXPECT_EQ(runs.find(3), (VertexMap::Entry{2, 0}));
  EXPECT_EQ(runs.find(4), std::nullopt);
}

// A generated mesh object of `parts` parts, each a grid of side x side
// vertices and its elements.
struct GridObject {
  std::string type = "TSurf";  // TSurf (TRGL), PLine (SEG), TSolid (TETRA), VSet
  // Each part has side × side vertices, and elements join each pair of neighbouring rows.
  int side = 24;
  int parts = 2;
  bool permuted = false;     // ids in random order, else in file order
  bool values = false;       // PVRTX lines with four columns: float, integer, float x2
  int atom_every = 0;        // an ATOM, PATOM or SHAREDVRTX line after every n-th vertex
  bool redefined = false;    // some ids of a part defined again after its grid
  bool interleaved = false;  // each row's elements right after the next row's vertices
  bool back_references = false;  // elements of later parts name vertices of the first
};

// The generator is seeded from side, so equal settings always give the same text. Ids 1 to side² ×
// parts are shuffled when permuted is set. Each part writes its opener, its vertex rows, any
// redefinitions and then its element rows, either after all of these or one row behind the
// vertices.
std::string grid_object(const GridObject& g) {
  gocad_test::XorShift64 next(0x5DEECE66Dull + static_cast<std::uint64_t>(g.side));
  const int per_part = g.side * g.side;
  std::vector<std::int64_t> ids(static_cast<std::size_t>(per_part * g.parts));
  std::iota(ids.begin(), ids.end(), 1);
  if (g.permuted) {
    // A Fisher–Yates shuffle driven by the seeded generator.
    for (std::size_t i = ids.size(); i > 1; --i) std::swap(ids[i - 1], ids[next() % i]);
  }
  // Draws an integer in [-1000000, 1000000] and prints it scaled down by 10^scale. With scale 2,
  // for example, -123456 prints as -1234.56.
  auto number = [&](int scale) {
    const auto v = static_cast<std::int64_t>(next() % 2000001) - 1000000;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", scale,
                  static_cast<double>(v) / std::pow(10.0, scale));
    return std::string(text);
  };
  // Writes four value columns: a, b and c's two components. In each one, a 1-in-10 pick gives the
  // no-data value -99, another 1-in-10 gives the word x, and the rest are numbers. The Long column
  // b gets one decimal, so its fractions must be truncated.
  auto values = [&] {
    std::string out;
    for (int c = 0; c < 4; ++c) {
      const std::uint64_t pick = next() % 10;
      out += ' ';
      out += pick == 0 ? "-99" : pick == 1 ? "x" : number(c == 1 ? 1 : 3);
    }
    return out;
  };
  std::string text = "GOCAD " + g.type + " 1\nHEADER {\nname:grid\n}\n";
  if (g.values) {
    text += "PROPERTIES a b c\nPROP_STORAGE_TYPES Float Long Float\nESIZES 1 1 2\n"
            "NO_DATA_VALUES -99 -99 -99\n";
  }
  // A VSet opens its parts with SUBVSET and gets no elements.
  const char* opener = g.type == "TSurf" ? "TFACE\n" : g.type == "PLine" ? "ILINE\n"
                       : g.type == "TSolid" ? "TVOLUME\n" : "SUBVSET\n";
  // Atom ids start at 10,000,000, far above any grid id generated here (150² for the large case),
  // so they cannot collide.
  std::int64_t atom_id = 10'000'000;
  int vertices = 0;
  for (int part = 0; part < g.parts; ++part) {
    text += opener;
    // With back_references set, column 0 of every later part names the vertex at the same row and
    // column of the first part.
    auto id = [&](int row, int col) {
      const int from = g.back_references && part > 0 && col == 0 ? 0 : part;
      return ids[static_cast<std::size_t>(from * per_part + row * g.side + col)];
    };
    auto vertex_row = [&](int row) {
      for (int col = 0; col < g.side; ++col) {
        const std::int64_t own = ids[static_cast<std::size_t>(part * per_part + row * g.side)
                                     + static_cast<std::size_t>(col)];
        text += (g.values ? "PVRTX " : "VRTX ") + std::to_string(own) + ' ' + number(2) + ' ' +
                number(2) + ' ' + number(3) + (g.values ? values() : "") + '\n';
        // vertices counts across all parts, so the atom pattern continues from one part into the
        // next. Each atom line names the vertex just written.
        if (g.atom_every > 0 && ++vertices % g.atom_every == 0) {
          const char* words[] = {"ATOM ", "SHAREDVRTX ", "PATOM "};
          text += words[next() % 3] + std::to_string(atom_id++) + ' ' + std::to_string(own) +
                  (g.values ? values() : "") + '\n';
        }
      }
    };
    auto element_row = [&](int row) {
      // Each cell has corners a and b on this row and c and d on the next. It gives two triangles,
      // one a–b segment, or one tetrahedron, depending on the type.
      for (int col = 0; col + 1 < g.side; ++col) {
        const std::string a = std::to_string(id(row, col));
        const std::string b = std::to_string(id(row, col + 1));
        const std::string c = std::to_string(id(row + 1, col));
        const std::string d = std::to_string(id(row + 1, col + 1));
        if (g.type == "TSurf") {
          text += "TRGL " + a + ' ' + b + ' ' + c + "\nTRGL " + b + ' ' + d + ' ' + c + '\n';
        } else if (g.type == "PLine") {
          text += "SEG " + a + ' ' + b + '\n';
        } else if (g.type == "TSolid") {
          text += "TETRA " + a + ' ' + b + ' ' + c + ' ' + d + '\n';
        }
      }
    };
    // When interleaved, a row's elements are written only after the next row's vertices, since
    // they need both rows.
    for (int row = 0; row < g.side; ++row) {
      vertex_row(row);
      if (g.interleaved && row > 0) element_row(row - 1);
    }
    if (g.redefined) {
      // Every third row from row 1 redefines the vertex in column 1 with plain VRTX coordinates 7
      // 7 z, even when the file has values.
      for (int row = 1; row < g.side; row += 3) {
        text += "VRTX " + std::to_string(id(row, 1)) + " 7 7 " + number(1) + '\n';
      }
    }
    if (!g.interleaved) {
      for (int row = 0; row + 1 < g.side; ++row) element_row(row);
    }
  }
  return text + "END\n";
}

// `text` with `line` put in before the line that begins nearest `at` (a
// fraction of its length).
std::string with_line(std::string text, double at, const std::string& line) {
  // Inserts at the start of the line that holds byte near. For example, with 1000 bytes and at
  // 0.1, near is 100; a newline at 95 places the line at 96. With no earlier newline, npos + 1
  // wraps to 0.
  const std::size_t near = static_cast<std::size_t>(at * static_cast<double>(text.size()));
  const std::size_t begin = text.rfind('\n', near) + 1;
  return text.insert(begin, line);
}

// `text` with `line` put in before the first line that begins with `anchor`.
std::string with_line(std::string text, const std::string& anchor, const std::string& line) {
  // Searching for a newline before anchor matches anchor only at the start of a line, and the
  // insert lands just after that newline.
  return text.insert(text.find("\n" + anchor) + 1, line);
}

// Runs of lines read on two and four threads, cut into pieces of any size,
// give the line-by-line read bit for bit: the same points, numbering,
// elements and values, or the same report for the same line.
TEST(MeshBodyReader, RunsOnThreadsReadAsLineByLine) {
  const GridObject plain;
  GridObject permuted, valued, atoms, redefined, interleaved, copied, lines, solid, points, large;
  permuted.permuted = true;
  valued.values = valued.permuted = true;
  atoms.values = true;
  atoms.atom_every = 97;
  redefined.redefined = true;
  interleaved.interleaved = true;
  copied.back_references = copied.permuted = true;
  lines.type = "PLine";
  solid.type = "TSolid";
  points.type = "VSet";
  points.values = true;
  // 22500 vertices in one part, with ids shuffled and some redefined.
  large.side = 150;  // more than one batch of lines
  large.parts = 1;
  large.permuted = large.redefined = true;
  struct Case {
    std::string name;
    std::string text;
    // The report text is searched for as a substring, not matched whole.
    std::string report;  // in the line-by-line read's report, or empty when it reads
  };
  const std::string good = grid_object(plain);
  const std::string with_values = grid_object(valued);
  const Case cases[] = {
      {"in order", good, ""},
      {"permuted", grid_object(permuted), ""},
      {"values", with_values, ""},
      {"atoms", grid_object(atoms), ""},
      {"redefined ids", grid_object(redefined), ""},
      {"vertices after elements", grid_object(interleaved), ""},
      {"vertices of another part", grid_object(copied), ""},
      {"lines", grid_object(lines), ""},
      {"solid", grid_object(solid), ""},
      {"points", grid_object(points), ""},
      {"large", grid_object(large), ""},
      {"broken number early", with_line(good, 0.1, "VRTX 5 1 2 1e\n"), "NotANumber"},
      {"broken line late", with_line(good, 0.9, "TRGL 1 2 3\rx\n"), "Mismatch"},
      {"missing vertex", with_line(good, 0.6, "TRGL 1 2 999999\n"), "Vertexindex 999999"},
      {"vertex named before it stands",
       with_line(grid_object(interleaved), "VRTX 100 ", "TRGL 1 2 101\n"), "Vertexindex 101"},
      {"other element", with_line(good, 0.7, "TETRA 1 2 3 4\n"), "Invalid record"},
      {"too few values", with_line(with_values, 0.3, "PVRTX 77777 0 0 0 1 2\n"), "less properties"},
      {"no integer", with_line(with_values, 0.2, "PVRTX 77777 0 0 0 1 1e30 2 3\n"), "as integer"},
      {"missing vertex, then broken number in the batch",
       with_line(with_line(good, 0.8, "VRTX 5 1 2 1e\n"), 0.5, "TRGL 1 2 999999\n"), "NotANumber"},
      {"missing vertex, broken number in a later batch",
       with_line(with_line(grid_object(large), 0.9, "VRTX 5 1 2 1e\n"), 0.1, "TRGL 1 2 99999999\n"),
       "not found"},
  };
  // The current sizes are saved so that every line-by-line read, and the tests that follow, use
  // them.
  const ParallelRunSizes kept = parallel_run_sizes();
  for (const Case& c : cases) {
    const auto read = [&](int threads) {
      std::string result;
      // The arena limits how many threads the read may use. read_bits gives either the read's
      // contents or text beginning with "report:".
      tbb::task_arena(threads).execute([&] {
        result = gocad_test::read_bits([&] { return gocad_test::read_text(c.text); });
      });
      return result;
    };
    set_parallel_run_sizes(kept);
    const std::string line_by_line = read(1);
    EXPECT_EQ(line_by_line.starts_with("report:"), !c.report.empty()) << c.name;
    // For the cases that read cleanly, the report is empty, and find of "" always succeeds.
    EXPECT_NE(line_by_line.find(c.report), std::string::npos)
        << c.name << ": " << line_by_line.substr(0, 300);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{45}, std::size_t{4096}}) {
      // Pieces of 1, 45 and 4096 bytes. map_vertices takes piece % 7, which gives 1, 3 and 1.
      set_parallel_run_sizes(
          {.min_input = 0, .min_bytes = 64, .piece_bytes = piece, .map_vertices = piece % 7});
      for (const int threads : {2, 4}) {
        const std::string result = read(threads);
        // Locates the first differing byte so the failure message shows both texts from that
        // point. The four-iterator mismatch also handles results of different lengths.
        const auto [differs, _] = std::mismatch(result.begin(), result.end(), line_by_line.begin(),
                                                line_by_line.end());
        const auto at = static_cast<std::size_t>(differs - result.begin());
        EXPECT_EQ(result, line_by_line)
            << c.name << ", pieces of " << piece << " bytes, " << threads << " threads: from "
            << at << ", " << result.substr(at, 200) << " instead of "
            << line_by_line.substr(at, 200);
      }
    }
  }
  // Restores the saved sizes for the tests that follow.
  set_parallel_run_sizes(kept);
}

}  // namespace
