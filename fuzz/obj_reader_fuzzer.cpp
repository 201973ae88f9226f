// The OBJ reader on files: an OBJ text and its material library, cut from
// one input (see split_parts), written as "model.obj" and "model.mtl" into
// the folder the reader may open files in. The pre-scan lists the models,
// then each of the first eight models is read on its own (each such read
// goes through the whole file) and the whole file once.

#include <array>
#include <filesystem>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "orvex_parsers/geometry_info.hpp"
#include "orvex_parsers/obj/obj_reader.hpp"
#include "platform/error_report.hpp"

namespace {

constexpr std::array<std::string_view, 2> kFileNames = {"model.obj", "model.mtl"};

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  // Both files are text.
  return orvex_fuzz::mutate_parts(data, size, max_size, seed, kFileNames.size(), 0b11);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const orvex_fuzz::ScratchFolder folder("obj");
  const std::vector<std::string_view> files =
      orvex_fuzz::split_parts(data, size, kFileNames.size());
  for (std::size_t i = 0; i < kFileNames.size(); ++i) {
    folder.write(std::string(kFileNames[i]), files[i]);
  }
  const std::filesystem::path file(kFileNames[0]);

  std::vector<orvex_parsers::GeometryInfo> models;
  try {
    models = orvex_parsers::scan_obj_file(folder.path(), file);
  } catch (const platform::ErrorReport&) {
  }
  for (std::size_t i = 0; i < models.size() && i < 8; ++i) {
    const orvex_parsers::ObjParser parser(models[i].name, {}, true, false);
    try {
      (void)orvex_parsers::parse_file(parser, folder.path(), file);
    } catch (const platform::ErrorReport&) {
    }
  }
  try {
    (void)orvex_parsers::parse_file(orvex_parsers::ObjParser{}, folder.path(), file);
  } catch (const platform::ErrorReport&) {
  }
  folder.expect_only(kFileNames);
  return 0;
}
