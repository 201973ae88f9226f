#pragma once
// The model file formats the program reads, one row per file extension: the
// object class the extension stands for, the reader's pre-scan and object
// parse, and the name of the format in reports. A new reader joins by adding
// its row to the table in model_formats.cpp.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "orvex_geometry/geometry.hpp"
#include "orvex_parsers/byte_source.hpp"
#include "orvex_parsers/geometry_info.hpp"

namespace orvex_parsers {
class RootFolder;
class SGridDataShare;
}

namespace model_beacon {

// Lists the objects of `file` (below the reader's root folder `root`, held
// open by the caller) that are of `feature_class`, in file order.
using ScanFunction = std::vector<orvex_parsers::GeometryInfo> (*)(
    const orvex_parsers::RootFolder& root, const std::filesystem::path& file,
    orvex_parsers::FeatureClass feature_class);

// Reads the one object of `file` that the pre-scan record `object` describes
// from `opened`, the file as root.open(file) opened it: a file is
// opened once for all its objects, each read from wherever the last one left
// the file's position. `share`, when not null, is what the plan of the file
// made, its turn for this object begun.
using ParseFunction = orvex_geometry::GeometryCollection (*)(
    const orvex_parsers::RootFolder& root, const std::filesystem::path& file,
    orvex_parsers::FileSource& opened, const orvex_parsers::GeometryInfo& object,
    orvex_parsers::SGridDataShare* share);

// Made before the objects of `file` (the pre-scan's records, read one after
// the other from `opened`) are parsed: the data files that several of them
// name, read once for all of them, and the charge of the reads that are not
// shared. Null for a file of one object.
using PlanFunction = std::unique_ptr<orvex_parsers::SGridDataShare> (*)(
    orvex_parsers::FileSource& opened,
    std::span<const orvex_parsers::GeometryInfo> objects);

// The objects of a file read whole: `count` of them, in the order of the
// pre-scan's records; take(i) gives object i (each once) alone in a
// collection with the file's header, made only then, so that a file's
// objects need not all be held at once.
struct FileObjects {
  std::size_t count = 0;
  std::function<orvex_geometry::GeometryCollection(std::size_t)> take;
};

// Reads the whole file at once, for formats whose objects cannot be read one
// by one without reading the whole file each time.
using ParseFileFunction = FileObjects (*)(const orvex_parsers::RootFolder& root,
                                          const std::filesystem::path& file);

struct ModelFormat {
  // The file name's extension, compared exactly and case-sensitively.
  std::string_view extension;
  // The class of object the pre-scan is asked for.
  orvex_parsers::FeatureClass feature_class = orvex_parsers::FeatureClass::Surfaces;
  // Both empty while this build has no reader for the format.
  ScanFunction scan = nullptr;
  ParseFunction parse = nullptr;
  // What the format's files hold, for reports ("GOCAD surface").
  std::string_view description;
  // Set instead of `parse` for formats read whole.
  ParseFileFunction parse_file = nullptr;
  // For formats read object by object whose objects can share data files.
  PlanFunction plan = nullptr;
};

// Every row of the table, in table order.
std::span<const ModelFormat> model_formats();

// The row of an extension, or nullptr when files with it are not model files.
const ModelFormat* find_model_format(std::string_view extension);

}  // namespace model_beacon
