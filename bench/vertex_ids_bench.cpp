// Vertex ids of a GOCAD mesh in four orders: in sequence, the same ids
// shuffled, random 64-bit ids, and ids chosen so that an unkeyed FNV-1a
// hash masked to a power of two puts them all in one slot (found the way an
// attacker would, by trying prefixes). The keyed hash of the vertex map
// must make the chosen ids cost what random ids cost, and any order of the
// ids must cost about what the sequence costs.
//
// BM_VertexMap: inserts the ids into the map and looks each one up three
// times, as the triangles of a surface do. BM_TsurfRead: reads a generated
// TSurf with one vertex per id and two triangles per grid cell.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "orvex_geometry/geometry.hpp"
#include "orvex_parsers/byte_source.hpp"
#include "orvex_parsers/gocad/mesh.hpp"
#include "orvex_parsers/gocad/reader.hpp"

namespace {

namespace og = orvex_geometry;
using orvex_parsers::VertexMap;

enum Order : int { kSequence, kShuffled, kRandom, kChosen };
const char* const kOrderNames[] = {"sequence", "shuffled", "random64", "chosen_fnv1a"};

// Ids whose unkeyed 64-bit FNV-1a hashes agree in their low 18 bits. The
// low bits of FNV-1a depend only on the low bits of the running state, and
// the multiplier is odd, so for a seven-byte prefix whose state has bits 8
// to 17 clear the last byte can always be chosen to make bits 0 to 17 zero.
std::vector<std::int64_t> chosen_ids(std::size_t n) {
  constexpr std::uint64_t kPrime = 0x100000001b3ull;
  std::vector<std::int64_t> ids;
  ids.reserve(n);
  for (std::uint64_t prefix = 1; ids.size() < n; ++prefix) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < 7; ++i) {
      hash ^= (prefix >> (8 * i)) & 0xFFu;
      hash *= kPrime;
    }
    if ((hash & 0x3FF00u) != 0) continue;
    const std::uint64_t last = hash & 0xFFu;
    ids.push_back(static_cast<std::int64_t>(prefix | (last << 56)));
  }
  return ids;
}

std::vector<std::int64_t> make_ids(Order order, std::size_t n) {
  std::vector<std::int64_t> ids;
  std::mt19937_64 random(42);
  switch (order) {
    case kSequence:
    case kShuffled:
      for (std::size_t i = 0; i < n; ++i) ids.push_back(static_cast<std::int64_t>(i + 1));
      if (order == kShuffled) std::shuffle(ids.begin(), ids.end(), random);
      break;
    case kRandom:
      for (std::size_t i = 0; i < n; ++i) ids.push_back(static_cast<std::int64_t>(random()));
      break;
    case kChosen:
      ids = chosen_ids(n);
      break;
  }
  return ids;
}

void BM_VertexMap(benchmark::State& state) {
  const auto order = static_cast<Order>(state.range(0));
  const auto n = static_cast<std::size_t>(state.range(1));
  const std::vector<std::int64_t> ids = make_ids(order, n);
  std::vector<std::int64_t> lookups = ids;
  std::mt19937_64 random(7);
  for (int k = 0; k < 2; ++k) {
    std::vector<std::int64_t> again = ids;
    std::shuffle(again.begin(), again.end(), random);
    lookups.insert(lookups.end(), again.begin(), again.end());
  }
  for (auto _ : state) {
    VertexMap map;
    // As the reader allows from the size of a file of n vertex lines.
    map.allow_direct_below(2 * n);
    for (std::size_t i = 0; i < n; ++i) map.insert(ids[i], {i, 0});
    std::uint64_t sum = 0;
    for (const std::int64_t id : lookups) sum += map.find(id)->index;
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel(kOrderNames[order]);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_VertexMap)
    ->ArgsProduct({{kSequence, kShuffled, kRandom, kChosen}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond);

void put_int(std::string& out, std::int64_t v) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

// A TSurf of side x side vertices named by `ids` (row after row) and two
// triangles per grid cell.
std::string tsurf_text(const std::vector<std::int64_t>& ids, std::int64_t side) {
  std::string text = "GOCAD TSurf 1\nHEADER {\nname:ids\n}\nTFACE\n";
  for (std::int64_t k = 0; k < side * side; ++k) {
    text += "VRTX ";
    put_int(text, ids[static_cast<std::size_t>(k)]);
    text += ' ';
    put_int(text, k % side);
    text += ' ';
    put_int(text, k / side);
    text += " 0\n";
  }
  for (std::int64_t row = 0; row + 1 < side; ++row) {
    for (std::int64_t col = 0; col + 1 < side; ++col) {
      const auto at = [&](std::int64_t r, std::int64_t c) {
        return ids[static_cast<std::size_t>(r * side + c)];
      };
      for (const auto& t : {std::array{at(row, col), at(row, col + 1), at(row + 1, col)},
                            std::array{at(row, col + 1), at(row + 1, col + 1), at(row + 1, col)}}) {
        text += "TRGL ";
        put_int(text, t[0]);
        text += ' ';
        put_int(text, t[1]);
        text += ' ';
        put_int(text, t[2]);
        text += '\n';
      }
    }
  }
  return text + "END\n";
}

void BM_TsurfRead(benchmark::State& state) {
  const auto order = static_cast<Order>(state.range(0));
  const std::int64_t side = state.range(1);
  const std::string text =
      tsurf_text(make_ids(order, static_cast<std::size_t>(side * side)), side);
  for (auto _ : state) {
    orvex_parsers::MemorySource source(text);
    const og::GeometryCollection collection =
        orvex_parsers::read_gocad_objects(source, {}, orvex_parsers::ZAxisRequirement::None,
                                          text.size());
    benchmark::DoNotOptimize(collection.members.size());
  }
  state.SetLabel(kOrderNames[order]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1048576.0;
}
BENCHMARK(BM_TsurfRead)
    ->ArgsProduct({{kSequence, kShuffled, kRandom, kChosen}, {317, 1000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
