// OBJ loading against tinyobjloader on one generated file.
//
//   obj_load_bench [--obj-size-mb N | --obj <file.obj>] [benchmark flags]
//       generates an OBJ file of about N MB (default 220) with its material
//       library in a temporary folder, or takes a file generated before, then
//       runs the benchmarks over it (the benchmarks share the process and its
//       allocator: for figures, run each alone with --benchmark_filter, as
//       obj_run.sh does);
//   obj_load_bench --generate <folder> <size-mb>
//       only writes <folder>/generated/model.obj and model.mtl (for the
//       whole-program run of obj_run.sh);
//   obj_load_bench --buffers <file.obj>
//       loads the file once with normals and once with the OBJ reader's
//       options (normals not kept) and prints the bytes the models' buffers
//       hold each time, on one line.
//
// The file holds a few objects, each a grid of vertices with positions,
// texture coordinates and normals, faces as quads and triangles with full
// p/t/n references, and material switches.

#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "obj_loader/load_obj.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kObjects = 4;

// Writes the OBJ (about `megabytes` MB) and its MTL; returns the OBJ's path.
fs::path generate(const fs::path& folder, std::size_t megabytes) {
  fs::create_directories(folder);
  {
    std::FILE* mtl = std::fopen((folder / "model.mtl").c_str(), "wb");
    std::fputs("newmtl rock\nKd 0.6 0.5 0.4\nnewmtl water\nKd 0.1 0.3 0.8\nd 0.6\n"
               "newmtl sand\nKd 0.9 0.8 0.5\n",
               mtl);
    std::fclose(mtl);
  }
  // About 170 bytes per grid vertex (its v, vt and vn lines and one face).
  const std::size_t vertices = megabytes * 1000000 / 170 / kObjects;
  const std::size_t side = static_cast<std::size_t>(std::sqrt(static_cast<double>(vertices))) + 1;

  const fs::path obj_path = folder / "model.obj";
  std::FILE* obj = std::fopen(obj_path.c_str(), "wb");
  std::vector<char> buffer(1 << 20);
  std::setvbuf(obj, buffer.data(), _IOFBF, buffer.size());
  std::fputs("# generated\nmtllib model.mtl\n", obj);
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> jitter(-0.5, 0.5);
  char line[256];
  std::size_t base = 0;  // vertices written before this object
  const char* const materials[] = {"rock", "water", "sand"};
  for (int object = 0; object < kObjects; ++object) {
    std::fprintf(obj, "o part_%d\nusemtl %s\n", object, materials[object % 3]);
    for (std::size_t r = 0; r < side; ++r) {
      for (std::size_t c = 0; c < side; ++c) {
        const double x = 1000.0 * object + static_cast<double>(c) * 2.5 + jitter(random);
        const double y = static_cast<double>(r) * 2.5 + jitter(random);
        const double z = 100.0 * std::sin(x * 0.01) * std::cos(y * 0.013) + jitter(random);
        std::fprintf(obj, "v %.6f %.6f %.6f\n", x, y, z);
      }
    }
    for (std::size_t r = 0; r < side; ++r) {
      for (std::size_t c = 0; c < side; ++c) {
        std::fprintf(obj, "vt %.6f %.6f\n", static_cast<double>(c) / static_cast<double>(side),
                     static_cast<double>(r) / static_cast<double>(side));
      }
    }
    for (std::size_t i = 0; i < side * side; ++i) {
      const double nx = jitter(random) * 0.2, ny = jitter(random) * 0.2;
      std::fprintf(obj, "vn %.6f %.6f %.6f\n", nx, ny, std::sqrt(1.0 - nx * nx - ny * ny));
    }
    for (std::size_t r = 0; r + 1 < side; ++r) {
      if (r == side / 2) std::fprintf(obj, "usemtl %s\n", materials[(object + 1) % 3]);
      for (std::size_t c = 0; c + 1 < side; ++c) {
        const std::size_t a = base + r * side + c + 1, b = a + 1, d = a + side, e = d + 1;
        if ((r + c) % 4 == 0) {
          std::snprintf(line, sizeof line, "f %zu/%zu/%zu %zu/%zu/%zu %zu/%zu/%zu\n"
                        "f %zu/%zu/%zu %zu/%zu/%zu %zu/%zu/%zu\n",
                        a, a, a, b, b, b, e, e, e, a, a, a, e, e, e, d, d, d);
        } else {
          std::snprintf(line, sizeof line, "f %zu/%zu/%zu %zu/%zu/%zu %zu/%zu/%zu %zu/%zu/%zu\n",
                        a, a, a, b, b, b, e, e, e, d, d, d);
        }
        std::fputs(line, obj);
      }
    }
    base += side * side;
  }
  std::fclose(obj);
  return obj_path;
}

