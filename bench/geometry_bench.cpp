// Throughput of joining multi-part geometries (merge_parts) and of turning a
// generated tetrahedral solid of 1,000,000 tetrahedra into a triangle mesh
// (tetrahedral_to_tin), the latter on one worker thread and on all of them.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <cstdint>
#include <vector>

#include "orvex_geometry/merge.hpp"
#include "orvex_geometry/tetrahedral_to_tin.hpp"

namespace {

using namespace orvex_geometry;

// ---- merge_parts --------------------------------------------------------------

// A Tin member: a strip of `vertices` vertices with two triangles per pair
// and one Float64 column per vertex.
Geometry strip_member(std::uint64_t vertices) {
  TinGeometry tin;
  tin.header.name = "part";
  auto& points = tin.vertices.mutable_data();
  auto& triangles = tin.elements.mutable_data();
  Property depth = new_float64_property("depth");
  for (std::uint64_t i = 0; i < vertices; ++i) {
    points.push_back(Point{static_cast<double>(i / 2), static_cast<double>(i % 2), 0.0});
    push_float64_value(depth, static_cast<double>(i));
    if (i >= 2) triangles.push_back(Triangle{{i - 2, i - 1, i}});
  }
  tin.header.columns.push_back(std::move(depth));
  return Geometry::make<GeometryKind::Tin>(std::move(tin));
}

void BM_MergeParts(benchmark::State& state) {
  const auto members = static_cast<std::size_t>(state.range(0));
  const auto vertices = static_cast<std::uint64_t>(state.range(1));
  std::vector<Geometry> prototype;
  for (std::size_t m = 0; m < members; ++m) prototype.push_back(strip_member(vertices));
  for (auto _ : state) {
    state.PauseTiming();
    // Members share their buffers and columns with the prototype, as parts
    // that other holders still see; merging must copy, not steal, them.
    GeometryCollection collection;
    for (const Geometry& g : prototype) collection.members.push_back(g);
    state.ResumeTiming();
    Geometry merged = merge_parts(std::move(collection));
    benchmark::DoNotOptimize(merged);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(members));
  state.counters["vertices/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * members * vertices), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MergeParts)->Args({10'000, 100})->Args({100, 100'000})->Unit(benchmark::kMillisecond);

// ---- tetrahedral_to_tin -----------------------------------------------------

constexpr int kNx = 100;
constexpr int kNy = 50;
constexpr int kNz = 40;  // 200,000 cubes, five tetrahedra each

// The five tetrahedra of a cube (corner c = dx + 2·dy + 4·dz), mirrored in
// every other cube so that neighbouring cubes share their face diagonals.
constexpr int kCubeTetrahedra[2][5][4] = {
    {{0, 1, 2, 4}, {3, 2, 1, 7}, {5, 4, 7, 1}, {6, 7, 4, 2}, {1, 2, 4, 7}},
    {{1, 0, 5, 3}, {2, 3, 6, 0}, {4, 0, 6, 5}, {7, 6, 5, 3}, {0, 3, 5, 6}}};

// Layered: each of the kNz layers has its own copy of its bottom and top
// node planes, as solids stored in several volumes do, so the join merges
// the planes between layers. Soup: every tetrahedron has four vertices of its
// own, the worst case for the join.
TetrahedralGeometry generated_solid(bool soup) {
  TetrahedralGeometry solid;
  solid.header.name = "generated";
  auto& points = solid.vertices.mutable_data();
  auto& tetrahedra = solid.elements.mutable_data();
  tetrahedra.reserve(static_cast<std::size_t>(kNx) * kNy * kNz * 5);
  const auto plane_nodes = static_cast<std::uint64_t>(kNx + 1) * (kNy + 1);
  for (int k = 0; k < kNz; ++k) {
    const auto layer_base = static_cast<std::uint64_t>(points.size());
    if (!soup) {
      for (int dz = 0; dz < 2; ++dz) {
        for (int j = 0; j <= kNy; ++j) {
          for (int i = 0; i <= kNx; ++i) {
            points.push_back(Point{i * 10.0, j * 10.0, (k + dz) * -5.0});
          }
        }
      }
    }
    for (int j = 0; j < kNy; ++j) {
      for (int i = 0; i < kNx; ++i) {
        const auto& cube = kCubeTetrahedra[(i + j + k) & 1];
        for (const auto& tet : cube) {
          Tetrahedron t;
          for (int c = 0; c < 4; ++c) {
            const int dx = tet[c] & 1;
            const int dy = (tet[c] >> 1) & 1;
            const int dz = (tet[c] >> 2) & 1;
            if (soup) {
              t.vertices[c] = points.size();
              points.push_back(Point{(i + dx) * 10.0, (j + dy) * 10.0, (k + dz) * -5.0});
            } else {
              t.vertices[c] = layer_base + static_cast<std::uint64_t>(dz) * plane_nodes +
                              static_cast<std::uint64_t>(j + dy) * (kNx + 1) +
                              static_cast<std::uint64_t>(i + dx);
            }
          }
          tetrahedra.push_back(t);
        }
      }
    }
  }
  return solid;
}

const TetrahedralGeometry& solid_of(bool soup) {
  static const TetrahedralGeometry layered = generated_solid(false);
  static const TetrahedralGeometry shared_soup = generated_solid(true);
  return soup ? shared_soup : layered;
}

// range(0): worker threads (0 = all); range(1): 1 for the soup solid.
void BM_TetrahedralToTin(benchmark::State& state) {
  const auto threads = state.range(0) == 0 ? static_cast<std::size_t>(tbb::info::default_concurrency())
                                           : static_cast<std::size_t>(state.range(0));
  const TetrahedralGeometry& solid = solid_of(state.range(1) == 1);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  std::size_t triangles = 0;
  for (auto _ : state) {
    // The copy shares the solid's buffers; the conversion reads them in place.
    TinGeometry mesh = tetrahedral_to_tin(solid);
    triangles = mesh.elements.size();
    benchmark::DoNotOptimize(mesh);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(solid.elements.size()));
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["tetrahedra"] = static_cast<double>(solid.elements.size());
  state.counters["vertices"] = static_cast<double>(solid.vertices.size());
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_TetrahedralToTin)
    ->ArgNames({"threads", "soup"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
