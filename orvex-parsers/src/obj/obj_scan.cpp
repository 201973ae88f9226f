#include <array>
#include <limits>
#include <utility>

#include "obj/obj_load.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/obj/obj_reader.hpp"

namespace orvex_parsers {
namespace {

namespace fs = std::filesystem;
namespace ol = obj_loader;

// The textures of a material, in this order, with their labels.
constexpr std::array<std::pair<const char*, std::optional<std::string> ol::ObjMaterial::*>, 6>
    kTextures{{{"diffuse", &ol::ObjMaterial::diffuse_map},
               {"ambient", &ol::ObjMaterial::ambient_map},
               {"specular", &ol::ObjMaterial::specular_map},
               {"normal", &ol::ObjMaterial::normal_map},
               {"shininess", &ol::ObjMaterial::shininess_map},
               {"dissolve", &ol::ObjMaterial::dissolve_map}}};

// Whether `name` opens as a file below `root` (it is closed again at once).
bool opens_below(const RootFolder& root, const std::string& name) {
  try {
    root.open(fs::path(name));
    return true;
  } catch (const platform::ErrorReport&) {
    return false;
  }
}

}  // namespace

std::vector<GeometryInfo> scan_obj_file(fs::path root, const fs::path& file) {
  obj::ObjFileLoad load = obj::load_obj_file(root, file);
  if (const auto* failure = std::get_if<ol::ObjLoadFailure>(&load.result)) {
    throw obj::located_report(std::string(ol::message(failure->error)), *failure,
                              load.read_error);
  }
  const ol::ObjLoadSuccess& loaded = std::get<ol::ObjLoadSuccess>(load.result);
  if (const auto* failure = std::get_if<ol::ObjLoadFailure>(&loaded.materials)) {
    throw obj::located_report(std::string(ol::message(failure->error)), *failure);
  }
  const std::vector<ol::ObjMaterial>& materials = std::get<0>(loaded.materials);

  // Textures are looked for beneath the root held open.
  const RootFolder folder(root);
  std::vector<GeometryInfo> infos;
  for (const ol::ObjModel& model : loaded.models) {
    GeometryInfo info;
    info.name = model.name;
    if (!model.mesh.tex_coords.empty()) {
      for (const char* column : {"tex_u", "tex_v"}) {
        info.properties.push_back({column, orvex_geometry::PropertyAlignment::Points,
                                   orvex_geometry::PropertyType::Float64});
      }
    }
    if (model.mesh.material && *model.mesh.material < materials.size()) {
      const ol::ObjMaterial& material = materials[*model.mesh.material];
      if (!material.diffuse) {
        throw platform::ErrorReport("TIN with missing diffuse color.")
            .caused_by("the material `" + material.name + "` of the model `" + model.name +
                       "` has no Kd statement");
      }
      const ol::Rgb& kd = *material.diffuse;
      info.color = orvex_geometry::Color{static_cast<float>(material.dissolve.value_or(1.0)),
                                         static_cast<float>(kd[0]), static_cast<float>(kd[1]),
                                         static_cast<float>(kd[2])};
      for (const auto& [label, field] : kTextures) {
        const std::optional<std::string>& texture = material.*field;
        if (texture && opens_below(folder, *texture)) {
          info.textures.emplace_back(label, root / fs::path(*texture));
        }
      }
    }
    info.byte_start = std::numeric_limits<std::uint64_t>::max();
    info.byte_end = std::numeric_limits<std::uint64_t>::max();
    info.temporal_z = std::nullopt;
    info.feature_class = FeatureClass::Surfaces;
    infos.push_back(std::move(info));
  }
  return infos;
}

}  // namespace orvex_parsers
