#include "convert_model.hpp"

#include <source_location>

#include "platform/error_report.hpp"
#include "platform/fatal.hpp"
#include "platform/number_text.hpp"
#include "text.hpp"

namespace model_beacon {
namespace {

std::string_view kind_description(ModelKind kind) {
  switch (kind) {
    case ModelKind::GocadSurface:
      return "GOCAD surface";
    case ModelKind::GocadLine:
      return "GOCAD line";
    case ModelKind::GocadSGrid:
      return "GOCAD stratigraphic grid";
    case ModelKind::Obj:
      return "OBJ";
  }
  platform::unreachable("model kind out of range");
}

// The readers of a kind are not part of this build yet: the run ends with a
// report that names the file instead of producing anything for it.
[[noreturn]] void raise_reader_missing(const ModelFile& file,
                                       std::source_location loc = std::source_location::current()) {
  std::string path = utf8_or_replacement((file.folder / file.file_name).string());
  throw platform::ErrorReport("Cannot convert " + path + ": " +
                                  std::string(kind_description(file.kind)) +
                                  " files are not readable yet",
                              loc);
}

}  // namespace

std::optional<ModelKind> model_kind_for_extension(std::string_view extension) {
  if (extension == "ts" || extension == "gp") return ModelKind::GocadSurface;
  if (extension == "pl") return ModelKind::GocadLine;
  if (extension == "sg") return ModelKind::GocadSGrid;
  if (extension == "obj") return ModelKind::Obj;
  return std::nullopt;
}

std::uint8_t feature_class_of(ModelKind kind) {
  switch (kind) {
    case ModelKind::GocadSurface:
      return kSurfaceClass;
    case ModelKind::GocadLine:
      return kLineClass;
    case ModelKind::GocadSGrid:
      return kSGridClass;
    case ModelKind::Obj:
      return kSurfaceClass;
  }
  platform::unreachable("model kind out of range");
}

std::vector<ScannedObject> scan_model_file(const ModelFile& file) {
  // To come with the readers: scan_gocad_file(file.folder, file.file_name,
  // feature_class_of(file.kind)) for the GOCAD kinds, scan_obj_file(file.folder,
  // file.file_name) for OBJ, each GeometryInfo kept as name, colour and class.
  raise_reader_missing(file);
}

void write_model_file(const ModelFile& file, const std::vector<ScannedObject>& objects,
                      const std::filesystem::path& output_folder, TargetPlatform platform) {
  (void)objects;
  (void)output_folder;
  (void)platform;
  // To come with the readers and writers, in this order:
  //  - parse_geometry with GocadParser (no byte range, no property requests,
  //    option byte 2) or ObjParser (all models, offset 0, first axis flag
  //    set, second clear), root file.folder, file file.file_name;
  //  - append (Color, objects.front().colour or the default) at the end of
  //    the first member's keyed properties when it is a Tin or Tetrahedral;
  //  - wrap the collection as Subdivided and make a FileWriter for
  //    output_folder;
  //  - unless Android, write_file with a copy through convert_geometry_kind
  //    and empty UsdOptions; unless Ios, write_obj with the geometry through
  //    convert_geometry_kind and the fixed ObjOptions (flip_y set, the rest
  //    off or empty);
  //  - finish the FileWriter so a failed write-out ends the run.
  raise_reader_missing(file);
}

std::filesystem::path geometry_output_folder(const std::filesystem::path& features_folder,
                                             std::int64_t geometry_counter) {
  char digits[32];
  char* end = platform::write_integer(digits, geometry_counter);
  return features_folder / std::string(digits, end);
}

void append_geometry_records(const std::vector<ScannedObject>& objects, const std::string& parent,
                             std::vector<FeatureRecord>& records, std::int64_t& geometry_counter) {
  for (const ScannedObject& object : objects) {
    records.push_back(make_geometry_feature(object.name,
                                            object.colour.value_or(kDefaultFeatureColour), parent,
                                            geometry_counter, object.feature_class));
    ++geometry_counter;
  }
}

void convert_model_file(const ModelFile& file, const std::filesystem::path& features_folder,
                        TargetPlatform platform, std::vector<FeatureRecord>& records,
                        std::int64_t& geometry_counter) {
  std::vector<ScannedObject> objects = scan_model_file(file);
  if (objects.empty()) return;
  write_model_file(file, objects, geometry_output_folder(features_folder, geometry_counter),
                   platform);
  append_geometry_records(objects, file.parent_folder_name, records, geometry_counter);
}

}  // namespace model_beacon
