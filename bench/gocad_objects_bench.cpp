// The whole GOCAD read of a generated TSurf file of about 210 MB: the
// pre-scan and then the parse into a collection, as the driver does it; the
// parse alone; the pre-scan alone; and, to measure them against, a plain
// read of the file with std::from_chars over every number in it, once
// keeping nothing and once keeping every number.
// One TFACE, a grid of PVRTX lines with two properties and two triangles per
// grid cell. Reports MB/s of the file, the peak resident set size of the
// process, and the bytes of the resulting point, triangle and column buffers.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#if defined(__unix__)
#include <sys/resource.h>
#endif

#include "orvex_geometry/property_container_types.hpp"
#include "orvex_parsers/gocad/reader.hpp"
#include "orvex_parsers/gocad/scan.hpp"

namespace {

namespace og = orvex_geometry;

constexpr std::int64_t kSide = 1400;  // grid points per side

void put_int(std::string& out, std::int64_t v) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

// A decimal with `decimals` fraction digits of v / 10^decimals.
void put_fixed(std::string& out, std::int64_t v, int decimals) {
  if (v < 0) {
    out += '-';
    v = -v;
  }
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  put_int(out, v / scale);
  out += '.';
  const std::string fraction = std::to_string(v % scale + scale);
  out.append(fraction, 1, std::string::npos);
}

class GeneratedFile {
 public:
  GeneratedFile() {
    folder_ = std::filesystem::temp_directory_path() /
              ("orvex_gocad_objects_bench_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
    std::ofstream out(folder_ / "big.ts", std::ios::binary);
    std::string chunk;
    chunk +=
        "GOCAD TSurf 1\nHEADER {\nname:generated\n*solid*color:0.5 0.25 0.75 1\n}\n"
        "ZPOSITIVE Elevation\nPROPERTIES porosity facies\nESIZES 1 1\n"
        "NO_DATA_VALUES -99999 -99999\nTFACE\n";
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return static_cast<std::int64_t>(state % 100000);
    };
    std::int64_t id = 1;
    for (std::int64_t row = 0; row < kSide; ++row) {
      for (std::int64_t col = 0; col < kSide; ++col, ++id) {
        chunk += "PVRTX ";
        put_int(chunk, id);
        chunk += ' ';
        put_fixed(chunk, 512000000 + col * 25000 + next() % 1000, 3);
        chunk += ' ';
        put_fixed(chunk, 37120000 + row * 250 + next() % 10, 1);
        chunk += ' ';
        put_fixed(chunk, -120000 - next(), 2);
        chunk += ' ';
        put_fixed(chunk, next() % 4000, 4);
        chunk += ' ';
        put_int(chunk, next() % 12);
        chunk += '\n';
        flush(out, chunk);
      }
    }
    for (std::int64_t row = 0; row + 1 < kSide; ++row) {
      for (std::int64_t col = 0; col + 1 < kSide; ++col) {
        const std::int64_t a = row * kSide + col + 1;
        const std::int64_t b = a + 1;
        const std::int64_t c = a + kSide;
        const std::int64_t d = c + 1;
        for (const auto& t : {std::array{a, b, c}, std::array{b, d, c}}) {
          chunk += "TRGL ";
          put_int(chunk, t[0]);
          chunk += ' ';
          put_int(chunk, t[1]);
          chunk += ' ';
          put_int(chunk, t[2]);
          chunk += '\n';
        }
        flush(out, chunk);
      }
    }
    chunk += "END\n";
    out << chunk;
    out.close();
    bytes_ = std::filesystem::file_size(folder_ / "big.ts");
  }
  ~GeneratedFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::filesystem::path& folder() const { return folder_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  static void flush(std::ofstream& out, std::string& chunk) {
    if (chunk.size() < (1u << 20)) return;
    out << chunk;
    chunk.clear();
  }

  std::filesystem::path folder_;
  std::uint64_t bytes_ = 0;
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

// Bytes of the points, triangles and columns of the collection's members.
double buffer_mb(const og::GeometryCollection& collection) {
  double bytes = 0;
  for (const og::Geometry& member : collection.members) {
    const auto& tin = member.get<og::GeometryKind::Tin>();
    bytes += static_cast<double>(tin.vertices.size() * sizeof(og::Point));
    bytes += static_cast<double>(tin.elements.size() * sizeof(og::Triangle));
    for (const og::Property& column : tin.header.columns) {
      // Eight bytes and one no-data bit per value.
      bytes += static_cast<double>(column.len()) * (8.0 + 1.0 / 8.0);
    }
  }
  return bytes / 1048576.0;
}

const GeneratedFile& generated_file() {
  static const GeneratedFile file;
  return file;
}

void BM_GocadWholeRead(benchmark::State& state) {
  const GeneratedFile& file = generated_file();
  const double rss_before = peak_rss_mb();
  double buffers = 0;
  std::uint64_t triangles = 0;
  for (auto _ : state) {
    const auto records = orvex_parsers::scan_gocad_file(file.folder(), "big.ts",
                                                        orvex_parsers::FeatureClass::Surfaces);
    benchmark::DoNotOptimize(records.data());
    orvex_parsers::GocadParser parser;
    const og::GeometryCollection collection =
        orvex_parsers::parse_geometry(parser, file.folder(), "big.ts");
    buffers = buffer_mb(collection);
    triangles = collection.members.front().get<og::GeometryKind::Tin>().elements.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes()));
  state.counters["file_MB"] = static_cast<double>(file.bytes()) / 1048576.0;
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["buffers_MB"] = buffers;
  state.counters["peak_rss_MB"] = peak_rss_mb();
  state.counters["rss_before_MB"] = rss_before;
  state.counters["rss_per_buffers"] = peak_rss_mb() / buffers;
}
BENCHMARK(BM_GocadWholeRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pre-scan alone: the split of the whole file and the one header.
void BM_GocadPreScan(benchmark::State& state) {
  const GeneratedFile& file = generated_file();
  for (auto _ : state) {
    const auto records = orvex_parsers::scan_gocad_file(file.folder(), "big.ts",
                                                        orvex_parsers::FeatureClass::Surfaces);
    benchmark::DoNotOptimize(records.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes()));
}
BENCHMARK(BM_GocadPreScan)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the whole read is measured against: the file read in 1 MiB blocks
// and every number in it converted with std::from_chars (integers as 64-bit
// integers, the others as doubles). Words (PVRTX, TRGL, ...) are stepped
// over. With `kept` false nothing is kept; with `kept` true every number is
// appended to one of two vectors made afresh for each pass, as a reader
// keeps what it reads (the whole read keeps its points, triangles and
// columns, and takes their memory from the system on each pass).
template <bool kept>
void plain_read_and_from_chars(benchmark::State& state) {
  const GeneratedFile& file = generated_file();
  const std::string path = (file.folder() / "big.ts").string();
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<char> buffer(2 * kBlock);
  std::uint64_t numbers = 0;
  for (auto _ : state) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
      state.SkipWithError("cannot open the generated file");
      return;
    }
    double sum = 0;
    std::int64_t integers = 0;
    std::vector<double> kept_doubles;
    std::vector<std::int64_t> kept_integers;
    numbers = 0;
    std::size_t held = 0;  // bytes of a line cut by the last block
    for (;;) {
      const std::size_t got = std::fread(buffer.data() + held, 1, kBlock, in);
      const std::size_t size = held + got;
      // Whole lines only, unless the file ended.
      std::size_t whole = size;
      if (got > 0) {
        while (whole > 0 && buffer[whole - 1] != '\n') --whole;
      }
      const char* p = buffer.data();
      const char* const end = buffer.data() + whole;
      while (p < end) {
        if (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r') {
          ++p;
          continue;
        }
        const char* token_end = p;
        bool fraction = false;
        while (token_end < end && *token_end != ' ' && *token_end != '\n') {
          fraction |= *token_end == '.' || *token_end == 'e' || *token_end == 'E';
          ++token_end;
        }
        const char c = *p;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
          if (fraction) {
            double v = 0;
            std::from_chars(p, token_end, v);
            if constexpr (kept) {
              kept_doubles.push_back(v);
            } else {
              sum += v;
            }
          } else {
            std::int64_t v = 0;
            std::from_chars(p, token_end, v);
            if constexpr (kept) {
              kept_integers.push_back(v);
            } else {
              integers += v;
            }
          }
          ++numbers;
        }
        p = token_end;
      }
      held = size - whole;
      std::memmove(buffer.data(), buffer.data() + whole, held);
      if (got == 0) break;
    }
    std::fclose(in);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(integers);
    benchmark::DoNotOptimize(kept_doubles.data());
    benchmark::DoNotOptimize(kept_integers.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes()));
  state.counters["numbers"] = static_cast<double>(numbers);
}

void BM_PlainReadAndFromChars(benchmark::State& state) { plain_read_and_from_chars<false>(state); }
BENCHMARK(BM_PlainReadAndFromChars)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainReadFromCharsKept(benchmark::State& state) { plain_read_and_from_chars<true>(state); }
BENCHMARK(BM_PlainReadFromCharsKept)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole read again without the pre-scan: the parse into a collection
// alone.
void BM_GocadParseOnly(benchmark::State& state) {
  const GeneratedFile& file = generated_file();
  for (auto _ : state) {
    orvex_parsers::GocadParser parser;
    const og::GeometryCollection collection =
        orvex_parsers::parse_geometry(parser, file.folder(), "big.ts");
    benchmark::DoNotOptimize(collection.members.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes()));
}
BENCHMARK(BM_GocadParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
