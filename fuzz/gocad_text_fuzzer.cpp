// The GOCAD reader on bytes in memory, without files or writers: the split
// into objects and the reading of every object into one collection. Many
// more inputs per second than the whole conversion, for the line grammar
// and the object readers. Every line is also read by the direct path for
// vertex and element lines, which must give the general grammar's item or
// leave the line to it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "direct_line_item.hpp"
#include "fuzz_support.hpp"
#include "orvex_parsers/byte_source.hpp"
#include "orvex_parsers/gocad/body_lines.hpp"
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
  try {
    orvex_parsers::MemorySource source(bytes);
    (void)orvex_parsers::read_gocad_objects(source, {}, orvex_parsers::ZAxisRequirement::None,
                                            size, "model");
  } catch (const platform::ErrorReport&) {
  }
  return 0;
}
