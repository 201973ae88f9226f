// The GOCAD object reader over small texts: parts, kinds, z factor,
// property columns, byte ranges, and the reports of broken input.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <numeric>
#include <random>
#include <span>
#include <functional>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "collection_bits.hpp"
#include "gocad_object_support.hpp"
#include "orvex_geometry/merge.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/gocad/mesh.hpp"
#include "orvex_parsers/gocad/reader.hpp"
#include "orvex_parsers/gocad/scan.hpp"
#include "orvex_parsers/obj/obj_reader.hpp"
#include "orvex_parsers/parser_error.hpp"
#include "platform/error_report.hpp"
#include "platform_testing/colliding_names.hpp"
#include "xorshift.hpp"

// Every allocation of this test program passes through these, so a test can
// see the most bytes held at once while it reads.
namespace {
std::atomic<std::uint64_t> live_bytes{0};
std::atomic<std::uint64_t> peak_bytes{0};
std::atomic<std::uint64_t> allocated_bytes{0};
constexpr std::size_t kAllocationHeader = alignof(std::max_align_t);

void* counted_allocation(std::size_t size) {
  void* block = std::malloc(size + kAllocationHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  allocated_bytes += size;
  const std::uint64_t now = live_bytes += size;
  std::uint64_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + kAllocationHeader;
}

void counted_release(void* pointer) noexcept {
  if (!pointer) return;
  void* block = static_cast<char*>(pointer) - kAllocationHeader;
  live_bytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}

// The highest number of bytes held at once since it was made, above what
// was held then, and the bytes allocated in all since then.
class AllocationPeak {
 public:
  AllocationPeak() : base_(live_bytes.load()), allocated_base_(allocated_bytes.load()) {
    peak_bytes = base_;
  }
  std::uint64_t bytes() const { return peak_bytes.load() - base_; }
  std::uint64_t allocated() const { return allocated_bytes.load() - allocated_base_; }

 private:
  std::uint64_t base_;
  std::uint64_t allocated_base_;
};
}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_allocation(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept { counted_release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { counted_release(pointer); }
void operator delete(void* pointer) noexcept { counted_release(pointer); }
void operator delete[](void* pointer) noexcept { counted_release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_release(pointer); }

namespace {

namespace og = orvex_geometry;
using namespace orvex_parsers;
using gocad_test::member;
using gocad_test::read_text;
using gocad_test::report_from;
using gocad_test::report_of;
using K = og::GeometryKind;

std::string object(const std::string& type, const std::string& name, const std::string& body) {
  return "GOCAD " + type + " 1\nHEADER {\nname:" + name + "\n}\n" + body + "END\n";
}

const std::string kTwoFaces =
    "TFACE\n"
    "VRTX 1 0 0 5\nVRTX 2 1 0 5\nVRTX 3 0 1 5\n"
    "TRGL 1 2 3\n"
    "TFACE\n"
    "VRTX 4 0 0 -1\nVRTX 5 1 0 -1\nVRTX 6 0 1 -1\n"
    "TRGL 4 5 6\nTRGL 6 5 4\n";

TEST(GocadReader, EachTfaceIsAMemberWithItsPointsAndTriangles) {
  const auto c = read_text(object("TSurf", "two", "ZPOSITIVE Elevation\n" + kTwoFaces));
  EXPECT_EQ(c.header.name, "two");
  ASSERT_EQ(c.members.size(), 2u);
  const auto& first = member<K::Tin>(c, 0);
  const auto& second = member<K::Tin>(c, 1);
  EXPECT_EQ(first.header.name, "two");
  EXPECT_EQ(second.header.name, "two");
  ASSERT_EQ(first.vertices.size(), 3u);
  EXPECT_EQ(first.vertices[2], (og::Point{0, 1, 5}));
  ASSERT_EQ(first.elements.size(), 1u);
  EXPECT_EQ(first.elements[0], (og::Triangle{{0, 1, 2}}));
  ASSERT_EQ(second.vertices.size(), 3u);
  EXPECT_EQ(second.vertices[0], (og::Point{0, 0, -1}));
  ASSERT_EQ(second.elements.size(), 2u);
  EXPECT_EQ(second.elements[1], (og::Triangle{{2, 1, 0}}));
}

// The parts of an object are one member: each part but the last ends where
// the member's lists stood when the next began, and empty parts in a row are
// a count after the end before them. Taken apart, empty parts in a row are
// at most two members, the first counting the rest: each case lists the
// parts each member stands for (an empty one 1 + its repeats, a filled one
// 0), and the ends of the packed parts (vertices/elements, then the empty
// parts after an end as end+count).
TEST(GocadReader, RunsOfEmptyPartsAreTwoMembersAndACount) {
  const std::string face = "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\n";
  const std::string empty = "TFACE\n#\n";
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::uint64_t> parts;  // parts each member stands for, "0" for a filled one
    std::string packed;                // the packed parts' ends
  };
  const Case cases[] = {
      {"one empty part between faces", "TFACE\n" + face + empty + "TFACE\nTRGL 1 2 3\n",
       {0, 1, 0}, "3/1 0+1"},
      {"two empty parts", "TFACE\n" + face + empty + empty + "TFACE\nTRGL 1 2 3\n",
       {0, 2, 0}, "3/1 0+2"},
      {"five empty parts", "TFACE\n" + face + empty + empty + empty + empty + empty +
                               "TFACE\nTRGL 1 3 2\n",
       {0, 5, 0}, "3/1 0+5"},
      {"empty parts first", empty + empty + empty + "TFACE\n" + face, {3, 0}, "0/0 0+2"},
      {"one empty part first", empty + "TFACE\n" + face, {1, 0}, "0/0"},
      {"empty parts last", "TFACE\n" + face + empty + empty + empty + empty, {0, 3, 1},
       "3/1 0+3"},
      {"two runs", "TFACE\n" + face + empty + empty + empty + "TFACE\nTRGL 1 2 3\n" + empty +
                       empty + empty + "TFACE\nTRGL 2 3 1\n",
       {0, 3, 0, 3, 0}, "3/1 6/2 0+3 1+3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto packed = gocad_test::read_packed(object("TSurf", "e", c.body));
    ASSERT_EQ(packed.members.size(), 1u);
    ASSERT_EQ(packed.packed.size(), 1u);
    std::string ends;
    for (const og::PartEnd& end : packed.packed[0].ends) {
      ends += (ends.empty() ? "" : " ") + std::to_string(end.vertices) + "/" +
              std::to_string(end.elements);
    }
    for (const og::EmptyMemberRepeat& run : packed.packed[0].empty_after) {
      ends += " " + std::to_string(run.member) + "+" + std::to_string(run.repeats);
    }
    EXPECT_EQ(ends, c.packed);
    const auto collection = gocad_test::unpacked(packed);
    ASSERT_EQ(collection.members.size(), c.parts.size());
    std::vector<std::uint64_t> parts;
    auto repeat = collection.empty_repeats.begin();
    std::uint64_t at = 0;
    for (const og::Geometry& m : collection.members) {
      const auto& tin = m.get<K::Tin>();
      std::uint64_t count = tin.vertices.empty() && tin.elements.empty() ? 1 : 0;
      if (repeat != collection.empty_repeats.end() && repeat->member == at) {
        EXPECT_EQ(count, 1u);
        count += repeat->repeats;
        ++repeat;
      }
      if (count == 0) {
        EXPECT_EQ(tin.vertices.size(), 3u);
        EXPECT_EQ(tin.elements.size(), 1u);
      }
      parts.push_back(count);
      ++at;
    }
    EXPECT_EQ(repeat, collection.empty_repeats.end());
    EXPECT_EQ(parts, c.parts);
  }
  // A count stands for parts of one object, and a later object's parts are
  // never filled into a member of the object before it: its vertices take
  // the later object's columns.
  const auto later = read_text(
      object("TSurf", "a", "TFACE\n" + face + empty + empty + empty) +
      object("TSurf", "b", "PROPERTIES p\nESIZES 1\nNO_DATA_VALUES -1\n" + empty +
                               "TFACE\nPVRTX 1 0 0 0 7\nPVRTX 2 1 0 0 8\nPVRTX 3 0 1 0 9\n"
                               "TRGL 1 2 3\n"));
  ASSERT_EQ(later.members.size(), 5u);
  ASSERT_EQ(later.empty_repeats.size(), 1u);
  EXPECT_EQ(later.empty_repeats[0].member, 1u);
  EXPECT_EQ(later.empty_repeats[0].repeats, 1u);
  const auto& last = member<K::Tin>(later, 4);
  ASSERT_EQ(last.vertices.size(), 3u);
  ASSERT_EQ(last.header.columns.size(), 1u);
  EXPECT_EQ(last.header.columns[0].as<og::Float64Column>()->get(2), std::optional<double>(9));
}

TEST(GocadReader, DepthAndMissingZpositiveNegateZ) {
  const std::string variants[] = {"", "ZPOSITIVE Depth\n", "ZPOSITIVE Elevation\n"};
  const double z[] = {-5, -5, 5};
  for (int i = 0; i < 3; ++i) {
    const auto c = read_text(object("TSurf", "z", variants[i] + kTwoFaces));
    EXPECT_EQ(member<K::Tin>(c, 0).vertices[0].z, z[i]) << variants[i];
  }
  // Two part lines in a row open one member.
  const auto doubled = read_text(object("TSurf", "z", "TFACE\n" + kTwoFaces));
  EXPECT_EQ(doubled.members.size(), 2u);
  // A body without TFACE is one member; CRLF endings read the same.
  std::string crlf = object("TSurf", "z", "VRTX 1 0 0 1\nVRTX 2 1 0 1\nVRTX 3 0 1 1\nTRGL 1 2 3\n");
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) {
    crlf.insert(at, "\r");
  }
  const auto c = read_text(crlf);
  ASSERT_EQ(c.members.size(), 1u);
  EXPECT_EQ(member<K::Tin>(c, 0).vertices[1], (og::Point{1, 0, -1}));
}

TEST(GocadReader, PvrtxValuesFillTheColumns) {
  const std::string header =
      "PROPERTIES a b\nESIZES 1 3\nNO_DATA_VALUES -99 -99\n";
  const auto c = read_text(object("TSurf", "p",
                                  header +
                                      "TFACE\n"
                                      "PVRTX 1 0 0 0 1 2 3 4\n"
                                      "PVRTX 2 1 0 0 -99 word 7 8 ignored\n"
                                      "PVRTX 3 0 1 0 5 6 7 8\n"
                                      "TRGL 1 2 3\n"));
  const auto& tin = member<K::Tin>(c, 0);
  ASSERT_EQ(tin.header.columns.size(), 4u);
  EXPECT_EQ(tin.header.columns[3].name, "b_2");
  const auto* a = tin.header.columns[0].as<og::Float64Column>();
  const auto* b = tin.header.columns[1].as<og::Float64Column>();
  const auto* b2 = tin.header.columns[3].as<og::Float64Column>();
  ASSERT_TRUE(a && b && b2);
  EXPECT_EQ(a->get(0), std::optional<double>(1));
  EXPECT_EQ(a->get(1), std::nullopt);
  EXPECT_EQ(b->get(1), std::nullopt);  // a word
  EXPECT_EQ(b2->get(2), std::optional<double>(8));
  EXPECT_EQ(b->len(), 3u);
  // The collection's own columns stay empty.
  EXPECT_EQ(c.header.columns.size(), 4u);
  EXPECT_EQ(c.header.columns[0].len(), 0u);

  // A request types a property's column.
  const std::vector<PropertyRequest> requests{{"a", std::nullopt, og::PropertyType::Float32}};
  const auto typed = read_text(object("TSurf", "p",
                                      "PROPERTIES a\nESIZES 1\nNO_DATA_VALUES -99\n"
                                      "PVRTX 1 0 0 0 1.5\nPVRTX 2 1 0 0 2\nPVRTX 3 0 1 0 3\n"
                                      "TRGL 1 2 3\n"),
                               requests);
  const auto* f32 = member<K::Tin>(typed, 0).header.columns[0].as<og::Float32Column>();
  ASSERT_TRUE(f32);
  EXPECT_EQ(f32->get(0), std::optional<float>(1.5f));
}

TEST(GocadReader, LinesPointSetsAndSolids) {
  const auto line = read_text(object("PLine", "l",
                                     "ILINE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nSEG 1 2\n"
                                     "ILINE\nVRTX 3 0 0 0\nVRTX 4 1 1 0\nVRTX 5 2 2 0\n"
                                     "SEG 3 4\nSEG 4 5\n"));
  ASSERT_EQ(line.members.size(), 2u);
  EXPECT_EQ(member<K::MultiLine>(line, 1).elements[1], (og::Segment{1, 2}));

  const auto points = read_text(
      object("VSet", "v", "SUBVSET\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nSUBVSET\nVRTX 3 2 0 0\n"));
  ASSERT_EQ(points.members.size(), 2u);
  EXPECT_EQ(member<K::PointSet>(points, 1).points, (std::vector<og::Point>{{2, 0, -0.0}}));

  // The boundary model after the tetrahedra is passed over, its TFACE too.
  const auto solid = read_text(object("TSolid", "s",
                                      "TVOLUME\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\n"
                                      "VRTX 4 0 0 1\nATOM 5 4\nTETRA 1 2 3 5\n"
                                      "MODEL\nSURFACE s\nTFACE\nTRGL 1 2 3\nBSTONE 1\n"
                                      "BORDER 9 1 2\n"));
  ASSERT_EQ(solid.members.size(), 1u);
  const auto& tets = member<K::Tetrahedral>(solid, 0);
  EXPECT_EQ(tets.vertices.size(), 5u);
  EXPECT_EQ(tets.elements[0], (og::Tetrahedron{{0, 1, 2, 4}}));
  EXPECT_EQ(report_of([] {
              read_text(object("TSolid", "s",
                               "TVOLUME\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\n"
                               "VRTX 4 0 0 1\nTETRA 1 2 3 4\nTRGL 1 2 3\n"));
            }),
            "Invalid record found in TSolid file");
}

TEST(GocadReader, ElementsNamingEarlierPartsCopyTheirPoints) {
  const auto c = read_text(object("TSurf", "x",
                                  "PROPERTIES p\nESIZES 1\nNO_DATA_VALUES -1\n"
                                  "TFACE\nPVRTX 1 0 0 0 10\nPVRTX 2 1 0 0 20\nPVRTX 3 0 1 0 30\n"
                                  "TRGL 1 2 3\n"
                                  "TFACE\nPVRTX 4 5 5 0 40\nATOM 7 3 70\n"
                                  "TRGL 1 2 4\nTRGL 2 4 7\n"));
  ASSERT_EQ(c.members.size(), 2u);
  const auto& second = member<K::Tin>(c, 1);
  // Points: 4, the atom 7, then copies of 1 and 2.
  ASSERT_EQ(second.vertices.size(), 4u);
  EXPECT_EQ(second.vertices[1], (og::Point{0, 1, -0.0}));
  EXPECT_EQ(second.vertices[2], (og::Point{0, 0, -0.0}));
  EXPECT_EQ(second.elements[0], (og::Triangle{{2, 3, 0}}));
  EXPECT_EQ(second.elements[1], (og::Triangle{{3, 0, 1}}));
  const auto* p = second.header.columns[0].as<og::Float64Column>();
  ASSERT_TRUE(p);
  ASSERT_EQ(p->len(), 4u);
  EXPECT_EQ(p->get(1), std::optional<double>(70));
  EXPECT_EQ(p->get(2), std::optional<double>(10));
  EXPECT_EQ(p->get(3), std::optional<double>(20));
}

// A REC line adds a row without a point: the parts after it find their
// vertices' rows past it (the packed parts' row shifts), the part with the
// REC keeps its extra row, a copy takes the row of the vertex it copies,
// and a part holding only a REC row holds columns.
TEST(GocadReader, PartsAfterARecordLineFindTheirRows) {
  const std::string text = object(
      "TSurf", "r",
      "PROPERTIES p\nESIZES 1\nNO_DATA_VALUES -1\n"
      "TFACE\nPVRTX 1 0 0 0 10\nPVRTX 2 1 0 0 20\nPVRTX 3 0 1 0 30\nTRGL 1 2 3\n"
      "TFACE\nPVRTX 4 2 0 0 40\nTRGL 1 2 4\nREC 5 0 50\n"
      "TFACE\nTRGL 4 2 1\n"
      "TFACE\nREC 6 0 60\n"
      "TFACE\nTRGL 1 2 3\n");
  const auto packed = gocad_test::read_packed(text);
  ASSERT_EQ(packed.members.size(), 1u);
  ASSERT_EQ(packed.packed.size(), 1u);
  ASSERT_EQ(packed.packed[0].row_shifts.size(), 2u);
  EXPECT_EQ(packed.packed[0].row_shifts[0].shift, 1u);
  EXPECT_EQ(packed.packed[0].row_shifts[1].shift, 2u);
  const auto c = gocad_test::unpacked(packed);
  ASSERT_EQ(c.members.size(), 5u);
  const auto values = [&](std::size_t m) {
    std::vector<double> out;
    const auto& tin = member<K::Tin>(c, m);
    if (tin.header.columns.empty()) return out;
    const auto* p = tin.header.columns[0].as<og::Float64Column>();
    for (std::uint64_t i = 0; i < p->len(); ++i) out.push_back(p->get(i).value_or(-1));
    return out;
  };
  EXPECT_EQ(values(1), (std::vector<double>{40, 10, 20, 50}));
  // Copies of 4, 2 and 1 from the part before, not the rows after them.
  EXPECT_EQ(values(2), (std::vector<double>{40, 20, 10}));
  EXPECT_TRUE(member<K::Tin>(c, 3).vertices.empty());
  EXPECT_EQ(values(3), (std::vector<double>{60}));
  EXPECT_EQ(values(4), (std::vector<double>{10, 20, 30}));
}

// Asked to keep only their texture columns (all the writers read), surfaces,
// lines and point sets hold "tex_u" and "tex_v" alone, with the values a
// full read gives them, copies across a REC line included; solids keep every
// column. The values of the columns let go are still checked.
TEST(GocadReader, MeshesCanKeepOnlyTheirTextureColumns) {
  struct Case {
    const char* type;
    const char* part;
    std::string first_elements;
    std::string copying_element;  // names vertices of the first part
    bool keeps_all;
  };
  const Case cases[] = {
      {"TSurf", "TFACE", "TRGL 1 2 3\nTRGL 2 3 4\n", "TRGL 1 5 3\n", false},
      {"PLine", "ILINE", "SEG 1 2\nSEG 3 4\n", "SEG 4 5\nSEG 5 2\n", false},
      {"VSet", "SUBVSET", "", "", false},
      {"TSolid", "TVOLUME", "TETRA 1 2 3 4\n", "TETRA 4 2 5 1\n", true},
  };
  const auto vertex = [](int v) {
    return "PVRTX " + std::to_string(v) + " " + std::to_string(v % 2) + " " +
           std::to_string(v / 2) + " " + std::to_string(v) + " " + std::to_string(v) + " 0." +
           std::to_string(v) + " 1 -9 0." + std::to_string(v) + std::to_string(v) + "\n";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::string body = "PROPERTIES a tex_u b tex_v\nESIZES 1 1 2 1\nNO_DATA_VALUES -9 -9 -9 -9\n";
    body += std::string(c.part) + "\n";
    for (int v = 1; v <= 4; ++v) body += vertex(v);
    body += c.first_elements + "REC 9 0 5 9 0.9 6 7 0.99\n";
    body += std::string(c.part) + "\n" + vertex(5) + c.copying_element;
    const std::string text = object(c.type, "m", body);
    const auto read = [&](bool all_columns) {
      MemorySource source(text);
      og::GeometryCollection collection = read_gocad_objects(
          source, {}, ZAxisRequirement::None, text.size(), {}, nullptr, all_columns);
      og::unpack_parts(collection);
      return collection;
    };
    const og::GeometryCollection full = read(true);
    const og::GeometryCollection kept = read(false);
    ASSERT_EQ(full.members.size(), 2u);
    ASSERT_EQ(kept.members.size(), 2u);
    const auto values = [](const og::Property& column) {
      const auto* stored = column.as<og::Float64Column>();
      EXPECT_TRUE(stored);
      return stored ? std::vector<std::optional<double>>(stored->begin(), stored->end())
                    : std::vector<std::optional<double>>{};
    };
    auto in_full = full.members.begin();
    for (const og::Geometry& member : kept.members) {
      const std::vector<og::Property>& all = in_full->header().columns;
      const std::vector<og::Property>& columns = member.header().columns;
      ASSERT_EQ(columns.size(), c.keeps_all ? all.size() : 2u);
      for (const og::Property& column : columns) {
        const auto same = std::find_if(all.begin(), all.end(), [&](const og::Property& other) {
          return other.name == column.name;
        });
        ASSERT_NE(same, all.end());
        EXPECT_EQ(values(column), values(*same)) << column.name.str();
      }
      if (!c.keeps_all) {
        EXPECT_EQ(columns[0].name.str(), "tex_u");
        EXPECT_EQ(columns[1].name.str(), "tex_v");
      }
      ++in_full;
    }
    EXPECT_EQ(kept.header.columns.size(), c.keeps_all ? 5u : 2u);
    // A vertex line short of a value fails as a full read does.
    const std::string short_line = object(
        c.type, "s",
        "PROPERTIES a tex_u\nESIZES 1 1\nNO_DATA_VALUES -9 -9\n" + std::string(c.part) +
            "\nPVRTX 1 0 0 0 0.5\n" + c.first_elements);
    EXPECT_EQ(report_of([&] {
                MemorySource source(short_line);
                read_gocad_objects(source, {}, ZAxisRequirement::None, short_line.size(), {},
                                   nullptr, false);
              }),
              "found VRTX with less properties than PROPERTIES suggests");
  }
}

// Copies taken from several earlier parts in turn, after an empty part, and
// lines of a solid and a polyline that copy all their vertices.
TEST(GocadReader, CopiesFromSeveralEarlierPartsKeepTheirValues) {
  const auto c = read_text(object("TSurf", "x",
                                  "PROPERTIES p q\nESIZES 1 1\nNO_DATA_VALUES -1 -1\n"
                                  "TFACE\nPVRTX 1 0 0 0 10 11\nPVRTX 2 1 0 0 20 21\n"
                                  "PVRTX 3 0 1 0 30 31\nTRGL 1 2 3\n"
                                  "TFACE\nPVRTX 4 2 0 0 40 -1\nPVRTX 5 3 0 0 50 51\n"
                                  "PVRTX 6 2 1 0 60 61\nTRGL 4 5 6\n"
                                  "TFACE\n#\nTFACE\nTRGL 1 4 2\nTRGL 5 3 1\nTRGL 6 6 6\n"));
  ASSERT_EQ(c.members.size(), 4u);
  EXPECT_TRUE(member<K::Tin>(c, 2).vertices.empty());
  EXPECT_TRUE(member<K::Tin>(c, 2).header.columns.empty());
  const auto& last = member<K::Tin>(c, 3);
  ASSERT_EQ(last.vertices.size(), 6u);
  EXPECT_EQ(last.vertices[1], (og::Point{2, 0, -0.0}));
  EXPECT_EQ(last.vertices[4], (og::Point{0, 1, -0.0}));
  ASSERT_EQ(last.elements.size(), 3u);
  EXPECT_EQ(last.elements[0], (og::Triangle{{0, 1, 2}}));
  EXPECT_EQ(last.elements[1], (og::Triangle{{3, 4, 0}}));
  EXPECT_EQ(last.elements[2], (og::Triangle{{5, 5, 5}}));
  ASSERT_EQ(last.header.columns.size(), 2u);
  const auto values = [&](std::size_t column) {
    const auto* stored = last.header.columns[column].as<og::Float64Column>();
    EXPECT_TRUE(stored);
    return stored ? std::vector<std::optional<double>>(stored->begin(), stored->end())
                  : std::vector<std::optional<double>>{};
  };
  EXPECT_EQ(values(0), (std::vector<std::optional<double>>{10, 40, 20, 50, 30, 60}));
  EXPECT_EQ(values(1), (std::vector<std::optional<double>>{11, std::nullopt, 21, 51, 31, 61}));
  // The parts copied from are unchanged.
  EXPECT_EQ(member<K::Tin>(c, 1).header.columns[0].len(), 3u);

  const auto solid = read_text(object("TSolid", "s",
                                      "TVOLUME\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\n"
                                      "VRTX 4 0 0 1\nTETRA 1 2 3 4\nTVOLUME\nTETRA 4 3 2 1\n"));
  ASSERT_EQ(solid.members.size(), 2u);
  const auto& second_solid = member<K::Tetrahedral>(solid, 1);
  ASSERT_EQ(second_solid.vertices.size(), 4u);
  EXPECT_EQ(second_solid.vertices[0], (og::Point{0, 0, -1.0}));
  EXPECT_EQ(second_solid.elements[0], (og::Tetrahedron{{0, 1, 2, 3}}));
  const auto lines = read_text(object("PLine", "l",
                                      "ILINE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nSEG 1 2\n"
                                      "ILINE\nSEG 2 1\n"));
  ASSERT_EQ(lines.members.size(), 2u);
  const auto& second_line = member<K::MultiLine>(lines, 1);
  ASSERT_EQ(second_line.vertices.size(), 2u);
  EXPECT_EQ(second_line.vertices[0], (og::Point{1, 0, -0.0}));
  EXPECT_EQ(second_line.elements[0], (og::Segment{0, 1}));
}

TEST(GocadReader, LaterObjectsOfTheFileBecomeMembers) {
  const std::string one = object("TSurf", "first", kTwoFaces);
  const std::string two = object("TSurf", "second", kTwoFaces);
  const auto c = read_text(one + "\n" + two);
  ASSERT_EQ(c.members.size(), 4u);
  for (const og::Geometry& m : c.members) EXPECT_EQ(og::geometry_name(m), "first");

  // Wherever the reading windows happen to end, the END line of the first
  // object does not end the file.
  const std::string start = "GOCAD TSurf 1\nHEADER {\nname:first\n}\n" + kTwoFaces;
  constexpr std::size_t kChunk = 2 * 1048576;
  for (std::size_t end_at = kChunk - 3; end_at <= kChunk + 3; ++end_at) {
    std::string text = start;
    while (text.size() < end_at) {
      const std::size_t room = end_at - text.size();
      text += room > 900 ? "#" + std::string(898, 'x') + "\n"
                         : (room == 1 ? std::string("\n") : "#" + std::string(room - 2, 'x') + "\n");
    }
    text += "END\n" + two;
    const auto both = read_text(text);
    EXPECT_EQ(both.members.size(), 4u) << end_at;
  }
}

TEST(GocadReader, LongLinesGrowTheWindowUpTo100MiB) {
  const std::string body = "TFACE\nVRTX 1 0 0 0\n#" + std::string(1572864, 'c') +
                           "\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\n";
  const auto c = read_text(object("TSurf", "long", body));
  EXPECT_EQ(member<K::Tin>(c, 0).elements.size(), 1u);

  // A quote that never closes: the line waits for more text, to the end of
  // a small input, and up to the limit of a large one.
  const std::string open_quote = "TFACE\nVRTX 1 0 0 0\n\"never closed ";
  EXPECT_EQ(report_of([&] { read_text(object("TSurf", "q", open_quote + "\nTRGL 1 1 1\n")); }),
            "The file is incomplete");
  std::string huge = object("TSurf", "q", open_quote);
  huge.append(101 * 1048576, 'q');
  EXPECT_EQ(report_of([&] { read_text(std::move(huge)); }), "Ran out of memory");
}

TEST(GocadReader, BrokenInputIsReported) {
  const std::string face = "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\n";
  const std::string head = "GOCAD TSurf 1\nHEADER {\nname:b\n}\n";
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "The file is incomplete"},
      {"GOCAD TSurf", "The file is incomplete"},
      {head + face + "TRGL 1 2 3\n", "The file is incomplete"},
      {head + face + "TRGL 1 2", "The file is incomplete"},
      {head + face + "TRGL 1 2 3\n  ", "The file is incomplete"},
      {head + "PROPERTIES a\nESIZES 1\nNO_DATA_VALUES 0\n", "The file is incomplete"},
      {object("TSurf", "b", face + "TRGL 1 2 5\n"), "Vertexindex 5 not found"},
      {object("TSurf", "b", face + "SEG 1 2\n"), "Invalid record found in TSurf file"},
      {object("TSurf", "b", face + "TETRA 1 2 3 1\n"), "Invalid record found in TSurf file"},
      {object("VSet", "b", face + "TRGL 1 2 3\n"), "Invalid record found in VSet file"},
      {object("PLine", "b", face + "TRGL 1 2 3\n"), "Invalid record found in PLine file"},
      {object("TSolid", "b", face + "SEG 1 2\n"), "Invalid record found in TSolid file"},
      {object("TSurf", "b", "PROPERTIES a b\nESIZES 1\nNO_DATA_VALUES 0 0\n" + face),
       "PROPERTIES, ESIZES and NO_DATA_VALUES must have same data-count!"},
      {object("TSurf", "b", "PROPERTIES a b\nESIZES 1 1\nNO_DATA_VALUES 0 0\nPVRTX 1 0 0 0 1\n"),
       "found VRTX with less properties than PROPERTIES suggests"},
      {object("TSurf", "b", "PROPERTIES a\nESIZES 1\nNO_DATA_VALUES 0\nVRTX 1 0 0 0\n"),
       "found VRTX with less properties than PROPERTIES suggests"},
      {object("TSurf", "b", face), "The collection is empty."},
      {object("TSurf", "b", ""), "The collection is empty."},
      // Objects of other kinds are passed over; nothing else is no element.
      {"GOCAD Model3d 1\nEND\n", "The collection is empty."},
      {"GOCAD Model3d 1\nHEADER {\nname:m\n}\nTSURF a\n", "The file is incomplete"},
      {"GOCAD HomogeneousGroup 1\nBEGIN_MEMBERS\nEND_MEMBERS\nEND\n", "The collection is empty."},
      // A type line that is not well formed is still refused.
      {"GOCAD Model3d\nEND\n", "invalid syntax: 'Parser with message FailedConversion' "},
      // Inside a known object, what a TSurf does not hold is still refused.
      {object("TSurf", "b", face + "TRGL 1 2 3\nGOCAD Model3d 1\nSEG 1 2\n"),
       "Invalid record found in TSurf file"},
      // An object without any HEADER block has no name.
      {"GOCAD TSurf 1\nTFACE\n" + face + "TRGL 1 2 3\nEND\n", "No Header found"},
      // The header's steps report in their order, whatever the order of
      // their lines, and after any line that breaks the grammar.
      {object("TSurf", "b", "AXIS_UNIT m\nESIZES x\n" + face + "TRGL 1 2 3\n"),
       "value after ESIZE is no unsigned integer"},
      {object("TSurf", "b", "AXIS_UNIT m\nPROPERTIES a\n" + face + "TRGL 1 2 3\n"),
       "PROPERTIES, ESIZES and NO_DATA_VALUES must have same data-count!"},
      {object("TSurf", "b", "AXIS_UNIT m\n" + face + "TRGL 1 2 3\n"),
       "The geometry contains fewer than 3 axis units."},
      {object("TSurf", "b", "ESIZES x\nAXIS_UNIT m\nZPOSITIVE a\rb\n" + face + "TRGL 1 2 3\n"),
       "invalid syntax: 'Parser with message Mismatch' "},
      // Grids from memory: no folder to find their companion files in.
      {object("SGrid", "g", ""), "Reading GOCAD SGrid objects needs the model file's folder"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(report_of([&] { read_text(c.text); }), c.message) << c.text.substr(0, 200);
  }
  // The caller's demand on the z axis.
  EXPECT_EQ(report_of([&] {
              read_text(object("TSurf", "b", "AXIS_UNIT m m ms\n" + face + "TRGL 1 2 3\n"), {},
                        ZAxisRequirement::NotTemporal);
            }),
            "Feature z-axis unit (ms) is incompatible with feature class.");
  // A final END without its line feed closes the object.
  const auto closed = read_text(head + face + "TRGL 1 2 3\nEND");
  EXPECT_EQ(closed.members.size(), 1u);
}

// `report` says `message`, with the line it names as its one cause; `text`
// (its first 300 bytes) tells a failure's case.
void expect_report_at_line(const platform::ErrorReport& report, const std::string& message,
                           std::uint64_t line, std::string_view text) {
  EXPECT_EQ(report.message(), message) << text.substr(0, 300);
  EXPECT_EQ(report.causes(), std::vector<std::string>{line_cause(line)}) << text.substr(0, 300);
}

// A text whose read ends in a report of `message` at `line`.
struct LineReportCase {
  std::string text;
  std::string message;
  std::uint64_t line;
};

void expect_line_reports(std::span<const LineReportCase> cases) {
  for (const LineReportCase& c : cases) {
    expect_report_at_line(report_from([&] { read_text(c.text); }), c.message, c.line, c.text);
  }
}

TEST(GocadReader, ReportsOfBrokenLinesNameTheLine) {
  const std::string head = "GOCAD TSurf 1\nHEADER {\nname:b\n}\n";  // lines 1-4
  const std::string face = "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\n";  // lines 5-7
  std::string crlf = head + face + "TRGL 1 2 9\nEND\n";
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) {
    crlf.insert(at, "\r");
  }
  // More than one window of vertex lines before the broken one.
  std::string many = head;
  constexpr int kMany = 200'000;
  for (int i = 1; i <= kMany; ++i) many += "VRTX " + std::to_string(i) + " 0 0 0\n";
  many += "TRGL 1 2 0\nEND\n";
  const LineReportCase cases[] = {
      {head + face + "TRGL 1 2 5\nEND\n", "Vertexindex 5 not found", 8},
      {head + face + "ATOM 4 9\nEND\n", "Vertexindex 9 not found", 8},
      {head + face + "TRGL 1 2 3\nSEG 1 2\nEND\n", "Invalid record found in TSurf file", 9},
      {head + "PROPERTIES a\nESIZES 1\nNO_DATA_VALUES 0\nTFACE\n" + face + "END\n",
       "found VRTX with less properties than PROPERTIES suggests", 9},
      {head + face + "VRTX 4 0 0 1e\nEND\n",
       "invalid syntax: 'Parser with message NotANumber' ", 8},
      {head + "ZPOSITIVE a\rb\n" + face, "invalid syntax: 'Parser with message Mismatch' ", 5},
      {head + face + "TRGL 1 2", "The file is incomplete", 8},
      {"GOCAD Model3d 1\nEND\n\nGOCAD TSurf\n", "invalid syntax: 'Parser with message BlanksRequired' ", 4},
      {crlf, "Vertexindex 9 not found", 8},
      {many, "Vertexindex 0 not found", kMany + 5},
      // A later object of the file.
      {head + face + "TRGL 1 2 3\nEND\n" + head + face + "TRGL 1 2 3\nTRGL 3 2 7\nEND\n",
       "Vertexindex 7 not found", 18},
  };
  expect_line_reports(cases);
}

// The driver reads each object of a file alone, from the byte range the
// pre-scan found; the lines its reports name are still the file's.
TEST(GocadReader, ObjectReadFromItsRangeNamesTheFilesLines) {
  const std::string head = "GOCAD TSurf 1\nHEADER {\nname:b\n}\n";
  const std::string face = "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\n";
  const std::string first = head + face + "TRGL 1 2 3\nEND\n";  // lines 1-9
  struct Case {
    std::string second;  // from line 10
    std::string message;
    std::uint64_t line;
  };
  const Case cases[] = {
      {head + face + "TRGL 1 2 3\nTRGL 3 2 7\nEND\n", "Vertexindex 7 not found", 18},
      {head + "ZPOSITIVE a\rb\n" + face + "END\n",
       "invalid syntax: 'Parser with message Mismatch' ", 14},
      {head + face + "VRTX 4 0 0 1e\nEND\n", "invalid syntax: 'Parser with message NotANumber' ",
       17},
  };
  gocad_test::ScratchFolder folder;
  for (const Case& c : cases) {
    const std::string name = folder.write("two.ts", first + c.second + first);
    FileSource source = open_in_root(folder.path(), name);
    const std::vector<GocadObjectRange> ranges = find_gocad_objects(source);
    ASSERT_EQ(ranges.size(), 3u);
    ASSERT_EQ(ranges[1].first_line, 10u);
    const GocadParser parser(ranges[1].start, ranges[1].end - 1, {}, ZAxisRequirement::None);
    expect_report_at_line(report_from([&] { parse_geometry(parser, folder.path(), name); }),
                          c.message, c.line, c.second);
  }
}

TEST(GocadReader, VertexNotFoundIsLocatedWhereTheBodyReaderRaisedIt) {
  const std::string text = "GOCAD TSurf 1\nHEADER {\nname:b\n}\nVRTX 1 0 0 0\n";
  const platform::ErrorReport by_triangle =
      report_from([&] { read_text(text + "TRGL 1 1 4\nEND\n"); });
  const platform::ErrorReport by_atom = report_from([&] { read_text(text + "ATOM 2 4\nEND\n"); });
  for (const platform::ErrorReport* report : {&by_triangle, &by_atom}) {
    EXPECT_EQ(report->message(), "Vertexindex 4 not found");
    EXPECT_TRUE(report->location().file.ends_with("src/gocad/mesh.cpp"))
        << report->location().file;
  }
  // Two statements of the body reader, not the one shared raising function.
  EXPECT_NE(by_triangle.location().line, by_atom.location().line);
}

TEST(GocadReader, DeclaredColumnsBeyondTheInputAreRefused) {
  const char* message =
      "PROPERTIES and ESIZES declare more property columns than the file holds";
  const std::string face = "PVRTX 1 0 0 0 1 2\nPVRTX 2 1 0 0 1 2\nPVRTX 3 0 1 0 1 2\n"
                           "TRGL 1 2 3\n";
  const auto read_sized = [](const std::string& text) {
    MemorySource source(text);
    return read_gocad_objects(source, {}, ZAxisRequirement::None, text.size());
  };
  // Columns a vertex line of the file can carry are read.
  const std::string fits = object("TSurf", "f", "PROPERTIES a\nESIZES 2\nNO_DATA_VALUES 0\n" + face);
  EXPECT_EQ(member<K::Tin>(read_sized(fits), 0).header.columns.size(), 2u);
  // More columns than half the file's bytes: no vertex line could hold them.
  const std::string many = "PROPERTIES a b\nESIZES 255 255\nNO_DATA_VALUES 0 0\n";
  EXPECT_EQ(report_of([&] { read_sized(object("TSurf", "m", many + face)); }), message);
  // The same in a later object of the file.
  EXPECT_EQ(report_of([&] { read_sized(fits + object("TSurf", "m", many + face)); }), message);
  // Without a size, no vertex line may outgrow the 100 MiB window.
  std::string names = "PROPERTIES", sizes = "ESIZES", no_data = "NO_DATA_VALUES";
  for (int i = 0; i < 206'000; ++i) {
    names += " a";
    sizes += " 255";
    no_data += " 0";
  }
  EXPECT_EQ(report_of([&] {
              read_text(object("TSurf", "w", names + "\n" + sizes + "\n" + no_data + "\n" + face));
            }),
            message);
}

// Crafted files whose parts, columns and rows would multiply: each is read
// or refused with a report, and the bytes allocated meanwhile stay below
// 64 times the file's size plus 64 MiB.
TEST(GocadReader, CraftedFilesCostWhatTheyAreWorth) {
  const auto declare = [](int properties, int components) {
    std::string names = "PROPERTIES", sizes = "ESIZES", no_data = "NO_DATA_VALUES";
    for (int i = 0; i < properties; ++i) {
      names += " p" + std::to_string(i);
      sizes += " " + std::to_string(components);
      no_data += " 0";
    }
    return names + "\n" + sizes + "\n" + no_data + "\n";
  };
  const auto repeat = [](const std::string& line, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += line;
    return text;
  };
  const std::string face = "TFACE\nPVRTX 1 0 0 0 1\nPVRTX 2 1 0 0 1\nPVRTX 3 0 1 0 1\nTRGL 1 2 3\n";
  std::string wide_face = "TFACE\n";
  for (int v = 1; v <= 3; ++v) {
    wide_face += "PVRTX " + std::to_string(v) + " " + std::to_string(v % 2) + " " +
                 std::to_string(v / 2) + " 0" + repeat(" 1", 20 * 255) + "\n";
  }
  wide_face += "TRGL 1 2 3\n";
  std::string records;
  for (int i = 0; i < 7000; ++i) records += "REC " + std::to_string(i) + " 0 1.5 2.5\n";
  const char* shared =
      "The parts of this GOCAD file would take far more memory than the file holds: too many "
      "vertices shared between parts for the number of their property values";
  const char* different =
      "The parts of this GOCAD file would take far more memory than the file holds: its objects "
      "declare different property columns";
  struct Case {
    const char* what;
    std::string text;
    std::size_t members;  // parts when read
    const char* report;   // when refused
  };
  const Case cases[] = {
      {"a wide object, then another with 2000 empty parts",
       object("TSurf", "a", declare(20, 255) + "TFACE\n") +
           object("TSurf", "b", declare(1, 1) + face + repeat("TFACE\n#\n", 2000)),
       2001, nullptr},
      {"125 wide properties, 130 parts",
       object("TSurf", "a", declare(125, 255) + "TFACE\n") +
           object("TSurf", "b", declare(1, 1) + face + repeat("TFACE\n#\n", 130) +
                                    repeat("#" + std::string(98, 'x') + "\n", 640)),
       131, nullptr},
      {"7000 records against a wide object",
       object("TSurf", "a", declare(128, 255) + "TFACE\n") +
           object("TSurf", "b", declare(1, 1) + face + records),
       0, different},
      // The parts share the object's name: a long one is not charged again
      // for every part.
      {"a name of 100000 bytes over 2000 empty parts",
       object("TSurf", std::string(100000, 'n'),
              declare(1, 1) + face + repeat("TFACE\n#\n", 2000)),
       2001, nullptr},
      {"one wide object with 2000 empty parts",
       object("TSurf", "a", declare(20, 255) + wide_face + repeat("TFACE\n#\n", 2000)), 2001,
       nullptr},
      // The parts share their object's columns: what each adds is its three
      // copied vertices with their values, which the budget refuses.
      {"one wide object whose parts name its first vertices",
       object("TSurf", "a", declare(20, 255) + wide_face + repeat("TFACE\nTRGL 1 2 3\n", 3925)),
       0, shared},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AllocationPeak peak;
    MemorySource source(c.text);
    if (c.report) {
      EXPECT_EQ(report_of([&] {
                  read_gocad_objects(source, {}, ZAxisRequirement::None, c.text.size());
                }),
                c.report);
    } else {
      og::GeometryCollection collection =
          read_gocad_objects(source, {}, ZAxisRequirement::None, c.text.size());
      EXPECT_LT(peak.bytes(), 64 * c.text.size() + (std::uint64_t{64} << 20));
      // The parts of an object share its member: two members for two objects.
      std::size_t parts = collection.members.size();
      for (const og::PackedParts& packed : collection.packed) {
        parts += og::part_count(packed) - 1;
      }
      EXPECT_LE(collection.members.size(), 2u);
      ASSERT_EQ(parts, c.members);
      // Parts with rows carry every column of the file; empty ones none.
      og::unpack_parts(collection);
      const auto& first = member<K::Tin>(collection, 0);
      EXPECT_EQ(first.header.columns.size(), collection.header.columns.size());
      EXPECT_TRUE(member<K::Tin>(collection, 1).header.columns.empty());
      continue;
    }
    EXPECT_LT(peak.bytes(), 64 * c.text.size() + (std::uint64_t{64} << 20));
  }
  // The members of one object with empty parts still merge into one mesh.
  const auto merged = og::merge_parts(read_text(
      object("TSurf", "m", declare(2, 3) + "TFACE\n#\nTFACE\nPVRTX 1 0 0 0 1 2 3 4 5 6\n"
                           "PVRTX 2 1 0 0 1 2 3 4 5 6\nPVRTX 3 0 1 0 1 2 3 4 5 6\n"
                           "TRGL 1 2 3\nTFACE\n#\n")));
  EXPECT_EQ(merged.get<K::Tin>().header.columns.size(), 6u);
  EXPECT_EQ(merged.get<K::Tin>().header.columns[5].len(), 3u);
}

// Header lines are taken as they come, not gathered: a header of millions of
// short lines, of every kind the header steps pass over or take, costs the
// reader and the pre-scan about the window, and gives what a short header
// with the same facts gives.
TEST(GocadReader, LongHeadersAreReadLineByLine) {
  std::string lines;
  for (int i = 0; i < 160000; ++i) {
    lines += "#\n\nk v\nHEADER {\n}\nAXIS_UNIT m m m\nx {\ny:z\n}\n";
    if (i % 100 == 0) lines += "REGION r" + std::to_string(i) + " " + std::to_string(i) + "\n";
  }
  const std::string face = "TFACE\nPVRTX 1 0 0 5 1\nPVRTX 2 1 0 5 2\nPVRTX 3 0 1 5 3\nTRGL 1 2 3\n";
  const std::string header = "PROPERTIES p\nESIZES 1\nNO_DATA_VALUES -9\nZPOSITIVE Elevation\n";
  const std::string text = object("TSurf", "long", header + lines + face);
  ASSERT_GT(text.size(), std::size_t{6} << 20);
  {
    MemorySource source(text);
    AllocationPeak peak;
    const og::GeometryCollection c = read_gocad_objects(source, {}, ZAxisRequirement::None);
    EXPECT_LT(peak.bytes(), std::uint64_t{4} << 20);
    const og::GeometryCollection short_header =
        read_text(object("TSurf", "long", header + face));
    EXPECT_EQ(gocad_test::collection_bits(c), gocad_test::collection_bits(short_header));
    EXPECT_EQ(c.header.name, "long");
    EXPECT_EQ(member<K::Tin>(c, 0).vertices.view()[0].z, 5);
  }

  gocad_test::ScratchFolder folder;
  const std::string file = folder.write("long.ts", text + "END\n");
  AllocationPeak peak;
  const std::vector<GeometryInfo> records =
      scan_gocad_file(folder.path(), file, FeatureClass::Surfaces);
  EXPECT_LT(peak.bytes(), std::uint64_t{4} << 20);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "long");
  ASSERT_EQ(records[0].region_colors.size(), 1u);
  EXPECT_EQ(records[0].region_colors[0].regions.size(), 1600u);
  EXPECT_EQ(records[0].properties.size(), 1u);
}

