#pragma once
// What the OBJ pre-scan and parse share: the loader options for a file, the
// material libraries looked up below the root folder, and the load itself.

#include <cstdint>
#include <filesystem>
#include <source_location>
#include <string>

#include "obj_loader/load_obj.hpp"
#include "platform/error_report.hpp"

namespace orvex_parsers {
class RootFolder;
}

namespace orvex_parsers::obj {

// Shared index, fans, no face skipped, normals not kept (nothing reads
// them); unnamed models are named after the file path as given, without its
// trailing ".obj" (every one of them).
obj_loader::ObjLoadOptions load_options(const std::filesystem::path& file);

struct ObjFileLoad {
  obj_loader::ObjLoadResult result;
  // The system's text when reading the file failed (the loader's ReadError).
  std::string read_error;
  // The bytes of the file read.
  std::uint64_t bytes = 0;
};

// Opens `file` below `root` and loads it; libraries are opened below `root`
// too (one that does not open there counts as OpenFileFailed). Failures of
// open_in_root are thrown; the loader's come back in the result.
ObjFileLoad load_obj_file(const RootFolder& root, const std::filesystem::path& file);

// A report with `message` whose causes say where the failure was found: the
// line, for a material library its name and line, and the system's text of a
// failed read.
platform::ErrorReport located_report(std::string message, const obj_loader::ObjLoadFailure& failure,
                                     const std::string& read_error = {},
                                     std::source_location loc = std::source_location::current());

}  // namespace orvex_parsers::obj
