// Writing a generated mesh of about 10,000,000 triangles as a USD ASCII
// scene and as OBJ/MTL, and the rows of its vertices as polylines (about
// 5,000,000 segments) as a USD scene of lines; reports output bytes per
// second on one thread. And
// the number text of its coordinates and vertex indices alone, in memory.
//
// The output goes to $ORVEX_BENCH_DIR (default: the system temp folder) and
// is removed after every iteration.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "orvex_geometry/geometry.hpp"
#include "orvex_writers/writers.hpp"
#include "platform/number_text.hpp"

namespace {

namespace og = orvex_geometry;
namespace fs = std::filesystem;

// A regular (n + 1) x (n + 1) sheet of survey-like coordinates with two
// triangles per square: 2 n^2 triangles.
og::TinGeometry make_sheet(std::uint64_t n) {
  og::TinGeometry tin;
  tin.header.name = "Sheet";
  std::vector<og::Point> vertices;
  vertices.reserve((n + 1) * (n + 1));
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> jitter(-0.5, 0.5);
  for (std::uint64_t j = 0; j <= n; ++j) {
    for (std::uint64_t i = 0; i <= n; ++i) {
      vertices.push_back({512000.0 + 12.5 * double(i), 6710000.0 + 12.5 * double(j),
                          -1500.0 + 40.0 * jitter(random)});
    }
  }
  std::vector<og::Triangle> triangles;
  triangles.reserve(2 * n * n);
  for (std::uint64_t j = 0; j < n; ++j) {
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t a = j * (n + 1) + i;
      const std::uint64_t b = a + 1;
      const std::uint64_t c = a + n + 1;
      const std::uint64_t d = c + 1;
      triangles.push_back({{a, b, d}});
      triangles.push_back({{a, d, c}});
    }
  }
  tin.vertices = og::SharedBuffer<og::Point>(std::move(vertices));
  tin.elements = og::SharedBuffer<og::Triangle>(std::move(triangles));
  return tin;
}

const og::TinGeometry& sheet() {
  static const og::TinGeometry tin = make_sheet(2237);  // 10,008,338 triangles
  return tin;
}

fs::path bench_folder() {
  const char* dir = std::getenv("ORVEX_BENCH_DIR");
  return fs::path(dir ? dir : fs::temp_directory_path().string()) / "orvex_writers_bench";
}

std::uintmax_t folder_bytes(const fs::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder)) bytes += entry.file_size();
  return bytes;
}

// The rows of the sheet's vertices as chains of segments.
const og::MultiLineGeometry& rows() {
  static const og::MultiLineGeometry lines = [] {
    og::MultiLineGeometry rows;
    rows.header.name = "Rows";
    rows.vertices = sheet().vertices;
    const std::uint64_t n = 2238;  // vertices a row
    std::vector<og::Segment> segments;
    segments.reserve(n * (n - 1));
    for (std::uint64_t j = 0; j < n; ++j) {
      for (std::uint64_t i = 0; i + 1 < n; ++i) segments.push_back({j * n + i, j * n + i + 1});
    }
    rows.elements = og::SharedBuffer<og::Segment>(std::move(segments));
    return rows;
  }();
  return lines;
}

template <class Write>
void run(benchmark::State& state, Write&& write, bool lines = false) {
  const og::Geometry geometry = lines ? og::Geometry::make<og::GeometryKind::MultiLine>(rows())
                                      : og::Geometry::make<og::GeometryKind::Tin>(sheet());
  const fs::path folder = bench_folder();
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    og::Geometry copy = geometry;  // shares the buffers
    state.ResumeTiming();
    write(std::move(copy), orvex_writers::FileWriter(folder));
    state.PauseTiming();
    bytes += folder_bytes(folder);
    state.ResumeTiming();
  }
  fs::remove_all(folder);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  if (lines) {
    state.counters["segments"] = static_cast<double>(rows().elements.size());
  } else {
    state.counters["triangles"] = static_cast<double>(sheet().elements.size());
  }
}

void BM_WriteUsd(benchmark::State& state) {
  run(state, [](og::Geometry geometry, orvex_writers::FileWriter files) {
    orvex_writers::usd::write_file(std::move(geometry), std::move(files), {});
  });
}
BENCHMARK(BM_WriteUsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WriteUsdLines(benchmark::State& state) {
  run(
      state,
      [](og::Geometry geometry, orvex_writers::FileWriter files) {
        orvex_writers::usd::write_file(std::move(geometry), std::move(files), {});
      },
      /*lines=*/true);
}
BENCHMARK(BM_WriteUsdLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WriteObj(benchmark::State& state) {
  run(state, [](og::Geometry geometry, orvex_writers::FileWriter files) {
    orvex_writers::write_obj(std::move(geometry), std::move(files), {});
  });
}
BENCHMARK(BM_WriteObj)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Coordinates as surveys give them: two decimals across, three in depth.
const std::vector<og::Point>& survey_points() {
  static const std::vector<og::Point> points = [] {
    std::vector<og::Point> rounded(sheet().vertices.view().begin(), sheet().vertices.view().end());
    for (og::Point& p : rounded) p.z = std::round(p.z * 1000.0) / 1000.0;
    return rounded;
  }();
  return points;
}

// The texts of survey coordinates, written one after the other into a
// buffer that is reused every 4096 numbers.
void BM_NumberTextCoordinates(benchmark::State& state) {
  const std::vector<og::Point>& points = survey_points();
  std::vector<char> buffer(4096 * platform::kMaxNumberText);
  std::uint64_t numbers = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    char* at = buffer.data();
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i % 1365 == 0) {
        bytes += static_cast<std::uint64_t>(at - buffer.data());
        at = buffer.data();
      }
      at = platform::write_number(at, points[i].x);
      at = platform::write_number(at, points[i].z);
      at = platform::write_number(at, -points[i].y);
    }
    bytes += static_cast<std::uint64_t>(at - buffer.data());
    benchmark::DoNotOptimize(buffer.data());
    numbers += 3 * points.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["numbers_per_s"] =
      benchmark::Counter(static_cast<double>(numbers), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NumberTextCoordinates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The triangles' vertex indices as the OBJ writer gives them for a part of
// a larger file: negative, counted from the end of the part's vertices.
void BM_NumberTextIndices(benchmark::State& state) {
  const auto triangles = sheet().elements.view();
  const auto count = static_cast<std::int64_t>(sheet().vertices.size());
  std::vector<char> buffer(4096 * 24);
  std::uint64_t numbers = 0;
  for (auto _ : state) {
    char* at = buffer.data();
    for (std::size_t t = 0; t < triangles.size(); ++t) {
      if (t % 1365 == 0) at = buffer.data();
      for (std::uint64_t v : triangles[t].vertices) {
        at = platform::write_integer(at, static_cast<std::int64_t>(v) - count);
      }
    }
    benchmark::DoNotOptimize(buffer.data());
    numbers += 3 * triangles.size();
  }
  state.counters["numbers_per_s"] =
      benchmark::Counter(static_cast<double>(numbers), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NumberTextIndices)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
