// Stratigraphic grids: a generated grid of 200 x 200 x 100 nodes (text,
// points, node flags that select every tenth layer of horizontal faces, one
// float cell property, some split nodes), read as the driver reads it, and
// converted to USD and OBJ by the driver's own conversion of a ".sg" file
// (both platforms), against the driver writing the resulting mesh alone.
// Reports MB/s of companion data, nodes/s, peak RSS and the in-memory size of
// the grid and of the mesh.
//
//   sgrid_bench --write-grid=<folder>   writes the generated files into the
//                                       folder and exits (bench/sgrid_run.sh
//                                       runs the program on them)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(__unix__)
#include <sys/resource.h>
#endif

#include "orvex_algorithms/sgrid_to_mesh.hpp"
#include "orvex_geometry/geometry.hpp"
#include "orvex_parsers/byte_source.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/gocad/reader.hpp"
#include "orvex_parsers/gocad/sgrid_files.hpp"
#include "orvex_geometry/grid_builders.hpp"
#include "orvex_writers/writers.hpp"

#include "convert_model.hpp"
#include "model_formats.hpp"

namespace {

namespace og = orvex_geometry;

constexpr std::int64_t kNi = 200, kNj = 200, kNk = 100;
constexpr std::int64_t kNodes = kNi * kNj * kNk;
constexpr std::int64_t kCells = (kNi - 1) * (kNj - 1) * (kNk - 1);
constexpr int kSplitLines = 2000;

template <class T>
void put_be(std::string& out, T value) {
  using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
  U bits = std::bit_cast<U>(value);
  for (int i = sizeof(T) - 1; i >= 0; --i) out += static_cast<char>((bits >> (8 * i)) & 0xff);
}

// The grid's files in `folder`: "big.sg" and its companions. Removed with
// the object unless `keep`.
class GeneratedGrid {
 public:
  explicit GeneratedGrid(std::filesystem::path folder, bool keep = false)
      : folder_(std::move(folder)), keep_(keep) {
    std::filesystem::create_directories(folder_);
    std::mt19937_64 random(7);

    std::string text =
        "GOCAD SGrid 1\nHEADER {\nname:generated\n}\nZPOSITIVE Elevation\n"
        "AXIS_N 200 200 100\nPROP_ALIGNMENT CELLS\nPOINTS_FILE big__points@@\n"
        "FLAGS_FILE big__flags@@\n"
        "PROPERTY 1 porosity\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\nPROP_FORMAT 1 RAW\n"
        "PROP_NO_DATA_VALUE 1 -99999\nPROP_FILE 1 big__porosity@@\n";
    for (int s = 0; s < kSplitLines; ++s) {
      const auto i = static_cast<std::int64_t>(random() % kNi);
      const auto j = static_cast<std::int64_t>(random() % kNj);
      const auto k = static_cast<std::int64_t>(random() % kNk);
      text += "SPLIT " + std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(k) +
              " " + std::to_string(i * 10) + ".5 " + std::to_string(j * 10) + ".5 " +
              std::to_string(k * 5) + ".25 0 1 1 1 1 0 0 0 0\n";
    }
    text += "END\n";
    write("big.sg", text);

    std::string points;
    points.reserve(static_cast<std::size_t>(kNodes) * 12);
    std::string flags;
    flags.reserve(static_cast<std::size_t>(kNodes) * 4);
    for (std::int64_t k = 0; k < kNk; ++k) {
      for (std::int64_t j = 0; j < kNj; ++j) {
        for (std::int64_t i = 0; i < kNi; ++i) {
          put_be(points, static_cast<float>(i * 10));
          put_be(points, static_cast<float>(j * 10));
          put_be(points, static_cast<float>(k * 5 + std::sin(0.05 * static_cast<double>(i + j))));
          // Every tenth layer marks its horizontal faces.
          put_be(flags, k % 10 == 0 ? std::uint32_t{1} << 14 : std::uint32_t{0});
        }
      }
    }
    write("big__points@@", points);
    write("big__flags@@", flags);
    std::string porosity;
    porosity.reserve(static_cast<std::size_t>(kCells) * 4);
    for (std::int64_t c = 0; c < kCells; ++c) {
      put_be(porosity, static_cast<float>(c % 1000) / 1000.0f);
    }
    write("big__porosity@@", porosity);
    companion_bytes_ = points.size() + flags.size() + porosity.size();
  }
  ~GeneratedGrid() {
    if (keep_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  GeneratedGrid(const GeneratedGrid&) = delete;
  GeneratedGrid& operator=(const GeneratedGrid&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::uint64_t companion_bytes() const { return companion_bytes_; }

 private:
  void write(const char* name, const std::string& bytes) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path folder_;
  bool keep_ = false;
  std::uint64_t companion_bytes_ = 0;
};

// The grid of the benchmarks in a temporary folder, removed at exit with the
// benchmarks' output: the model file is <folder>/A/big.sg, as the program
// finds it below its input folder.
struct BenchFolder {
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("orvex_sgrid_bench_" + std::to_string(std::random_device{}()));
  GeneratedGrid grid{root / "A", true};
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

const GeneratedGrid& generated_grid() {
  static const BenchFolder folder;
  return folder.grid;
}

// Bytes in memory handed out without copying them first (MemorySource owns a
// copy, which would put 48 MB of fresh memory into every iteration).
class ViewSource final : public orvex_parsers::ByteSource {
 public:
  explicit ViewSource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t read(std::span<char> out) override {
    const std::size_t n = std::min(out.size(), bytes_.size());
    std::memcpy(out.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
};

double peak_rss_mb() {
#if defined(__unix__)
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
#else
  return 0;
#endif
}

// User and system time of every thread of the process so far.
double process_cpu_ms() {
#if defined(__unix__)
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
#else
  return 0;
#endif
}

double grid_mb(const og::SGridGeometry& grid) {
  double bytes = static_cast<double>(grid.points.size() * sizeof(og::Point));
  if (grid.node_flags) bytes += static_cast<double>(grid.node_flags->size());
  bytes += static_cast<double>(grid.split_nodes.size() * sizeof(og::SplitNode));
  for (const og::Property& column : grid.header.columns) {
    bytes += static_cast<double>(column.len()) * (4.0 + 1.0 / 8.0);
  }
  return bytes / 1048576.0;
}

double mesh_mb(const og::Geometry& mesh) {
  const auto& tin = mesh.get<og::GeometryKind::Tin>();
  return static_cast<double>(tin.vertices.size() * sizeof(og::Point) +
                             tin.elements.size() * sizeof(og::Triangle)) /
         1048576.0;
}

og::GeometryCollection read_grid() {
  return orvex_parsers::GocadParser{}.parse(generated_grid().folder(), "big.sg");
}

namespace mb = model_beacon;

// The generated grid as the program's input walk hands it to the driver.
mb::ModelFile grid_model_file() {
  return mb::ModelFile{generated_grid().folder(), "big.sg", mb::find_model_format("sg"), "A", {}};
}

// The driver's whole conversion of the ".sg" file for both platforms:
// pre-scan, read, conversion to a mesh, USD and OBJ files, into `out`/0.
void convert_grid_file(const std::filesystem::path& out) {
  std::vector<mb::FeatureRecord> records;
  std::int64_t counter = 0;
  mb::convert_model_file(grid_model_file(), out, mb::TargetPlatform::Both, records, counter);
}

// A model format whose one object is `bench_mesh`: the driver writes it as
// it writes every object it reads, both platforms at once.
og::GeometryCollection bench_mesh;
og::GeometryCollection parse_bench_mesh(const orvex_parsers::RootFolder&,
                                        const std::filesystem::path&, orvex_parsers::FileSource&,
                                        const orvex_parsers::GeometryInfo&,
                                        orvex_parsers::SGridDataShare*) {
  return bench_mesh;  // shares the mesh's data
}
constexpr mb::ModelFormat kBenchMeshFormat{
    .extension = "mesh", .scan = nullptr, .parse = parse_bench_mesh, .description = "mesh"};

void write_mesh_alone(const std::filesystem::path& out) {
  // The driver opens the model file before it parses it: an empty one.
  if (!std::filesystem::exists(generated_grid().folder() / "big.mesh")) {
    std::ofstream(generated_grid().folder() / "big.mesh");
  }
  const mb::ModelFile file{generated_grid().folder(), "big.mesh", &kBenchMeshFormat, "A", {}};
  orvex_parsers::GeometryInfo object;
  object.name = "generated";
  object.feature_class = orvex_parsers::FeatureClass::SGrids;
  mb::write_model_object(file, object, out / "0", mb::TargetPlatform::Both);
}

void remove_output(benchmark::State& state, const std::filesystem::path& out) {
  state.PauseTiming();
  std::filesystem::remove_all(out);
  state.ResumeTiming();
}

// The points file alone, decoded from memory: the decoder's own rate. The
// grid keeps its point list between iterations, so the figure is the decoding
// and not the system's first touch of fresh memory (BM_SGridRead has that).
void BM_SGridPointsDecode(benchmark::State& state) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(kNodes) * 12);
  for (std::int64_t n = 0; n < kNodes; ++n) {
    for (int c = 0; c < 3; ++c) put_be(bytes, static_cast<float>(n + c));
  }
  og::GeometryCollection collection;
  og::SGridGeometry& grid = og::build_sgrid(collection, {{0, 0, 0}, {kNi, kNj, kNk}},
                                            std::nullopt, false, {}, false);
  const auto decode = [&] {
    grid.points.mutable_data().clear();
    ViewSource source(bytes);
    orvex_parsers::read_sgrid_points(grid, source, false, -1.0, kNodes, bytes.size());
  };
  decode();  // the list's first touch, outside the timing
  for (auto _ : state) {
    decode();
    benchmark::DoNotOptimize(grid.points.view().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["nodes_per_s"] = benchmark::Counter(
      static_cast<double>(kNodes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SGridPointsDecode)->Unit(benchmark::kMillisecond)->Iterations(20);

// The whole read: text, points, node flags, cell property.
void BM_SGridRead(benchmark::State& state) {
  const GeneratedGrid& files = generated_grid();
  double grid_size = 0;
  for (auto _ : state) {
    const og::GeometryCollection collection = read_grid();
    grid_size = grid_mb(collection.members.front().get<og::GeometryKind::SGrid>());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.companion_bytes()));
  state.counters["nodes_per_s"] = benchmark::Counter(
      static_cast<double>(kNodes), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["companion_MB"] = static_cast<double>(files.companion_bytes()) / 1048576.0;
  state.counters["grid_MB"] = grid_size;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_SGridRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// The conversion of the read grid to a mesh alone (each writer converts).
void BM_SGridToMesh(benchmark::State& state) {
  const og::GeometryCollection collection = read_grid();
  const auto& grid = collection.members.front().get<og::GeometryKind::SGrid>();
  std::uint64_t triangles = 0;
  for (auto _ : state) {
    const og::Geometry mesh = orvex_algorithms::segmentation::convert_to_mesh(grid);
    triangles = mesh.get<og::GeometryKind::Tin>().elements.size();
  }
  state.counters["cells_per_s"] = benchmark::Counter(
      static_cast<double>(kCells), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_SGridToMesh)->Unit(benchmark::kMillisecond)->Iterations(5);

// The program's conversion of the ".sg" file, both platforms. Run it alone
// (--benchmark_filter) for its peak RSS: the counter is the process's.
void BM_SGridToUsdAndObj(benchmark::State& state) {
  const std::filesystem::path out = generated_grid().folder().parent_path() / "out";
  double grid_size = 0;
  double mesh_size = 0;
  {
    // Sizes measured once, outside the timing.
    const og::GeometryCollection collection = read_grid();
    const auto& grid = collection.members.front().get<og::GeometryKind::SGrid>();
    grid_size = grid_mb(grid);
    mesh_size = mesh_mb(orvex_algorithms::segmentation::convert_to_mesh(grid));
  }
  for (auto _ : state) {
    remove_output(state, out);
    convert_grid_file(out);
  }
  state.counters["nodes_per_s"] = benchmark::Counter(
      static_cast<double>(kNodes), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["grid_MB"] = grid_size;
  state.counters["mesh_MB"] = mesh_size;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_SGridToUsdAndObj)->Unit(benchmark::kMillisecond)->Iterations(3);

// The program's conversion in its steps, each timed on its own (the sum is
// BM_SGridToUsdAndObj's time): pre-scan, read, conversion to a mesh, writing;
// wall time and the CPU time of the whole process (every thread) per step.
void BM_SGridSteps(benchmark::State& state) {
  const std::filesystem::path out = generated_grid().folder().parent_path() / "steps_out";
  const mb::ModelFile file = grid_model_file();
  constexpr int kSteps = 4;
  double wall_ms[kSteps] = {};
  double cpu_ms[kSteps] = {};
  using Clock = std::chrono::steady_clock;
  Clock::time_point wall_start;
  double cpu_start = 0;
  const auto start = [&] {
    wall_start = Clock::now();
    cpu_start = process_cpu_ms();
  };
  const auto stop = [&](int step) {
    wall_ms[step] += std::chrono::duration<double, std::milli>(Clock::now() - wall_start).count();
    cpu_ms[step] += process_cpu_ms() - cpu_start;
  };
  for (auto _ : state) {
    remove_output(state, out);
    start();
    const std::vector<orvex_parsers::GeometryInfo> objects = mb::scan_model_objects(file);
    stop(0);
    start();
    const orvex_parsers::RootFolder root(file.folder.path());
    orvex_parsers::FileSource opened = root.open(file.file_name);
    og::GeometryCollection collection =
        file.format->parse(root, file.file_name, opened, objects[0], nullptr);
    stop(1);
    start();
    orvex_writers::convert_grids_to_meshes(collection);
    stop(2);
    start();
    bench_mesh = std::move(collection);
    write_mesh_alone(out);
    bench_mesh = og::GeometryCollection{};
    stop(3);
  }
  const char* names[kSteps] = {"scan", "read", "mesh", "write"};
  const auto per_iteration = static_cast<double>(state.iterations());
  for (int i = 0; i < kSteps; ++i) {
    state.counters[std::string(names[i]) + "_ms"] = wall_ms[i] / per_iteration;
    state.counters[std::string(names[i]) + "_cpu_ms"] = cpu_ms[i] / per_iteration;
  }
}
BENCHMARK(BM_SGridSteps)->Unit(benchmark::kMillisecond)->Iterations(3);

// The driver writing the resulting mesh alone, both platforms (the mesh
// converted once, outside the timing).
void BM_SGridMeshWriteOnly(benchmark::State& state) {
  const std::filesystem::path out = generated_grid().folder().parent_path() / "mesh_out";
  {
    og::GeometryCollection collection = read_grid();
    orvex_writers::convert_grids_to_meshes(collection);
    bench_mesh = std::move(collection);
  }
  const auto& mesh = bench_mesh.members.front();
  for (auto _ : state) {
    remove_output(state, out);
    write_mesh_alone(out);
  }
  state.counters["triangles"] =
      static_cast<double>(mesh.get<og::GeometryKind::Tin>().elements.size());
  state.counters["mesh_MB"] = mesh_mb(mesh);
  bench_mesh = og::GeometryCollection{};
}
BENCHMARK(BM_SGridMeshWriteOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kWriteGrid = "--write-grid=";
  for (int a = 1; a < argc; ++a) {
    const std::string_view arg = argv[a];
    if (arg.starts_with(kWriteGrid)) {
      const GeneratedGrid grid(std::filesystem::path(arg.substr(kWriteGrid.size())), true);
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
