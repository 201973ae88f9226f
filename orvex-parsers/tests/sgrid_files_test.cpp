// The binary points and node-flags files of stratigraphic grids, read from
// sources that hand over a few bytes at a time, in turn and in ranges read
// at the same time.

#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "binary_fixtures.hpp"
#include "gocad_object_support.hpp"
#include "orvex_geometry/grid_builders.hpp"
#include "orvex_parsers/gocad/sgrid_files.hpp"

namespace {

namespace og = orvex_geometry;
using namespace orvex_parsers;
using gocad_test::report_of;
using grid_test::TrickleSource;

og::SGridGeometry& grid_of(og::GeometryCollection& collection, bool flags) {
  return og::build_sgrid(collection, {{0, 0, 0}, {2, 2, 2}}, std::nullopt, flags, {}, false);
}

std::string points(int count, bool doubles) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += doubles ? grid_test::f64s({1.0 * i, 2.0, 1.0}) : grid_test::f32s({1.0f * i, 2, 1});
  }
  return out;
}

TEST(SGridPoints, RecordsSizesAndCounts) {
  struct Case {
    std::string bytes;
    bool doubles;
    std::string message;
  };
  const Case cases[] = {
      {points(8, false), false, "<no report>"},
      {points(8, true), true, "<no report>"},
      {points(8, false).substr(0, 95), false, "Corrupt point file."},
      {points(8, false), true, "Point file size mismatch for the given sgrid: Expected 8 points, "
                              "but got 4 points"},
      {points(9, false), false, "Point file size mismatch for the given sgrid: Expected 8 points, "
                               "but got 9 points"},
      {points(1024, false) + "x", false, "Corrupt point file."},
  };
  for (const Case& c : cases) {
    og::GeometryCollection collection;
    og::SGridGeometry& grid = grid_of(collection, false);
    TrickleSource source(c.bytes, 5);
    EXPECT_EQ(report_of([&] { read_sgrid_points(grid, source, c.doubles, -1.0, 8, c.bytes.size()); }),
              c.message)
        << c.bytes.size();
    if (c.message == "<no report>") {
      ASSERT_EQ(grid.points.size(), 8u);
      EXPECT_EQ(grid.points[7], (og::Point{7, 2, -1}));
    }
  }
  // More points than nodes are counted, not kept.
  og::GeometryCollection collection;
  og::SGridGeometry& grid = grid_of(collection, false);
  TrickleSource many(points(100, false), 4096);
  report_of([&] { read_sgrid_points(grid, many, false, 1.0, 8, 1200); });
  EXPECT_EQ(grid.points.size(), 8u);
}

TEST(SGridNodeFlags, StoredAsGivenAndOneWordPerNode) {
  const std::string eight_words = std::string("\x00\x80\x00\x00", 4) + std::string(28, '\x01');
  og::GeometryCollection collection;
  og::SGridGeometry& grid = grid_of(collection, true);
  TrickleSource source(eight_words, 3);
  read_node_flags(grid, source, 8);
  ASSERT_EQ(grid.node_flags->size(), 32u);
  const auto bytes = grid.node_flags->view();
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("\x00\x80\x00\x00", 4));

  for (const std::string& broken : {std::string(6, '\0'), std::string(28, '\0'), std::string()}) {
    og::GeometryCollection other;
    og::SGridGeometry& g = grid_of(other, true);
    TrickleSource s(broken, 3);
    EXPECT_EQ(report_of([&] { read_node_flags(g, s, 8); }), "Corrupt node flags file.")
        << broken.size();
  }
}

// A companion file, what a grid's files may be like: the node count the
// text gives, the bytes, and the bytes that cannot be read.
struct CompanionFile {
  std::uint64_t nodes;
  std::string bytes;
  std::vector<std::size_t> unreadable = {};
};

