#include "model_formats.hpp"

#include <memory>

#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/gocad/reader.hpp"
#include "orvex_parsers/gocad/scan.hpp"
#include "orvex_parsers/gocad/sgrid_data_share.hpp"
#include "orvex_parsers/gocad/sgrid_reader.hpp"
#include "orvex_parsers/obj/obj_reader.hpp"

namespace model_beacon {
namespace {

namespace og = orvex_geometry;
namespace op = orvex_parsers;

std::vector<op::GeometryInfo> scan_gocad(const op::RootFolder& root,
                                         const std::filesystem::path& file,
                                         op::FeatureClass feature_class) {
  return op::scan_gocad_file(root, file, feature_class);
}

// Reads the object's own bytes only: from its "GOCAD" line through its END
// line. The pre-scan gives the end as one past the last byte, the reader
// takes the last byte itself.
og::GeometryCollection parse_gocad_object(const op::RootFolder& root,
                                          const std::filesystem::path& file,
                                          op::FileSource& opened, const op::GeometryInfo& object,
                                          op::SGridDataShare* share) {
  // No property requests, no demand on the z axis. A stratigraphic grid is
  // written as its mesh, which takes no property column: its property files
  // are checked as they are read, their values not kept. The writers read
  // no column of a surface, line or point set but its texture coordinates:
  // the others' values are checked and not kept either.
  op::GocadParser parser(object.byte_start, object.byte_end - 1, {}, op::ZAxisRequirement::None);
  parser.sgrid_property_values = false;
  parser.mesh_property_values = false;
  parser.sgrid_share = share;
  return op::read_gocad_geometry(opened, parser, root, file);
}

// The stratigraphic grids of a file read their text where parse_gocad_object
// has them read it.
std::unique_ptr<op::SGridDataShare> plan_sgrid_objects(op::FileSource& opened,
                                                      std::span<const op::GeometryInfo> objects) {
  std::vector<op::SGridTextRange> ranges;
  ranges.reserve(objects.size());
  for (const op::GeometryInfo& object : objects) {
    ranges.push_back({object.byte_start, object.byte_end - 1});
  }
  return op::plan_sgrid_data_share(opened, ranges);
}

// Every model of an OBJ file is a surface.
std::vector<op::GeometryInfo> scan_obj(const op::RootFolder& root,
                                       const std::filesystem::path& file, op::FeatureClass) {
  return op::scan_obj_file(root, file);
}

// Every model, one object each, in the order of the pre-scan's records; the
// points as the file gives them.
FileObjects parse_obj_file(const op::RootFolder& root, const std::filesystem::path& file) {
  // No wanted model, no offset, z up, y kept.
  const op::ObjParser parser;
  auto members = std::make_shared<op::ObjFileMembers>(parser, root, file);
  const std::size_t count = members->size();
  return {count, [members = std::move(members)](std::size_t i) { return members->take(i); }};
}

constexpr ModelFormat kModelFormats[] = {
    {"ts", op::FeatureClass::Surfaces, scan_gocad, parse_gocad_object, "GOCAD surface"},
    {"gp", op::FeatureClass::Surfaces, scan_gocad, parse_gocad_object, "GOCAD surface"},
    {"pl", op::FeatureClass::Lines, scan_gocad, parse_gocad_object, "GOCAD line"},
    {"sg", op::FeatureClass::SGrids, scan_gocad, parse_gocad_object, "GOCAD stratigraphic grid",
     nullptr, plan_sgrid_objects},
    {"obj", op::FeatureClass::Surfaces, scan_obj, nullptr, "OBJ", parse_obj_file},
};

}  // namespace

std::span<const ModelFormat> model_formats() { return kModelFormats; }

const ModelFormat* find_model_format(std::string_view extension) {
  for (const ModelFormat& format : kModelFormats) {
    if (format.extension == extension) return &format;
  }
  return nullptr;
}

}  // namespace model_beacon