TEST(ObjReaderCost, LibraryNamedOnEveryLineIsReadOnce) {
  // Thousands of "mtllib" lines naming one library of a thousand materials
  // or more, each line in a spelling of its own: read for every line, the
  // materials alone would take gigabytes, and a library that fails at its
  // last line would cost as much in allocations, one read after another
  // (found by the loader's fuzz target: 980 lines naming a 58 KB library
  // that fails at its end).
  struct Case {
    int lines;
    int materials;
    std::string last_line;
    const char* report;  // nullptr: the scan succeeds
  };
  const Case cases[] = {{4000, 2000, "", nullptr},
                        {1000, 1000, "Kd 1\n", "material parse error"}};
  for (const Case& c : cases) {
    gocad_test::ScratchFolder folder;
    std::string library;
    for (int i = 0; i < c.materials; ++i) {
      library += "newmtl m" + std::to_string(i) + "\nKd 1 0 0\n";
    }
    library += c.last_line;
    std::string text;
    for (int i = 0; i + 1 < c.lines; ++i) {
      text += "mtllib ";
      for (int bit = 0; bit < 12; ++bit) text += (i >> bit & 1) != 0 ? ".//" : "./";
      text += "lib.mtl\n";
    }
    text += "mtllib lib.mtl\nusemtl m7\nv 0 0 0\nf 1 1 1\n";
    folder.write("lib.mtl", library);
    folder.write("many.obj", text);

    AllocationPeak peak;
    if (c.report) {
      const platform::ErrorReport report =
          gocad_test::report_from([&] { orvex_parsers::scan_obj_file(folder.path(), "many.obj"); });
      EXPECT_EQ(report.message(), c.report);
      // The failure of the library named last, as a read of it would give.
      EXPECT_EQ(report.causes(),
                (std::vector<std::string>{"in the material library `lib.mtl` named at line 1000",
                                          "at line 2001 of the library"}));
      EXPECT_EQ(ObjParser().parse(folder.path(), "many.obj").members.size(), 1u);
    } else {
      const std::vector<orvex_parsers::GeometryInfo> infos =
          orvex_parsers::scan_obj_file(folder.path(), "many.obj");
      ASSERT_EQ(infos.size(), 1u);
      EXPECT_EQ(infos[0].color, (og::Color{1.0f, 1.0f, 0.0f, 0.0f}));
    }
    const std::uint64_t bound = 64 * (text.size() + library.size()) + (std::uint64_t{64} << 20);
    EXPECT_LT(peak.bytes(), bound) << c.last_line;
    EXPECT_LT(peak.allocated(), bound) << c.last_line;
  }
}

