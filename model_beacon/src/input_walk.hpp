#pragma once
// The walk over the input tree: folder records, model file dispatch.

#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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

// A file without extension in a sub-folder: the walk prints its path.
struct UnidentifiedFile {
  FolderPath folder;
  std::string name;  // the raw file name
};

// What the walk meets, in walk order: a file to name in a line, a folder
// record, or a model file to convert.
using WalkStep = std::variant<UnidentifiedFile, FeatureRecord, ModelFile>;

struct WalkPlan {
  // Grown a block at a time: a tree of many folders is never held twice
  // while its list doubles, and a step stays where it was put.
  std::deque<WalkStep> steps;
  // Set when reading a folder failed: the walk ended there, after `steps`.
  std::exception_ptr failure;
};

// Walks `input_path` depth first: every folder below it becomes a folder
// record, every model file in a sub-folder a file to convert. Folder
// listings are read whole when the folder is met, in the file system's
// order; links are neither followed nor converted, only regular files are
// model files, and the folder that is the same file as `output_path` is not
// walked. Prints the start message once the input folder was read; a
// failure to read the input folder itself is raised at once, with the
// system's error as its message. A sub-folder that cannot be read, or whose
// path is longer than the system takes, ends the walk with "Cannot read the
// folder `<path>`" caused by the system's error. Each folder costs what its
// own name and entries hold: sub-folders are opened by name inside their
// open parent, and paths are made only for the files they name.
WalkPlan plan_input_walk(const std::filesystem::path& input_path,
                         const std::filesystem::path& output_path);

// The walk carried out in order: prints its lines, keeps its folder records
// and hands each model file to `convert`; a walk failure is raised after
// the steps before it.
ConversionResult walk_input_tree(const std::filesystem::path& input_path,
                                 const std::filesystem::path& output_path,
                                 const ModelFileConverter& convert);

// The conversion phase of a run: the same records, numbers, lines and first
// failure as walk_input_tree with convert_model_file, with the files
// pre-scanned all at once and converted several at a time (as many as the
// TBB pool has threads, while their memory, estimated from their sizes,
// fits an eighth of the machine's). The printed lines come after the
// conversion, in walk order, up to the first failing file.
ConversionResult convert_input_tree(const std::filesystem::path& input_path,
                                    const std::filesystem::path& output_path,
                                    const std::filesystem::path& features_folder,
                                    TargetPlatform target_platform);

}  // namespace model_beacon
