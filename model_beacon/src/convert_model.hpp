#pragma once
// The conversion of one model file: pre-scan, parse, USD and OBJ output into
// its own numbered folder, and one geometry record per object the pre-scan
// reported.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "orvex_geometry/color.hpp"
#include "orvex_geometry/geometry.hpp"
#include "feature_index.hpp"

namespace model_beacon {

// The model file kinds, recognised by their exact, case-sensitive extension.
enum class ModelKind : std::uint8_t {
  GocadSurface,  // "ts", "gp"
  GocadLine,     // "pl"
  GocadSGrid,    // "sg"
  Obj,           // "obj"
};

std::optional<ModelKind> model_kind_for_extension(std::string_view extension);

// The object class that the GOCAD pre-scan keeps for a kind; OBJ models
// always count as surfaces.
std::uint8_t feature_class_of(ModelKind kind);

// A recognised model file as the walk hands it over.
struct ModelFile {
  std::filesystem::path folder;     // the readers' root folder: the file's folder
  std::filesystem::path file_name;  // the name inside `folder`, extension included
  ModelKind kind = ModelKind::GocadSurface;
  std::string parent_folder_name;   // the `parent` of the file's geometry records
};

// What the driver keeps of one pre-scan record.
struct ScannedObject {
  std::string name;
  std::optional<FeatureColour> colour;
  std::uint8_t feature_class = kSurfaceClass;
};

// Whether this build can read files of a kind. The others end the run with a
// report that names the file.
bool has_reader(ModelKind kind);

// The colour of a file: that of its first pre-scan record, or the default
// colour when that record has none or there is no record.
orvex_geometry::Color file_colour(const std::vector<ScannedObject>& objects);

// Appends (Color, `colour`) at the end of the first member's keyed
// properties, only when that member is a Tin or Tetrahedral geometry, and
// then also at the end of the collection's own keyed properties (the OBJ
// writer's colour source). A colour entry already there stays in front and
// keeps precedence.
void attach_file_colour(orvex_geometry::GeometryCollection& collection,
                        const orvex_geometry::Color& colour);

// Pre-scans `file` into one record per object of its kind, in file order.
std::vector<ScannedObject> scan_model_file(const ModelFile& file);

// Parses `file`, attaches the file colour to the first member and writes the
// USD scene (unless `platform` is Android) and then the OBJ and MTL files
// (unless it is Ios) into `output_folder`. Every output file is flushed and
// closed before it returns; a failure is thrown as an ErrorReport.
void write_model_file(const ModelFile& file, const std::vector<ScannedObject>& objects,
                      const std::filesystem::path& output_folder, TargetPlatform platform);

// The output folder of the file whose conversion starts at `geometry_counter`:
// `features_folder` / the counter in decimal.
std::filesystem::path geometry_output_folder(const std::filesystem::path& features_folder,
                                             std::int64_t geometry_counter);

// Appends one geometry record per object, in order, numbered from the
// counter, which ends one past the last number. An object without a colour
// gets the default colour.
void append_geometry_records(const std::vector<ScannedObject>& objects, const std::string& parent,
                             std::vector<FeatureRecord>& records, std::int64_t& geometry_counter);

// The whole conversion of one file. Its output folder is `features_folder` /
// `geometry_counter`; every object of the pre-scan appends one geometry
// record and advances the counter. A file whose pre-scan finds no object is
// left alone: no parse, no output, no folder number taken.
void convert_model_file(const ModelFile& file, const std::filesystem::path& features_folder,
                        TargetPlatform platform, std::vector<FeatureRecord>& records,
                        std::int64_t& geometry_counter);

}  // namespace model_beacon