TEST(ObjReaderCost, RememberedLibraryFailureIsNotCopiedForEveryLine) {
  // A library that fails is remembered with its name until another fails;
  // a name of 200 KB followed by thousands of "mtllib" lines of a library
  // that loads must not cost a copy of that name per line.
  gocad_test::ScratchFolder folder;
  folder.write("good.mtl", "newmtl m\nKd 0 1 0\n");
  std::string text = "mtllib " + std::string(200'000, 'x') + "\n";
  for (int i = 0; i < 2000; ++i) text += "mtllib good.mtl\n";
  folder.write("many.obj", text + "usemtl m\nv 0 0 0\nf 1 1 1\n");

  AllocationPeak peak;
  const std::vector<orvex_parsers::GeometryInfo> infos =
      orvex_parsers::scan_obj_file(folder.path(), "many.obj");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].color, (og::Color{1.0f, 0.0f, 1.0f, 0.0f}));
  const std::uint64_t bound = 64 * text.size() + (std::uint64_t{64} << 20);
  EXPECT_LT(peak.allocated(), bound);
}

TEST(GocadReader, ObjectsOfOtherKindsArePassedOverAndGroupMembersRead) {
  const std::string model3d =
      "GOCAD Model3d 1 \r\nHEADER {\nname:model\n}\nEND_ORIGINAL_COORDINATE_SYSTEM\n"
      "TSURF first\nTFACE 1  none first\n  1 2 3\nVRTX 9 0 0 0\nTRGL 9 9 9\nSEG 9 9\nEND\r\n";
  const std::string first = object("TSurf", "first", kTwoFaces);
  const std::string second = object("TSurf", "second", "TFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\n"
                                                       "VRTX 3 0 1 0\nTRGL 1 2 3\n");
  auto group = [](const std::string& word, const std::string& members) {
    return "GOCAD " + word + " 1\nHEADER {\nname:group\n}\nTYPE TSurf\nBEGIN_MEMBERS\n" +
           members + "END_MEMBERS\nEND\n";
  };
  struct Case {
    std::string text;
    const char* name;
    std::vector<std::size_t> triangles;  // per member
  };
  const Case cases[] = {
      // A Model3d ahead of its surfaces, and one between them.
      {model3d + first + second, "first", {1, 2, 1}},
      {first + model3d + second, "first", {1, 2, 1}},
      // A group's members are objects of the file; the group's own END closes it.
      {group("HomogeneousGroup", first + second), "first", {1, 2, 1}},
      {group("HeterogeneousGroup", model3d + second) + first, "second", {1, 1, 2}},
      {group("HomogeneousGroup", group("HomogeneousGroup", second)), "second", {1}},
  };
  for (const Case& c : cases) {
    const auto collection = read_text(c.text);
    EXPECT_EQ(collection.header.name, c.name) << c.text;
    std::vector<std::size_t> triangles;
    for (const auto& m : collection.members) triangles.push_back(m.get<K::Tin>().elements.size());
    EXPECT_EQ(triangles, c.triangles) << c.text;
  }
}

