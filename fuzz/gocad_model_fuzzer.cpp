// One GOCAD model file through the program's own conversion of a model file
// (pre-scan, then for every object kept: parse, the USD and the OBJ writer),
// once for each class of object a pre-scan can keep, with the GOCAD row of
// the program's format table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert_model.hpp"
#include "fuzz_support.hpp"
#include "model_formats.hpp"
#include "orvex_parsers/geometry_info.hpp"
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

  using orvex_parsers::FeatureClass;
  static const model_beacon::ModelFormat gocad = *model_beacon::find_model_format("ts");
  for (const FeatureClass feature_class : {FeatureClass::Lines, FeatureClass::Surfaces,
                                           FeatureClass::Solids, FeatureClass::Voxets,
                                           FeatureClass::SGrids}) {
    model_beacon::ModelFormat format = gocad;
    format.feature_class = feature_class;
    model_beacon::ModelFile file;
    file.folder = folder.path();
    file.file_name = kInputName;
    file.format = &format;
    file.parent_folder_name = "fuzz";
    std::vector<model_beacon::FeatureRecord> records;
    std::int64_t counter = 0;
    try {
      model_beacon::convert_model_file(file, folder.path() / kOutputName,
                                       model_beacon::TargetPlatform::Both, records, counter);
    } catch (const platform::ErrorReport&) {
      // A clear report is the expected answer to a malformed file.
    }
    // The writers keep to the output folder.
    folder.expect_only(std::array{kInputName, kOutputName});
    std::filesystem::remove_all(folder.path() / kOutputName);
  }
  return 0;
}
