// The GOCAD reader on bytes in memory, without files or writers: the split
// into objects and the reading of every object into one collection. Many
// more inputs per second than the whole conversion, for the line grammar
// and the object readers. Every line is also read by the direct path for
// vertex and element lines, which must give the general grammar's item or
// leave the line to it; and the objects are read line by line and again
// with runs of lines on two threads, in pieces of a size the input picks,
// which must give the same collection or the same report.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tbb/task_arena.h>

#include "collection_bits.hpp"
#include "direct_line_item.hpp"
#include "fuzz_support.hpp"
#include "orvex_parsers/byte_source.hpp"
#include "orvex_parsers/gocad/body_lines.hpp"
#include "orvex_parsers/gocad/mesh.hpp"
#include "orvex_parsers/gocad/reader.hpp"
#include "orvex_parsers/gocad/scan.hpp"
#include "platform/error_report.hpp"

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return orvex_fuzz::mutate_lines(data, size, max_size, seed);
}

namespace {

using gocad_test::direct_item;
using orvex_parsers::DirectLine;

// At every line start: the direct path declines, or reads what the grammar
// reads (same item, same end).
void check_direct_path(std::string_view text) {
  DirectLine direct;
  std::vector<orvex_parsers::LineValue> values;
  for (std::size_t pos = 0; pos < text.size();) {
    const orvex_parsers::Outcome o = orvex_parsers::parse_direct_line(text, pos, direct, values);
    if (o.matched()) {
      const auto general = orvex_parsers::parse_gocad_line(text, pos);
      if (!general.matched() || general.pos != o.pos ||
          debug_form(general.value) != debug_form(direct_item(direct, values))) {
        __builtin_trap();
      }
    } else if (o.status != orvex_parsers::Status::NoMatch) {
      __builtin_trap();
    }
    const std::size_t feed = text.find('\n', pos);
    if (feed == std::string_view::npos) break;
    pos = feed + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(orvex_fuzz::as_text(data, size));
  check_direct_path(bytes);
  try {
    orvex_parsers::MemorySource source(bytes);
    (void)orvex_parsers::find_gocad_objects(source);
  } catch (const platform::ErrorReport&) {
  }
  static tbb::task_arena one_thread(1);
  static tbb::task_arena two_threads(2);
  const auto read = [&](tbb::task_arena& arena) {
    std::string result;
    arena.execute([&] {
      result = gocad_test::read_bits([&] {
        orvex_parsers::MemorySource source(bytes);
        return orvex_parsers::read_gocad_objects(source, {}, orvex_parsers::ZAxisRequirement::None,
                                                 size, "model");
      });
    });
    return result;
  };
  orvex_parsers::set_parallel_run_sizes(
      {.min_input = 0, .min_bytes = 16, .piece_bytes = 1 + size % 61, .map_vertices = size % 5});
  if (read(one_thread) != read(two_threads)) __builtin_trap();
  return 0;
}
