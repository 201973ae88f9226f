#include "convert_model.hpp"

#include <optional>
#include <source_location>
#include <utility>

#include "orvex_geometry/color.hpp"
#include "orvex_geometry/geometry.hpp"
#include "orvex_parsers/geometry_info.hpp"
#include "orvex_parsers/geometry_parser.hpp"
#include "orvex_parsers/gocad/reader.hpp"
#include "orvex_parsers/gocad/scan.hpp"
#include "orvex_writers/writers.hpp"
#include "platform/error_report.hpp"
#include "platform/fatal.hpp"
#include "platform/number_text.hpp"
#include "platform/text.hpp"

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

// The reader of a kind is not part of this build yet: the run ends with a
// report that names the file instead of producing anything for it.
[[noreturn]] void raise_reader_missing(const ModelFile& file,
                                       std::source_location loc = std::source_location::current()) {
  std::string path = platform::utf8_lossy((file.folder / file.file_name).string());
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

bool has_reader(ModelKind kind) {
  // No stratigraphic grid or OBJ reader in this build yet.
  return kind == ModelKind::GocadSurface || kind == ModelKind::GocadLine;
}

orvex_geometry::Color file_colour(const std::vector<ScannedObject>& objects) {
  if (objects.empty() || !objects.front().colour) return orvex_geometry::kDefaultColor;
  const FeatureColour& c = *objects.front().colour;
  return orvex_geometry::Color{c.alpha, c.red, c.green, c.blue};
}

void attach_file_colour(orvex_geometry::GeometryCollection& collection,
                        const orvex_geometry::Color& colour) {
  if (collection.members.empty()) return;
  orvex_geometry::Geometry& first = collection.members.front();
  if (first.kind() != orvex_geometry::GeometryKind::Tin &&
      first.kind() != orvex_geometry::GeometryKind::Tetrahedral) {
    return;
  }
  first.header().properties.push_back(
      {orvex_geometry::PropertyKey::Color{}, orvex_geometry::PropertyValue(colour)});
  // The OBJ writer takes its material colour from the collection's own keyed
  // properties, the USD writer from the first member: the same entry on both
  // keeps Android and iOS showing the same colour.
  collection.header.properties.push_back(
      {orvex_geometry::PropertyKey::Color{}, orvex_geometry::PropertyValue(colour)});
}

std::vector<ScannedObject> scan_model_file(const ModelFile& file) {
  if (!has_reader(file.kind)) raise_reader_missing(file);
  std::vector<orvex_parsers::GeometryInfo> infos = orvex_parsers::scan_gocad_file(
      file.folder, file.file_name, static_cast<orvex_parsers::FeatureClass>(feature_class_of(file.kind)));
  std::vector<ScannedObject> objects;
  objects.reserve(infos.size());
  for (orvex_parsers::GeometryInfo& info : infos) {
    ScannedObject object;
    object.name = std::move(info.name);
    if (info.color) {
      object.colour = FeatureColour{info.color->alpha, info.color->red, info.color->green,
                                    info.color->blue};
    }
    object.feature_class = static_cast<std::uint8_t>(info.feature_class);
    objects.push_back(std::move(object));
  }
  return objects;
}

void write_model_file(const ModelFile& file, const std::vector<ScannedObject>& objects,
                      const std::filesystem::path& output_folder, TargetPlatform platform) {
  if (!has_reader(file.kind)) raise_reader_missing(file);

  // No byte range, no property requests, no demand on the z axis.
  const orvex_parsers::GocadParser parser(std::nullopt, std::nullopt, {},
                                          orvex_parsers::ZAxisRequirement::None);
  orvex_geometry::GeometryCollection collection =
      orvex_parsers::parse_geometry(parser, file.folder, file.file_name);

  attach_file_colour(collection, file_colour(objects));

  orvex_geometry::Geometry geometry =
      orvex_geometry::Geometry::make<orvex_geometry::GeometryKind::Subdivided>(std::move(collection));
  orvex_writers::FileWriter writer(output_folder);
  if (platform != TargetPlatform::Android) {
    // The OBJ writer may still need the geometry, so the USD writer gets a copy.
    orvex_geometry::Geometry copy =
        platform == TargetPlatform::Ios ? std::move(geometry) : geometry;
    writer = orvex_writers::usd::write_file(orvex_geometry::convert_geometry_kind(std::move(copy)),
                                            std::move(writer), orvex_writers::usd::UsdOptions{});
  }
  if (platform != TargetPlatform::Ios) {
    writer = orvex_writers::write_obj(orvex_geometry::convert_geometry_kind(std::move(geometry)),
                                      std::move(writer), orvex_writers::ObjOptions{});
  }
  // Both writers close the folder's files before they hand the FileWriter
  // back; dropping it here releases the registry.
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
