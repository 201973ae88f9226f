// An OBJ model file through the program's conversion of a model file (the
// OBJ row of its format table: pre-scan, one read of the whole file, each
// model written into its own folder): an OBJ text and its material library,
// cut from one input (see split_parts), written as "model.obj" and
// "model.mtl" into the folder the reader may open files in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "convert_model.hpp"
#include "fuzz_support.hpp"
#include "model_formats.hpp"
#include "platform/error_report.hpp"

namespace {

constexpr std::array<std::string_view, 3> kNames = {"model.obj", "model.mtl", "out"};

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  // Both files are text.
  return orvex_fuzz::mutate_parts(data, size, max_size, seed, 2, 0b11);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const orvex_fuzz::ScratchFolder folder("obj");
  const std::vector<std::string_view> files = orvex_fuzz::split_parts(data, size, 2);
  folder.write(std::string(kNames[0]), files[0]);
  folder.write(std::string(kNames[1]), files[1]);

  model_beacon::ModelFile file;
  file.folder = folder.path();
  file.file_name = std::string(kNames[0]);
  file.format = model_beacon::find_model_format("obj");
  file.parent_folder_name = "fuzz";
  std::vector<model_beacon::FeatureRecord> records;
  std::int64_t counter = 0;
  try {
    model_beacon::convert_model_file(file, folder.path() / kNames[2],
                                     model_beacon::TargetPlatform::Both, records, counter);
  } catch (const platform::ErrorReport&) {
    // A clear report is the expected answer to a malformed file.
  }
  // The readers and writers keep to their files and the output folder.
  folder.expect_only(kNames);
  std::filesystem::remove_all(folder.path() / kNames[2]);
  return 0;
}
