// The GOCAD reader on bytes in memory, without files or writers: the split
// into objects and the reading of every object into one collection. Many
// more inputs per second than the whole conversion, for the line grammar
// and the object readers.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "orvex_parsers/byte_source.hpp"
#include "orvex_parsers/gocad/reader.hpp"
#include "orvex_parsers/gocad/scan.hpp"
#include "platform/error_report.hpp"

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return orvex_fuzz::mutate_lines(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(orvex_fuzz::as_text(data, size));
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
