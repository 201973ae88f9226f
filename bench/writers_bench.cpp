// Writing a generated mesh of about 10,000,000 triangles as a USD ASCII
// scene and as OBJ/MTL; reports output bytes per second on one thread.
//
// The output goes to $ORVEX_BENCH_DIR (default: the system temp folder) and
// is removed after every iteration.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "orvex_geometry/geometry.hpp"
#include "orvex_writers/writers.hpp"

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

template <class Write>
void run(benchmark::State& state, Write&& write) {
  const og::Geometry geometry = og::Geometry::make<og::GeometryKind::Tin>(sheet());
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
  state.counters["triangles"] = static_cast<double>(sheet().elements.size());
}

void BM_WriteUsd(benchmark::State& state) {
  run(state, [](og::Geometry geometry, orvex_writers::FileWriter files) {
    orvex_writers::usd::write_file(std::move(geometry), std::move(files), {});
  });
}
BENCHMARK(BM_WriteUsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WriteObj(benchmark::State& state) {
  run(state, [](og::Geometry geometry, orvex_writers::FileWriter files) {
    orvex_writers::write_obj(std::move(geometry), std::move(files), {});
  });
}
BENCHMARK(BM_WriteObj)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
