// The whole GOCAD read of a generated TSurf file of about 210 MB: the
// pre-scan and then the parse into a collection, as the driver does it; the
// parse alone; the pre-scan alone; and, to measure them against, a plain
// read of the file with std::from_chars over every number in it, once
// keeping nothing and once keeping every number.
// One TFACE, a grid of PVRTX lines with two properties and two triangles per
// grid cell. Reports MB/s of the file, the peak resident set size of the
// process, and the bytes of the resulting point, triangle and column buffers.
//
// The baseline of the read-only comparison is the plain read keeping
// nothing: 1 MiB fread blocks and std::from_chars over every number, on one
// thread (it has nothing to share out). The whole read is the program's own
// and uses every core the process may run on (the thread pool follows the
// process's CPU affinity), so `taskset -c 4-7` compares our read on four
// cores with the plain read, and `taskset -c 4` on one core.
//
// Benchmark runs its cases one after the other, so a machine whose speed
// drifts moves the baseline between cases. To judge the ratio, run
//   gocad_objects_bench --rounds=N [--kept] [--file=PATH]
// which alternates the whole read and the plain read in the same process,
// N rounds (the order swapped every round), prints each round's times and
// ratio, and at the end the median of the per-round ratios with their
// spread. A ratio is the plain read's time over the whole read's: above 1
// the whole read is the faster. --kept adds the plain read that keeps its
// numbers to every round, after the other two, with its own ratio.
// --file=PATH reads PATH instead of a generated file; a missing PATH is
// generated there and kept (so that several runs, or builds, read the same
// bytes).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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

