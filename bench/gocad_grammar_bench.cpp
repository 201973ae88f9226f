// Throughput of the GOCAD line grammar on a generated TSurf body of about
// 126 MB (VRTX and TRGL lines), read in 1 MiB windows as the readers do.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvex_parsers/gocad/body_lines.hpp"
#include "platform/number_text.hpp"

namespace {

using orvex_parsers::BatchEnd;
using orvex_parsers::BodyBatch;
using orvex_parsers::GocadLine;

// A TSurf body: a TFACE line, then vertices with coordinates like those of
// real fault surfaces, then two triangles per vertex, then END.
const std::string& tsurf_body() {
  static const std::string text = [] {
    constexpr std::int64_t kVertices = 1'200'000;
    std::string s;
    s.reserve(130u << 20);
    s += "TFACE\n";
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return static_cast<double>(state % 1'000'000'000) / 1024.0;
    };
    for (std::int64_t i = 1; i <= kVertices; ++i) {
      s += "VRTX ";
      s += std::to_string(i);
      s += ' ';
      platform::append_number(s, 600000.0 + next() / 1000.0);
      s += ' ';
      platform::append_number(s, 3600000.0 + next() / 100.0);
      s += ' ';
      platform::append_number(s, -next() / 50.0);
      s += '\n';
    }
    for (std::int64_t i = 1; i + 2 <= kVertices; ++i) {
      for (int k = 0; k < 2; ++k) {
        s += "TRGL ";
        s += std::to_string(i);
        s += ' ';
        s += std::to_string(i + 1);
        s += ' ';
        s += std::to_string(i + 2 - k);
        s += '\n';
      }
    }
    s += "END\n";
    return s;
  }();
  return text;
}

// parse_gocad_body over 1 MiB windows; a window that ends inside a line is
// continued from the start of that line, as the object reader does.
void BM_GocadBodyBatches(benchmark::State& state) {
  const std::string& text = tsurf_body();
  constexpr std::size_t kWindow = 1u << 20;
  std::vector<GocadLine> items;
  for (auto _ : state) {
    std::size_t start = 0;
    std::size_t count = 0;
    for (;;) {
      const std::string_view window = std::string_view(text).substr(start, kWindow);
      std::size_t pos = 0;
      BodyBatch batch{};
      do {
        batch = orvex_parsers::parse_gocad_body(window, pos, false, items);
        if (!batch.outcome.matched()) {
          state.SkipWithError("batch failed");
          return;
        }
        count += items.size();
        pos = batch.outcome.pos;
      } while (batch.end == BatchEnd::Part);
      start += pos;
      if (batch.end == BatchEnd::End || start >= text.size()) break;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_GocadBodyBatches)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// parse_gocad_line alone, line after line over the whole text.
void BM_GocadLineByLine(benchmark::State& state) {
  const std::string& text = tsurf_body();
  const std::string_view body = std::string_view(text).substr(0, text.size() - 4);  // no END
  for (auto _ : state) {
    std::size_t pos = 0;
    std::int64_t sum = 0;
    while (pos < body.size()) {
      auto line = orvex_parsers::parse_gocad_line(body, pos);
      if (!line.matched()) {
        state.SkipWithError("line failed");
        return;
      }
      sum += static_cast<std::int64_t>(line.value.tag());
      pos = line.pos;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_GocadLineByLine)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
