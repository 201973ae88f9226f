#pragma once
// The conversion of one model file: pre-scan, then every object the pre-scan
// kept on its own: parse, USD and OBJ output into the object's own numbered
// folder, and its geometry record.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"
#include "feature_index.hpp"
#include "folder_path.hpp"
#include "model_formats.hpp"
#include "open_folders.hpp"
#include "orvex_geometry/color.hpp"
#include "orvex_geometry/geometry.hpp"
#include "orvex_parsers/geometry_info.hpp"

namespace model_beacon {

// A recognised model file as the walk hands it over.
struct ModelFile {
  FolderPath folder;                // the readers' root folder: the file's folder
  std::filesystem::path file_name;  // the name inside `folder`, extension included
  const ModelFormat* format = nullptr;
  std::string parent_folder_name;   // the `parent` of the file's geometry records
  std::optional<std::uint64_t> size;  // the file's size when the walk met it
};

// The file's path as the walk found it (the input folder joined with the
// sub-folders and the file name), as text for reports.
std::string model_file_text(const ModelFile& file);

// The colour of one object: its pre-scan record's own, else the default.
orvex_geometry::Color object_colour(const orvex_parsers::GeometryInfo& object);

// Appends (Color, `colour`) at the end of the first member's keyed
// properties, only when that member is a Tin or Tetrahedral geometry, and
// then also at the end of the collection's own keyed properties (the OBJ
// writer's colour source). A colour entry already there stays in front and
// keeps precedence.
void attach_object_colour(orvex_geometry::GeometryCollection& collection,
                          const orvex_geometry::Color& colour);

// Pre-scans `file` into one record per object of its format's class, in
// file order. Its folder is opened through `folders` when given, else by
// its path.
std::vector<orvex_parsers::GeometryInfo> scan_model_file(const ModelFile& file,
                                                         OpenFolders* folders = nullptr);

// Parses the one object of `file` that `object` describes, attaches its
// colour and writes the USD scene (unless `platform` is Android) and then
// the OBJ and MTL files (unless it is Ios) into `output_folder`. Every output
// file is flushed and closed before it returns; a failure is thrown as an
// ErrorReport.
void write_model_object(const ModelFile& file, const orvex_parsers::GeometryInfo& object,
                        const std::filesystem::path& output_folder, TargetPlatform platform);

// The output folder of the object numbered `geometry_counter`:
// `features_folder` / the counter in decimal.
std::filesystem::path geometry_output_folder(const std::filesystem::path& features_folder,
                                             std::int64_t geometry_counter);

// scan_model_file, with a failure reported as in convert_model_file.
std::vector<orvex_parsers::GeometryInfo> scan_model_objects(const ModelFile& file,
                                                            OpenFolders* folders = nullptr);

// Writes the objects the pre-scan of `file` found, in order, into
// `features_folder` / first_number, first_number + 1, ... A file read whole
// is read once here. Failures are reported as in convert_model_file. The
// file's folder is opened through `folders` when given, else by its path.
void write_model_objects(const ModelFile& file,
                         const std::vector<orvex_parsers::GeometryInfo>& objects,
                         const std::filesystem::path& features_folder, TargetPlatform platform,
                         std::int64_t first_number, OpenFolders* folders = nullptr);

// Appends the geometry records of `objects`, numbered from first_number.
void append_geometry_records(const ModelFile& file,
                             const std::vector<orvex_parsers::GeometryInfo>& objects,
                             std::int64_t first_number, std::vector<FeatureRecord>& records);

// The whole conversion of one file. Every object of the pre-scan, in order,
// is written into `features_folder` / `geometry_counter` and then appends its
// geometry record and advances the counter. A file whose pre-scan finds no
// object is left alone: no parse, no output, no number taken. Any failure of
// the readers or writers is thrown as a report "Cannot convert <file>" whose
// causes are the failure's message and causes.
void convert_model_file(const ModelFile& file, const std::filesystem::path& features_folder,
                        TargetPlatform platform, std::vector<FeatureRecord>& records,
                        std::int64_t& geometry_counter);

}  // namespace model_beacon
