// One GOCAD model file through the program's own conversion of a model file:
// pre-scan, parse, then the USD and the OBJ writer, once for each class of
// object the program asks the pre-scan for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert_model.hpp"
#include "fuzz_support.hpp"
#include "platform/error_report.hpp"

namespace {

constexpr std::string_view kInputName = "model.ts";
constexpr std::string_view kOutputName = "out";

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return orvex_fuzz::mutate_lines(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const orvex_fuzz::ScratchFolder folder("gocad");
  folder.write(kInputName, orvex_fuzz::as_text(data, size));

  for (const model_beacon::ModelKind kind :
       {model_beacon::ModelKind::GocadSurface, model_beacon::ModelKind::GocadLine}) {
    model_beacon::ModelFile file;
    file.folder = folder.path();
    file.file_name = kInputName;
    file.kind = kind;
    file.parent_folder_name = "fuzz";
    std::vector<model_beacon::FeatureRecord> records;
    std::int64_t counter = 0;
    try {
      model_beacon::convert_model_file(file, folder.path() / kOutputName,
                                       model_beacon::TargetPlatform::Both, records, counter);
    } catch (const platform::ErrorReport&) {
      // A clear report is the expected answer to a malformed file.
    }
    // The writers keep to the output folder: nothing else may appear beside
    // the input.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      const std::string name = entry.path().filename().string();
      if (name != kInputName && name != kOutputName) std::abort();
    }
    folder.clear_except({kInputName});
  }
  return 0;
}