// Reads `file` in turn with `sequential` and in ranges with `ranged` (for
// ranges of several sizes, on one and on three threads, with size hints
// true, missing, too small and too large): the same report, and when there
// is none the same grid part (`part`).
template <class Sequential, class Ranged, class Part>
void expect_ranges_read_as_in_turn(const CompanionFile& file, Sequential&& sequential,
                                   Ranged&& ranged, Part&& part) {
  og::GeometryCollection expected_collection;
  og::SGridGeometry& expected = grid_of(expected_collection, true);
  TrickleSource in_turn(file.bytes, 5, file.unreadable);
  const std::string expected_report =
      report_of([&] { sequential(expected, in_turn, file.nodes, file.bytes.size()); });
  const std::uint64_t size = file.bytes.size();
  for (const std::uint64_t hint : {size, std::uint64_t{0}, size / 2, size * 2}) {
    for (const std::uint64_t range : {1, 7, 64}) {
      for (const int threads : {1, 3}) {
        og::GeometryCollection collection;
        og::SGridGeometry& grid = grid_of(collection, true);
        TrickleSource at_offsets(file.bytes, 5, file.unreadable);
        std::string report;
        tbb::task_arena(threads).execute([&] {
          report = report_of([&] { ranged(grid, at_offsets, file.nodes, hint, range); });
        });
        const std::string where = "size " + std::to_string(size) + ", hint " +
                                  std::to_string(hint) + ", range " + std::to_string(range) +
                                  ", threads " + std::to_string(threads);
        EXPECT_EQ(report, expected_report) << where;
        if (report == "<no report>") {
          EXPECT_TRUE(part(grid) == part(expected)) << where;
        }
      }
    }
  }
}

TEST(SGridPoints, RangesReadAtTheSameTimeGiveWhatOneReadInTurnGives) {
  std::string singles;
  std::string doubles;
  for (int i = 0; i < 70; ++i) {
    singles += grid_test::f32s({0.5f * i, -1.25f * i, 3.0f + i});
    doubles += grid_test::f64s({0.1 * i, -1e300 * i, 3.0 + i});
  }
  const struct {
    CompanionFile file;
    bool doubles;
  } cases[] = {
      {{50, singles.substr(0, 600)}, false},
      {{50, doubles.substr(0, 1200)}, true},
      {{50, singles.substr(0, 594)}, false},               // a partial last record
      {{50, singles.substr(0, 360)}, false},               // 30 points
      {{50, singles}, false},                              // 70 points
      {{50, singles.substr(0, 600), {300, 500}}, false},   // reads fail
      {{50, singles.substr(0, 360), {500}}, false},        // ... after the end of the file
      {{50, doubles.substr(0, 1190), {1000}}, true},       // ... before a partial record
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.bytes.size());
    expect_ranges_read_as_in_turn(
        c.file,
        [&](og::SGridGeometry& grid, TrickleSource& source, std::uint64_t nodes,
            std::uint64_t hint) { read_sgrid_points(grid, source, c.doubles, -2.0, nodes, hint); },
        [&](og::SGridGeometry& grid, TrickleSource& source, std::uint64_t nodes,
            std::uint64_t hint, std::uint64_t range) {
          read_sgrid_points_at(grid, source, c.doubles, -2.0, nodes, hint, range);
        },
        [](const og::SGridGeometry& grid) {
          return std::vector<og::Point>(grid.points.begin(), grid.points.end());
        });
  }
}

TEST(SGridNodeFlags, RangesReadAtTheSameTimeGiveWhatOneReadInTurnGives) {
  std::string words;
  for (int i = 0; i < 280; ++i) words += static_cast<char>(i * 7);
  const CompanionFile cases[] = {
      {50, words.substr(0, 200)},
      {50, words.substr(0, 202)},              // a partial last word
      {50, words.substr(0, 120)},              // 30 words
      {50, words},                             // 70 words, all kept
      {50, words.substr(0, 200), {100, 180}},  // reads fail
      {50, words.substr(0, 120), {150}},       // ... after the end of the file
  };
  for (const CompanionFile& file : cases) {
    SCOPED_TRACE(file.bytes.size());
    expect_ranges_read_as_in_turn(
        file,
        [](og::SGridGeometry& grid, TrickleSource& source, std::uint64_t nodes,
           std::uint64_t hint) { read_node_flags(grid, source, nodes, hint); },
        [](og::SGridGeometry& grid, TrickleSource& source, std::uint64_t nodes,
           std::uint64_t hint, std::uint64_t range) {
          read_node_flags_at(grid, source, nodes, hint, range);
        },
        [](const og::SGridGeometry& grid) {
          const auto bytes = grid.node_flags->view();
          return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        });
  }
}

