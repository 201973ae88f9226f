#pragma once
// The walk over the input tree: folder records, model file dispatch.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "convert_model.hpp"
#include "feature_index.hpp"

namespace model_beacon {

struct ConversionResult {
  std::vector<FeatureRecord> records;  // folder and geometry records in walk order
  std::int64_t geometry_count = 0;     // the number of geometry records
};

// Converts one recognised model file, appending its geometry records and
// advancing the counter (convert_model_file in a run).
using ModelFileConverter =
    std::function<void(const ModelFile&, std::vector<FeatureRecord>&, std::int64_t&)>;

// The part of a file name after its last ".", or nothing when the name has no
// "." or only a leading one. A trailing "." gives an empty extension.
std::optional<std::string_view> file_extension(std::string_view file_name);

// Walks `input_path` depth first: every folder below it becomes a folder
// record, every model file in a sub-folder goes to `convert`. Folder listings
// are read whole when the folder is met, in the file system's order; links
// are neither followed nor converted, only regular files are model files, and
// the folder that is the same file as `output_path` is not walked. Prints the
// start message once the input folder was read.
ConversionResult walk_input_tree(const std::filesystem::path& input_path,
                                 const std::filesystem::path& output_path,
                                 const ModelFileConverter& convert);

// The conversion phase of a run: walk_input_tree with convert_model_file.
ConversionResult convert_input_tree(const std::filesystem::path& input_path,
                                    const std::filesystem::path& output_path,
                                    const std::filesystem::path& features_folder,
                                    TargetPlatform target_platform);

}  // namespace model_beacon