// The loader's input over a stdio file.
class FileInput final : public obj_loader::ByteInput {
 public:
  explicit FileInput(const fs::path& path) : file_(std::fopen(path.c_str(), "rb")) {}
  ~FileInput() override {
    if (file_) std::fclose(file_);
  }
  std::optional<std::size_t> read(std::span<char> out) override {
    const std::size_t n = std::fread(out.data(), 1, out.size(), file_);
    if (n == 0 && std::ferror(file_)) return std::nullopt;
    return n;
  }

 private:
  std::FILE* file_;
};

// With `reader_options`, the options the OBJ reader loads with (normals not
// kept); else the same with normals.
obj_loader::ObjLoadResult load(const fs::path& path, bool reader_options) {
  FileInput input(path);
  const fs::path folder = path.parent_path();
  obj_loader::ObjLoadOptions options;
  options.unnamed_prefix = "model";
  options.shared_index = true;
  options.fan_triangulate = true;
  options.skip_normals = reader_options;
  return obj_loader::load_obj_models(
      input, options, [&](std::string_view name) -> obj_loader::MtlParseResult {
        FileInput library(folder / std::string(name));
        return obj_loader::parse_mtl(library);
      });
}

std::size_t buffer_bytes(const obj_loader::ObjLoadResult& result) {
  std::size_t bytes = 0;
  for (const obj_loader::ObjModel& m : std::get<obj_loader::ObjLoadSuccess>(result).models) {
    bytes += sizeof(double) * (m.mesh.positions.size() + m.mesh.colors.size() +
                               m.mesh.normals.size() + m.mesh.tex_coords.size());
    bytes += sizeof(std::uint32_t) * (m.mesh.indices.size() + m.mesh.face_sizes.size());
  }
  return bytes;
}

fs::path g_obj;

// Argument 1: the OBJ reader's options; 0: normals kept, as tinyobjloader does.
void BM_load_obj_models(benchmark::State& state) {
  const auto size = fs::file_size(g_obj);
  std::size_t buffers = 0;
  for (auto _ : state) {
    obj_loader::ObjLoadResult result = load(g_obj, state.range(0) != 0);
    if (!std::holds_alternative<obj_loader::ObjLoadSuccess>(result)) {
      state.SkipWithError("load failed");
      return;
    }
    buffers = buffer_bytes(result);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["model_buffer_MB"] = static_cast<double>(buffers) / 1e6;
}

void BM_tinyobjloader(benchmark::State& state) {
  const auto size = fs::file_size(g_obj);
  for (auto _ : state) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    const std::string base = g_obj.parent_path().string() + "/";
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, g_obj.c_str(), base.c_str(),
                          true)) {
      state.SkipWithError("tinyobjloader failed");
      return;
    }
    benchmark::DoNotOptimize(shapes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Interleaved, so that a change in the machine's load touches each alike.
BENCHMARK(BM_load_obj_models)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_tinyobjloader)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_load_obj_models)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) {
    std::printf("%s\n", generate(fs::path(argv[2]) / "generated", std::stoul(argv[3])).c_str());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--buffers") == 0) {
    std::size_t bytes[2];
    for (const bool reader_options : {false, true}) {
      const obj_loader::ObjLoadResult result = load(argv[2], reader_options);
      if (!std::holds_alternative<obj_loader::ObjLoadSuccess>(result)) return 1;
      bytes[reader_options] = buffer_bytes(result);
    }
    std::printf("%zu %zu\n", bytes[0], bytes[1]);
    return 0;
  }
  std::size_t megabytes = 220;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--obj-size-mb") == 0 && i + 1 < argc) {
      megabytes = std::stoul(argv[++i]);
    } else if (std::strcmp(argv[i], "--obj") == 0 && i + 1 < argc) {
      g_obj = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  fs::path folder;
  if (g_obj.empty()) {
    folder = fs::temp_directory_path() / ("obj_load_bench_" + std::to_string(std::random_device{}()));
    g_obj = generate(folder, megabytes);
  }
  std::printf("input %s: %.1f MB\n", g_obj.c_str(), static_cast<double>(fs::file_size(g_obj)) / 1e6);
  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!folder.empty()) fs::remove_all(folder);
  return 0;
}