// Keeping the nodes' words only: the reports of reading the whole file (but
// for a read that fails past the nodes' words before the file's last byte,
// which is not met when the size on record holds), and the first words of
// what reading the whole file keeps, one per node.
TEST(SGridNodeFlags, WordsOfTheNodesOnlyReportAsTheWholeFile) {
  std::string words;
  for (int i = 0; i < 280; ++i) words += static_cast<char>(i * 7);
  struct Case {
    CompanionFile file;
    bool same_report = true;
  };
  const Case cases[] = {
      {{50, words.substr(0, 200)}},
      {{50, words.substr(0, 202)}},              // a partial last word past the nodes
      {{50, words.substr(0, 198)}},              // ... among them
      {{50, words.substr(0, 120)}},              // 30 words
      {{50, words}},                             // 70 words
      {{50, words, {100, 180}}},                 // reads fail among the nodes' words
      {{50, words, {279}}},                      // ... at the last byte
      {{50, words.substr(0, 120), {150}}},       // ... after the end of the file
      {{50, words, {230}}, false},               // ... past the nodes, not met
      {{0, words.substr(0, 6)}},
  };
  for (const Case& c : cases) {
    const CompanionFile& file = c.file;
    SCOPED_TRACE(std::to_string(file.bytes.size()) + " bytes");
    og::GeometryCollection whole_collection;
    og::SGridGeometry& whole = grid_of(whole_collection, true);
    TrickleSource in_turn(file.bytes, 5, file.unreadable);
    const std::string whole_report =
        report_of([&] { read_node_flags(whole, in_turn, file.nodes, file.bytes.size()); });
    const std::uint64_t size = file.bytes.size();
    for (const std::uint64_t hint : {size, std::uint64_t{0}, size / 2, size * 2}) {
      for (const std::uint64_t range : {1, 7, 64}) {
        og::GeometryCollection collection;
        og::SGridGeometry& grid = grid_of(collection, true);
        TrickleSource at_offsets(file.bytes, 5, file.unreadable);
        const std::string report = report_of(
            [&] { read_node_flags_of_nodes_at(grid, at_offsets, file.nodes, hint, range); });
        const std::string where = "hint " + std::to_string(hint) + ", range " +
                                  std::to_string(range);
        if (c.same_report || hint != size) {
          EXPECT_EQ(report, whole_report) << where;
        } else {
          EXPECT_EQ(report, "<no report>") << where;
        }
        if (report == "<no report>" && whole_report == "<no report>") {
          const auto got = grid.node_flags->view();
          const auto all = whole.node_flags->view();
          ASSERT_EQ(got.size(), file.nodes * 4) << where;
          EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << where;
        }
      }
    }
  }
}

// A list of several parts of large pages is made part by part while the
// ranges whose elements exist are read: the same words as one read in turn,
// and the same report when a read fails far into the file.
TEST(SGridNodeFlags, RangesReadWhileALargeListIsMade) {
  std::string words(std::size_t{13} << 20, '\0');
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<char>(i * 7 + i / 4096);
  for (const std::size_t unreadable : {std::size_t{0}, std::size_t{11} << 20}) {
    const std::vector<std::size_t> bad =
        unreadable == 0 ? std::vector<std::size_t>{} : std::vector<std::size_t>{unreadable};
    og::GeometryCollection expected_collection;
    og::SGridGeometry& expected = grid_of(expected_collection, true);
    TrickleSource in_turn(words, 65536, bad);
    const std::string expected_report =
        report_of([&] { read_node_flags(expected, in_turn, 8, words.size()); });
    for (const int threads : {2, 4}) {
      og::GeometryCollection collection;
      og::SGridGeometry& grid = grid_of(collection, true);
      TrickleSource at_offsets(words, 65536, bad);
      std::string report;
      tbb::task_arena(threads).execute([&] {
        report = report_of([&] { read_node_flags_at(grid, at_offsets, 8, words.size(), 1 << 14); });
      });
      EXPECT_EQ(report, expected_report) << threads << " threads";
      if (report == "<no report>") {
        const auto got = grid.node_flags->view();
        const auto want = expected.node_flags->view();
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0) << threads << " threads";
      }
    }
  }
}

}  // namespace