TEST(GocadReader, LaterObjectsReadWithTheirOwnColumnsAndZ) {
  // A surface with two properties, then one without properties that is an
  // elevation, names a vertex of the first and has no TFACE line.
  const std::string text =
      object("TSurf", "first",
             "PROPERTIES a b\nESIZES 1 1\nNO_DATA_VALUES -9 -9\nTFACE\n"
             "PVRTX 1 0 0 1 10 11\nPVRTX 2 1 0 1 20 21\nPVRTX 3 0 1 1 30 31\nTRGL 1 2 3\n") +
      object("TSurf", "second",
             "ZPOSITIVE Elevation\nVRTX 11 0 0 4\nVRTX 12 1 0 4\nTRGL 11 12 3\n") +
      object("TSurf", "third", "PROPERTIES c\nESIZES 1\nNO_DATA_VALUES -9\nTFACE\n"
                               "PVRTX 1 0 0 1 5\nPVRTX 2 1 0 1 6\nTRGL 1 2 3\n");
  const auto c = read_text(text);
  EXPECT_EQ(c.header.name, "first");
  ASSERT_EQ(c.members.size(), 3u);
  const auto& first = member<K::Tin>(c, 0);
  const auto& second = member<K::Tin>(c, 1);
  const auto& third = member<K::Tin>(c, 2);
  EXPECT_EQ(first.vertices[0].z, -1);
  // The second object: z up; vertex 3 of the first object is copied in at
  // its stored position.
  ASSERT_EQ(second.vertices.size(), 3u);
  EXPECT_EQ(second.vertices[0].z, 4);
  EXPECT_EQ(second.vertices[2], (og::Point{0, 1, -1}));
  EXPECT_EQ(second.elements[0], (og::Triangle{{0, 1, 2}}));
  // Every member and the collection carry every column of the file; rows of
  // columns a member's object did not declare are no-data.
  auto column = [](const auto& payload, std::string_view name) -> const og::Float64Column* {
    for (const auto& p : payload.header.columns) {
      if (p.name == name) return p.template as<og::Float64Column>();
    }
    return nullptr;
  };
  for (const og::GeometryHeader* header : {&c.header, &first.header, &second.header, &third.header}) {
    ASSERT_EQ(header->columns.size(), 3u);
  }
  ASSERT_TRUE(column(first, "a") && column(first, "c"));
  EXPECT_EQ(column(first, "a")->get(2), std::optional<double>(30));
  EXPECT_EQ(column(first, "c")->len(), 3u);
  EXPECT_EQ(column(first, "c")->get(0), std::nullopt);
  ASSERT_TRUE(column(second, "b"));
  EXPECT_EQ(column(second, "b")->len(), 3u);
  EXPECT_EQ(column(second, "b")->get(2), std::nullopt);
  // The third object's own column; its vertex 3 is the first object's,
  // which brings no value for it.
  const auto* values = column(third, "c");
  ASSERT_TRUE(values);
  ASSERT_EQ(values->len(), 3u);
  EXPECT_EQ(values->get(1), std::optional<double>(6));
  EXPECT_EQ(values->get(2), std::nullopt);
  // So the members can be put together into one mesh.
  const og::Geometry merged = og::merge_parts(c);
  EXPECT_EQ(merged.get<K::Tin>().elements.size(), 3u);
  // A later object's broken header fails the read as the first one's does.
  EXPECT_EQ(report_of([&] { read_text(text + object("TSurf", "x", "PROPERTIES a\n")); }),
            "PROPERTIES, ESIZES and NO_DATA_VALUES must have same data-count!");
}