// The file read: generated into a folder of its own, removed at the end;
// or the one --file names, generated there when missing and kept.
class GeneratedFile {
 public:
  explicit GeneratedFile(const std::optional<std::filesystem::path>& given) {
    if (given) {
      folder_ = given->parent_path();
      if (folder_.empty()) folder_ = ".";
      name_ = given->filename();
      kept_ = true;
      if (std::filesystem::exists(*given)) {
        bytes_ = std::filesystem::file_size(*given);
        return;
      }
    } else {
      folder_ = std::filesystem::temp_directory_path() /
                ("orvex_gocad_objects_bench_" + std::to_string(std::random_device{}()));
      name_ = "big.ts";
    }
    std::filesystem::create_directories(folder_);
    write(folder_ / name_);
    bytes_ = std::filesystem::file_size(folder_ / name_);
  }
  ~GeneratedFile() {
    if (kept_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& name() const { return name_; }
  std::filesystem::path path() const { return folder_ / name_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  static void write(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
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
  }

  static void flush(std::ofstream& out, std::string& chunk) {
    if (chunk.size() < (1u << 20)) return;
    out << chunk;
    chunk.clear();
  }

  std::filesystem::path folder_;
  std::filesystem::path name_;
  std::uint64_t bytes_ = 0;
  bool kept_ = false;
};

// Set by --file before anything is read.
std::optional<std::filesystem::path> file_option;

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
  static const GeneratedFile file(file_option);
  return file;
}

void BM_GocadWholeRead(benchmark::State& state) {
  const GeneratedFile& file = generated_file();
  const double rss_before = peak_rss_mb();
  double buffers = 0;
  std::uint64_t triangles = 0;
  for (auto _ : state) {
    const auto records = orvex_parsers::scan_gocad_file(file.folder(), file.name(),
                                                        orvex_parsers::FeatureClass::Surfaces);
    benchmark::DoNotOptimize(records.data());
    orvex_parsers::GocadParser parser;
    const og::GeometryCollection collection =
        orvex_parsers::parse_geometry(parser, file.folder(), file.name());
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
    const auto records = orvex_parsers::scan_gocad_file(file.folder(), file.name(),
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
// columns, and takes their memory from the system on each pass). Returns
// the count of numbers, or nothing when the file cannot be opened.
template <bool kept>
std::optional<std::uint64_t> plain_read(const std::string& path) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<char> buffer(2 * kBlock);
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return std::nullopt;
  double sum = 0;
  std::int64_t integers = 0;
  std::vector<double> kept_doubles;
  std::vector<std::int64_t> kept_integers;
  std::uint64_t numbers = 0;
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
  return numbers;
}

template <bool kept>
void plain_read_and_from_chars(benchmark::State& state) {
  const GeneratedFile& file = generated_file();
  const std::string path = file.path().string();
  std::uint64_t numbers = 0;
  for (auto _ : state) {
    const std::optional<std::uint64_t> count = plain_read<kept>(path);
    if (!count) {
      state.SkipWithError("cannot open the generated file");
      return;
    }
    numbers = *count;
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
        orvex_parsers::parse_geometry(parser, file.folder(), file.name());
    benchmark::DoNotOptimize(collection.members.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes()));
}
BENCHMARK(BM_GocadParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// --rounds: the whole read and the two plain reads alternating in this
// process (see the top of the file).
double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value below which a fraction `q` of `values` lies (nearest rank).
double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  return values[rank];
}

int run_rounds(int rounds, bool with_kept) {
  const GeneratedFile& file = generated_file();
  const std::string path = file.path().string();
  const double mb = static_cast<double>(file.bytes()) / 1e6;
  std::printf("file %s: %.1f MB\n", path.c_str(), mb);

  struct Round {
    double scan = 0;   // the pre-scan, ms
    double parse = 0;  // the parse into a collection, ms
    double plain = 0;  // the plain read keeping nothing, ms
    double kept = 0;   // the plain read keeping every number, ms
  };
  const auto whole_read = [&](Round& round) {
    auto start = std::chrono::steady_clock::now();
    const auto records = orvex_parsers::scan_gocad_file(file.folder(), file.name(),
                                                        orvex_parsers::FeatureClass::Surfaces);
    benchmark::DoNotOptimize(records.data());
    round.scan = milliseconds_since(start);
    start = std::chrono::steady_clock::now();
    {
      orvex_parsers::GocadParser parser;
      const og::GeometryCollection collection =
          orvex_parsers::parse_geometry(parser, file.folder(), file.name());
      benchmark::DoNotOptimize(collection.members.size());
    }  // the collection's memory goes back inside the timing, as in a run
    round.parse = milliseconds_since(start);
  };
  bool failed = false;
  const auto plain = [&](Round& round) {
    const auto start = std::chrono::steady_clock::now();
    failed |= !plain_read<false>(path);
    round.plain = milliseconds_since(start);
  };
  const auto kept = [&](Round& round) {
    const auto start = std::chrono::steady_clock::now();
    failed |= !plain_read<true>(path);
    round.kept = milliseconds_since(start);
  };

  // One pass of each before the rounds: the page cache, the allocator and
  // the thread pool warmed alike.
  Round warm;
  whole_read(warm);
  plain(warm);
  if (with_kept) kept(warm);
  if (failed) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }

  std::vector<double> ratios;
  std::vector<double> kept_ratios;
  std::vector<double> wholes;
  std::vector<double> plains;
  std::vector<double> scans;
  std::vector<double> parses;
  for (int r = 0; r < rounds; ++r) {
    Round round;
    // The whole and the plain read next to each other, first one then the
    // other first.
    if (r % 2 == 0) {
      whole_read(round);
      plain(round);
    } else {
      plain(round);
      whole_read(round);
    }
    if (with_kept) kept(round);
    const double whole = round.scan + round.parse;
    ratios.push_back(round.plain / whole);
    kept_ratios.push_back(round.kept / whole);
    wholes.push_back(whole);
    plains.push_back(round.plain);
    scans.push_back(round.scan);
    parses.push_back(round.parse);
    std::printf("round %2d: whole read %7.1f ms (pre-scan %6.1f, parse %7.1f), plain read %7.1f ms; "
                "ratio %.3f",
                r + 1, whole, round.scan, round.parse, round.plain, ratios.back());
    if (with_kept) std::printf("; kept %7.1f ms, ratio %.3f", round.kept, kept_ratios.back());
    std::printf("\n");
  }
  std::size_t below = 0;
  for (const double ratio : ratios) below += ratio < 0.8 ? 1 : 0;
  std::printf("medians over %d rounds: whole read %.1f ms = %.0f MB/s (pre-scan %.1f, parse %.1f), "
              "plain read %.1f ms = %.0f MB/s\n",
              rounds, median(wholes), mb / median(wholes) * 1e3, median(scans), median(parses),
              median(plains), mb / median(plains) * 1e3);
  std::printf("ratio plain/whole: median %.3f, quartiles %.3f-%.3f, range %.3f-%.3f, "
              "%zu of %d rounds below 0.8\n",
              median(ratios), quantile(ratios, 0.25), quantile(ratios, 0.75),
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), below, rounds);
  if (with_kept) {
    std::printf("ratio kept/whole: median %.3f, range %.3f-%.3f\n", median(kept_ratios),
                *std::min_element(kept_ratios.begin(), kept_ratios.end()),
                *std::max_element(kept_ratios.begin(), kept_ratios.end()));
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --rounds and --file are ours; the rest goes to Google Benchmark.
  std::optional<int> rounds;
  bool with_kept = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--rounds=")) {
      rounds = std::atoi(argv[i] + 9);
      if (*rounds < 1) {
        std::fprintf(stderr, "--rounds takes a count of at least 1\n");
        return 2;
      }
    } else if (arg == "--kept") {
      with_kept = true;
    } else if (arg.starts_with("--file=")) {
      file_option = std::filesystem::path(arg.substr(7));
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (rounds) return run_rounds(*rounds, with_kept);
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
