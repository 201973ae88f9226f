// Large geometries are formatted in chunks on the TBB pool: the files must
// hold the same bytes as when one thread formats line after line.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "../src/chunked_lines.hpp"
#include "orvex_writers/writers.hpp"
#include "writer_fixtures.hpp"

namespace {

using namespace orvex_writers_test;
namespace og = orvex_geometry;
using og::Geometry;
using og::GeometryKind;

// A grid of side x side vertices with coordinates of mixed lengths (short
// decimals, long fractions, negative zero) and two triangles per cell.
og::TinGeometry grid_mesh(std::size_t side) {
  std::vector<og::Point> vertices;
  std::vector<og::Triangle> triangles;
  for (std::size_t r = 0; r < side; ++r) {
    for (std::size_t c = 0; c < side; ++c) {
      const double x = 512000.0 + static_cast<double>(c) * 12.5;
      const double y = 6700000.0 + static_cast<double>(r) / 3.0;
      const double z = (r + c) % 7 == 0 ? -0.0 : std::sin(static_cast<double>(r * side + c));
      vertices.push_back({x, y, z});
      if (r + 1 < side && c + 1 < side) {
        const std::uint64_t a = r * side + c;
        triangles.push_back({{a, a + 1, a + side}});
        triangles.push_back({{a + 1, a + side + 1, a + side}});
      }
    }
  }
  return make_tin("Grid", std::move(vertices), std::move(triangles));
}

og::MultiLineGeometry long_line(std::size_t count) {
  std::vector<og::Point> vertices;
  std::vector<og::Segment> segments;
  for (std::size_t i = 0; i < count; ++i) {
    vertices.push_back({static_cast<double>(i) * 0.1, 1e-3 * static_cast<double>(i), 7.25});
    if (i + 1 < count) segments.push_back({i, i + 1});
  }
  return make_lines("Line", std::move(vertices), std::move(segments));
}

// Every file the USD and OBJ writers make for `make()`, name and text.
template <class Make>
std::vector<std::pair<std::string, std::string>> written(Make make) {
  TempFolder folder;
  orvex_writers::usd::write_file(make(), orvex_writers::FileWriter(folder.path()),
                                 orvex_writers::usd::UsdOptions{});
  orvex_writers::ObjOptions options;
  options.write_normals = true;
  orvex_writers::write_obj(make(), orvex_writers::FileWriter(folder.path()), options);
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : file_names(folder.path())) {
    files.emplace_back(name, folder.read(name));
  }
  return files;
}

TEST(ChunkedLines, ManyThreadsWriteTheBytesOfOne) {
  const auto mesh = [] { return Geometry::make<GeometryKind::Tin>(grid_mesh(160)); };
  const auto line = [] { return Geometry::make<GeometryKind::MultiLine>(long_line(40000)); };
  for (const auto& make : {+mesh, +line}) {
    tbb::task_arena one(1);
    std::vector<std::pair<std::string, std::string>> alone;
    one.execute([&] { alone = written(make); });
    // Beyond two threads the chunks are cut smaller: 8 and 32 threads cut
    // them at two sizes.
    for (const int threads : {8, 32}) {
      tbb::task_arena many(threads);
      std::vector<std::pair<std::string, std::string>> together;
      many.execute([&] { together = written(make); });
      ASSERT_EQ(alone.size(), together.size());
      for (std::size_t i = 0; i < alone.size(); ++i) {
        EXPECT_EQ(alone[i].first, together[i].first);
        EXPECT_GT(alone[i].second.size(), 0u);
        EXPECT_TRUE(alone[i].second == together[i].second)
            << alone[i].first << " differs on " << threads << " threads";
      }
    }
  }
}

TEST(ChunkedLines, EveryLineIsWrittenOnceInOrder) {
  tbb::task_arena many(8);
  std::vector<std::pair<std::string, std::string>> files;
  many.execute([&] {
    files = written([] { return Geometry::make<GeometryKind::Tin>(grid_mesh(160)); });
  });
  const std::string& obj = files.at(1).second;
  ASSERT_EQ(files.at(1).first, "Grid.obj");
  // 25600 vertex and normal lines, 2 * 159 * 159 faces, in that order.
  std::size_t v = 0, vn = 0, f = 0;
  std::size_t at = 0;
  std::string last_face;
  while (at < obj.size()) {
    const std::size_t end = obj.find('\n', at);
    const std::string line = obj.substr(at, end - at);
    if (line.rfind("v ", 0) == 0) {
      EXPECT_EQ(vn + f, 0u);
      ++v;
    } else if (line.rfind("vn ", 0) == 0) {
      EXPECT_EQ(f, 0u);
      ++vn;
    } else if (line.rfind("f ", 0) == 0) {
      ++f;
      last_face = line;
    }
    at = end + 1;
  }
  EXPECT_EQ(v, 25600u);
  EXPECT_EQ(vn, 25600u);
  EXPECT_EQ(f, 2u * 159u * 159u);
  EXPECT_EQ(last_face, "f 25440 25600 25599");
}

// The buffers of written chunks are kept for the next chunks, the largest
// handed out first, and the pool keeps no more than its bound.
TEST(ChunkedLines, WrittenChunksLendTheirMemoryToTheNext) {
  using orvex_writers::detail::TextChunk;
  using orvex_writers::detail::TextChunkPool;
  TextChunkPool& pool = TextChunkPool::shared();
  tbb::task_arena many(8);
  many.execute([] { written([] { return Geometry::make<GeometryKind::Tin>(grid_mesh(160)); }); });
  const std::size_t kept = pool.idle_bytes();
  EXPECT_GT(kept, 0u);

  TextChunk taken = pool.take();
  EXPECT_GT(taken.capacity(), 0u);
  EXPECT_TRUE(taken.text().empty());
  EXPECT_EQ(pool.idle_bytes(), kept - taken.capacity());
  taken.write("left over");
  TextChunk moved = std::move(taken);
  EXPECT_EQ(taken.capacity(), 0u);
  EXPECT_EQ(moved.text(), "left over");
  pool.give_back(std::move(moved));
  EXPECT_EQ(pool.idle_bytes(), kept);
  EXPECT_TRUE(pool.take().text().empty());

  // Large buffers given back past the bound are freed, not kept.
  for (int i = 0; i < 6; ++i) {
    TextChunk large;
    large.reserve(TextChunkPool::kKeptBytes / 4);
    pool.give_back(std::move(large));
  }
  EXPECT_LE(pool.idle_bytes(), TextChunkPool::kKeptBytes);
  EXPECT_GE(pool.take().capacity(), TextChunkPool::kKeptBytes / 4);
}

}  // namespace