TEST(GocadReader, ColumnNamesWhoseLibraryHashesCollide) {
  // Property names a file can choose so that the library's string hash
  // gives them all one value: every member gets each column of the file
  // once, its own (first, as declared) with their values, the others after
  // them as no-data.
  const std::vector<std::string> names = platform_testing::colliding_names(300);
  struct Declared {
    std::size_t from, to;  // names[from, to)
    int first_id;
  };
  const Declared declared[] = {{0, 150, 1}, {100, 300, 11}};
  std::string text;
  for (const Declared& d : declared) {
    std::string properties = "PROPERTIES", sizes = "ESIZES", no_data = "NO_DATA_VALUES";
    for (std::size_t i = d.from; i < d.to; ++i) {
      properties += " " + names[i];
      sizes += " 1";
      no_data += " -9";
    }
    std::string body = properties + "\n" + sizes + "\n" + no_data + "\nTFACE\n";
    for (int v = 0; v < 3; ++v) {
      body += "PVRTX " + std::to_string(d.first_id + v) + " " + std::to_string(v) + " 0 0";
      for (std::size_t i = d.from; i < d.to; ++i) body += " " + std::to_string(1000 * v + i);
      body += "\n";
    }
    const std::string id = std::to_string(d.first_id);
    body += "TRGL " + id + " " + std::to_string(d.first_id + 1) + " " +
            std::to_string(d.first_id + 2) + "\n";
    text += object("TSurf", "o" + id, body);
  }
  const auto c = read_text(text);
  ASSERT_EQ(c.members.size(), 2u);
  ASSERT_EQ(c.header.columns.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(c.header.columns[i].name, names[i]);
  for (std::size_t m = 0; m < 2; ++m) {
    const Declared& d = declared[m];
    std::vector<std::size_t> order;
    for (std::size_t i = d.from; i < d.to; ++i) order.push_back(i);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i < d.from || i >= d.to) order.push_back(i);
    }
    const auto& columns = member<K::Tin>(c, m).header.columns;
    ASSERT_EQ(columns.size(), order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = order[k];
      ASSERT_EQ(columns[k].name, names[i]);
      const auto* values = columns[k].as<og::Float64Column>();
      ASSERT_TRUE(values);
      ASSERT_EQ(values->len(), 3u);
      for (std::size_t v = 0; v < 3; ++v) {
        const bool own = i >= d.from && i < d.to;
        EXPECT_EQ(values->get(v), own ? std::optional<double>(1000 * v + i) : std::nullopt)
            << m << " " << i;
      }
    }
  }
}

