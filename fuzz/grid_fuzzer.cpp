// A GOCAD grid with its companion files through the program's conversion of
// a model file: the input holds the text, the points, the node flags, the
// region flags and one property file (see split_parts), written under the
// names the text must give them ("points@@", "flags@@", "region_flags@@",
// "property@@") into the folder the readers may open files in. The text is
// converted as stratigraphic grids and as voxets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "convert_model.hpp"
#include "fuzz_support.hpp"
#include "model_formats.hpp"
#include "orvex_parsers/geometry_info.hpp"
#include "platform/error_report.hpp"

namespace {

constexpr std::array<std::string_view, 5> kFileNames = {"grid.sg", "points@@", "flags@@",
                                                        "region_flags@@", "property@@"};
constexpr std::string_view kOutputName = "out";

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  // Only the first file is text.
  return orvex_fuzz::mutate_parts(data, size, max_size, seed, kFileNames.size(), 0b1);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const orvex_fuzz::ScratchFolder folder("grid");
  const std::vector<std::string_view> files =
      orvex_fuzz::split_parts(data, size, kFileNames.size());
  for (std::size_t i = 0; i < kFileNames.size(); ++i) {
    folder.write(std::string(kFileNames[i]), files[i]);
  }

  using orvex_parsers::FeatureClass;
  static const model_beacon::ModelFormat gocad = *model_beacon::find_model_format("ts");
  for (const FeatureClass feature_class : {FeatureClass::SGrids, FeatureClass::Voxets}) {
    model_beacon::ModelFormat format = gocad;
    format.feature_class = feature_class;
    model_beacon::ModelFile file;
    file.folder = folder.path();
    file.file_name = std::string(kFileNames[0]);
    file.format = &format;
    file.parent_folder_name = "fuzz";
    std::vector<model_beacon::FeatureRecord> records;
    std::int64_t counter = 0;
    try {
      model_beacon::convert_model_file(file, folder.path() / kOutputName,
                                       model_beacon::TargetPlatform::Both, records, counter);
    } catch (const platform::ErrorReport&) {
      // A clear report is the expected answer to a malformed grid.
    }
    // The readers and writers keep to their files and the output folder.
    std::vector<std::string_view> names(kFileNames.begin(), kFileNames.end());
    names.push_back(kOutputName);
    folder.expect_only(names);
    std::filesystem::remove_all(folder.path() / kOutputName);
  }
  return 0;
}