TEST(GocadReader, LightSolidWithEmptyHeaderAndSharedVertices) {
  // As written by some modelling tools: an empty HEADER block, a word after
  // the coordinates, SHAREDVRTX for a second id of a vertex, comments after
  // the tetrahedra, and a boundary model with numbered TFACE lines.
  const std::string text =
      "GOCAD LightTSolid 1 \nHEADER {\n\n}\nZPOSITIVE Depth\n"
      "VRTX 1 0 0 1 XYZ\nVRTX 2 1 0 1 XYZ\nVRTX 3 0 1 1 \nVRTX 4 0 0 2 XYZ\n"
      "SHAREDVRTX 5 4\n"
      "TETRA 1 2 3 5 \n# CTETRA Region_8 +\"modelA4 5\" +modelA4 none none\n"
      "MODEL\nSURFACE \"s 1\"\nTFACE 1 \nKEYVERTICES 1 2 3 \nTRGL 1 2 3 \nEND\n";
  MemorySource source(text);
  const auto c = read_gocad_objects(source, {}, ZAxisRequirement::None, 0, "lts");
  EXPECT_EQ(c.header.name, "lts");
  ASSERT_EQ(c.members.size(), 1u);
  const auto& solid = member<K::Tetrahedral>(c, 0);
  ASSERT_EQ(solid.vertices.size(), 5u);
  EXPECT_EQ(solid.vertices[4], (og::Point{0, 0, -2}));
  ASSERT_EQ(solid.elements.size(), 1u);
  EXPECT_EQ(solid.elements[0], (og::Tetrahedron{{0, 1, 2, 4}}));
  // The same empty block after a name, and several empty ones, change nothing.
  EXPECT_EQ(read_text(object("TSurf", "named", "HEADER {\n}\n" + kTwoFaces)).header.name,
            "named");
}

TEST(GocadReader, ByteRangesLimitTheRead) {
  gocad_test::ScratchFolder folder;
  const std::string one = object("TSurf", "first", kTwoFaces);
  const std::string two = object("TSurf", "second", kTwoFaces);
  const std::string name = folder.write("two.ts", one + two);

  GocadParser parser;
  parser.range_start = one.size();
  parser.range_end = one.size() + two.size() - 1;
  const auto second = gocad_test::unpacked(parse_geometry(parser, folder.path(), name));
  EXPECT_EQ(second.header.name, "second");
  EXPECT_EQ(second.members.size(), 2u);

  parser.range_start.reset();
  parser.range_end = one.size() - 1;
  EXPECT_EQ(gocad_test::unpacked(parse_geometry(parser, folder.path(), name)).members.size(), 2u);
  // Without its line feed END still closes the object; without its D it does not.
  parser.range_end = one.size() - 2;
  EXPECT_EQ(gocad_test::unpacked(parse_geometry(parser, folder.path(), name)).members.size(), 2u);
  parser.range_end = one.size() - 3;
  EXPECT_EQ(report_of([&] { parse_geometry(parser, folder.path(), name); }),
            "The file is incomplete");
  // An end before the start reads nothing; the largest end reads to the end.
  parser.range_start = 10;
  parser.range_end = 5;
  EXPECT_EQ(report_of([&] { parse_geometry(parser, folder.path(), name); }),
            "The file is incomplete");
  parser.range_start = 0;
  parser.range_end = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(gocad_test::unpacked(parse_geometry(parser, folder.path(), name)).members.size(), 4u);
}

}  // namespace

namespace {

// Every cut and many single-byte changes of a valid text end in a collection
// or a report, never in anything else.
// Points, triangles and first-column values of every member, as text.
std::string tin_summary(const og::GeometryCollection& c) {
  std::string out;
  for (std::size_t m = 0; m < c.members.size(); ++m) {
    const auto& tin = member<K::Tin>(c, m);
    out += "member\n";
    for (std::size_t i = 0; i < tin.vertices.size(); ++i) {
      const og::Point& p = tin.vertices[i];
      out += std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
    }
    for (std::size_t i = 0; i < tin.elements.size(); ++i) {
      const auto& v = tin.elements[i].vertices;
      out += std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + "\n";
    }
    if (!tin.header.columns.empty()) {
      const auto* values = tin.header.columns[0].as<og::Float64Column>();
      for (std::size_t i = 0; values && i < values->len(); ++i) {
        const std::optional<double> v = values->get(i);
        out += v ? std::to_string(*v) + "\n" : "-\n";
      }
    }
  }
  return out;
}

// A TSurf of three parts with vertex values, atoms, vertices defined again,
// elements naming vertices of earlier parts and vertices after elements; its
// ids are 1, 2, 3, ... renamed by `rename`.
std::string parts_text(const std::function<std::int64_t(std::int64_t)>& rename) {
  std::string body = "PROPERTIES p\nESIZES 1\nNO_DATA_VALUES -1\n";
  gocad_test::XorShift64 next(0x2545F4914F6CDD1Dull);
  std::int64_t defined = 0;  // ids 1..defined exist
  auto id = [&](std::int64_t k) { return std::to_string(rename(k)); };
  for (int part = 0; part < 3; ++part) {
    body += "TFACE\n";
    for (int v = 0; v < 150; ++v) {
      ++defined;
      body += "PVRTX " + id(defined) + " " + std::to_string(v) + " " + std::to_string(part) + " " +
              std::to_string(next() % 100) + " " + std::to_string(next() % 7) + "\n";
    }
    body += "ATOM " + id(defined + 1) + " " + id(1 + static_cast<std::int64_t>(next() % defined)) +
            " 5\n";
    ++defined;
    // An id given again: later lines name the newer vertex.
    body += "VRTX " + id(defined - 3) + " 9 9 9 4\n";
    for (int t = 0; t < 200; ++t) {
      body += "TRGL";
      for (int k = 0; k < 3; ++k) body += " " + id(1 + static_cast<std::int64_t>(next() % defined));
      body += "\n";
      if (t == 100) {
        ++defined;
        body += "PVRTX " + id(defined) + " 7 7 7 3\nTRGL " + id(defined) + " " + id(1) + " " +
                id(defined) + "\n";
      }
    }
  }
  return object("TSurf", "parts", body);
}

TEST(GocadReader, IdsInAnyOrderGiveTheSameGeometry) {
  const std::string in_order = tin_summary(read_text(parts_text([](std::int64_t k) { return k; })));
  ASSERT_NE(in_order.find("member"), std::string::npos);
  // A permutation of the same ids, ids far apart, and negative ids.
  std::vector<std::int64_t> permuted(1000);
  std::iota(permuted.begin(), permuted.end(), 1);
  std::shuffle(permuted.begin(), permuted.end(), std::mt19937_64(5));
  const std::function<std::int64_t(std::int64_t)> renamings[] = {
      [&](std::int64_t k) { return permuted[static_cast<std::size_t>(k)]; },
      [](std::int64_t k) { return static_cast<std::int64_t>(static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ull >> 1); },
      [](std::int64_t k) { return -k; },
  };
  for (const auto& rename : renamings) {
    EXPECT_EQ(tin_summary(read_text(parts_text(rename))), in_order);
  }
}

// Vertex and element lines take a direct path; what the reader reports for
// broken ones, and which of two broken lines it reports, stays as when every
// batch of lines was parsed before any was read.
TEST(GocadReader, BrokenVertexAndElementLinesKeepTheirReports) {
  const std::string head = "GOCAD TSurf 1\nHEADER {\nname:b\n}\n";  // lines 1-4
  const std::string face = "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\n";  // lines 5-7
  // Forty vertices with ids in falling order (the map's tables), lines 5-44.
  std::string falling;
  for (int id = 40; id >= 1; --id) falling += "VRTX " + std::to_string(id) + " 0 0 0\n";
  const std::string good = "TRGL 1 2 3\nTRGL 4 5 6\nTRGL 7 8 9\n";
  // More than one window of lines.
  std::string window;
  for (int i = 0; i < 100'000; ++i) window += "VRTX " + std::to_string(i + 10) + " 0 0 0\n";
  const LineReportCase cases[] = {
      // Lines the grammar reads as other lines are passed over.
      {head + face + "VRTX 4 1 2\nTRGL 1 2 4\nEND\n", "Vertexindex 4 not found", 9},
      {head + face + "TRGL 1 2\nTRGL 1 2 4\nEND\n", "Vertexindex 4 not found", 9},
      {head + face + "TRGL 1 2 3 4 5\nTRGL 1 2 4\nEND\n", "Vertexindex 4 not found", 9},
      {head + face + "ATOM 4\nTRGL 1 2 4\nEND\n", "Vertexindex 4 not found", 9},
      // A broken value is reported on its own line.
      {head + face + "PVRTX 4 0 0 0 1e\nEND\n", "invalid syntax: 'Parser with message NotANumber' ", 8},
      {head + face + "PVRTX 4 0 0 0 5 1e+ \r\nEND\n", "invalid syntax: 'Parser with message NotANumber' ", 8},
      {head + face + "PATOM 4 1 2 1e\nTRGL 1 2 4\nEND\n", "invalid syntax: 'Parser with message NotANumber' ", 8},
      {head + face + "TRGL 1 2 3\nTRGL 1 2 3\rx\nEND\n", "invalid syntax: 'Parser with message Mismatch' ", 9},
      {head + face + "TRGL 1 2 3\nVRTX 4 1 2 3", "The file is incomplete", 9},
      {head + face + "TETRA 1 2 3 1\nEND\n", "Invalid record found in TSurf file", 8},
      // A broken grammar later in the same batch is reported first.
      {head + face + "TRGL 1 2 9\nTRGL 1 2 3\nVRTX 4 0 0 1e\nEND\n",
       "invalid syntax: 'Parser with message NotANumber' ", 10},
      {head + face + "SEG 1 2\nTFACE\nVRTX 4 0 0 1e\nEND\n", "Invalid record found in TSurf file", 8},
      {head + face + "TRGL 1 2 9\n" + window + "VRTX 4 0 0 1e\nEND\n", "Vertexindex 9 not found", 8},
      // Elements read ahead of their lookups name their own line.
      {head + falling + good + "TRGL 1 2 77\n" + good + "END\n", "Vertexindex 77 not found", 48},
      {head + falling + good + "TRGL 1 2 77\n" + good + "SEG 1 2\nEND\n", "Vertexindex 77 not found", 48},
      {head + falling + good + "TRGL 1 2 77\n" + good + "VRTX 99 0 0 1e\nEND\n",
       "invalid syntax: 'Parser with message NotANumber' ", 52},
      {head + falling + good + "TRGL 1 2 3\nVRTX 41 0 0 0\nTRGL 1 41 77\nEND\n", "Vertexindex 77 not found", 50},
  };
  expect_line_reports(cases);
}

TEST(GocadReader, DamagedTextEndsInAResultOrAReport) {
  const std::string text = object(
      "TSurf", "d",
      "ZPOSITIVE Depth\nPROPERTIES a b\nPROP_STORAGE_TYPES Long Float\nESIZES 1 2\n"
      "NO_DATA_VALUES -9 -9\nTFACE\nPVRTX 1 0 0 1 5 6 7\nPVRTX 2 1 0 1 -9 x 7\n"
      "PVRTX 3 0 1 1 1e3 2 3\nATOM 4 1 1 2 3\nTRGL 1 2 3\nTFACE\nVRTX 5 3 3 3 1 1 1\n"
      "TRGL 5 4 2\n");
  // Objects of other kinds, a group, and a later object with other columns.
  const std::string grouped =
      "GOCAD Model3d 1\nTSURF d\nEND\nGOCAD HomogeneousGroup 1\nBEGIN_MEMBERS\n" + text +
      object("TSurf", "e", "HEADER {\n\n}\nTFACE\nVRTX 7 0 0 0\nSHAREDVRTX 8 7\nTRGL 7 8 3\n") +
      "END_MEMBERS\nEND\n";
  auto read_or_report = [](const std::string& input) {
    try {
      read_text(input);
    } catch (const platform::ErrorReport&) {
    }
  };
  for (const std::string& whole : {text, grouped}) {
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
      EXPECT_NO_THROW(read_or_report(whole.substr(0, cut))) << cut;
    }
    gocad_test::XorShift64 next(0x9E3779B97F4A7C15ull);
    const char replacements[] = {'\n', '\r', ' ', '"', '{', '}', '-', '9', 'E', '\0', '\xF6'};
    for (int round = 0; round < 2000; ++round) {
      const std::uint64_t state = next();
      std::string damaged = whole;
      damaged[state % damaged.size()] = replacements[(state >> 32) % sizeof(replacements)];
      EXPECT_NO_THROW(read_or_report(damaged)) << damaged;
    }
  }
  EXPECT_EQ(read_text(grouped).members.size(), 3u);
}

}  // namespace
