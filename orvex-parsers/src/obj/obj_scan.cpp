#include <array>
#include <limits>
#include <memory>
#include <utility>

#include "obj/obj_load.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/obj/obj_reader.hpp"
#include "orvex_parsers/read_budget.hpp"
#include "platform/keyed_hash.hpp"

namespace orvex_parsers {
namespace {

namespace fs = std::filesystem;
namespace ol = obj_loader;

// The textures of a material, in this order, with their labels.
constexpr std::array<std::pair<std::string_view, std::optional<std::string> ol::ObjMaterial::*>, 6>
    kTextures{{{"diffuse", &ol::ObjMaterial::diffuse_map},
               {"ambient", &ol::ObjMaterial::ambient_map},
               {"specular", &ol::ObjMaterial::specular_map},
               {"normal", &ol::ObjMaterial::normal_map},
               {"shininess", &ol::ObjMaterial::shininess_map},
               {"dissolve", &ol::ObjMaterial::dissolve_map}}};

// The texture files of the file's materials, each material's found once,
// when a model first uses it, and each map text opened once however many
// materials name it.
class MaterialTextures {
 public:
  MaterialTextures(const RootFolder& folder, const std::vector<ol::ObjMaterial>& materials)
      : folder_(folder), materials_(materials), found_(materials.size()) {}

  const TextureFiles& of(std::size_t material) {
    std::optional<TextureFiles>& found = found_[material];
    if (!found) {
      auto maps = std::make_shared<std::vector<TextureFiles::Map>>();
      for (const auto& [label, field] : kTextures) {
        const std::optional<std::string>& text = materials_[material].*field;
        if (text && opens_below(*text)) maps->push_back({label, *text});
      }
      // The root's path is made for the first material only.
      if (!root_) root_ = std::make_shared<const fs::path>(folder_.path());
      found = TextureFiles(root_, std::move(maps));
    }
    return *found;
  }

 private:
  // Whether `text` opens as a file below the root (it is closed again at once).
  bool opens_below(const std::string& text) {
    const auto [known, first] = opens_.try_emplace(text, false);
    if (first) {
      try {
        folder_.open(fs::path(text));
        known->second = true;
      } catch (const platform::ErrorReport&) {
      }
    }
    return known->second;
  }

  const RootFolder& folder_;
  std::shared_ptr<const fs::path> root_;
  const std::vector<ol::ObjMaterial>& materials_;
  std::vector<std::optional<TextureFiles>> found_;
  platform::KeyedTextMap<bool> opens_;
};

}  // namespace

std::vector<GeometryInfo> scan_obj_file(fs::path root, const fs::path& file) {
  const RootFolder folder(std::move(root));
  return scan_obj_file(folder, file);
}

std::vector<GeometryInfo> scan_obj_file(const RootFolder& folder, const fs::path& file) {
  obj::ObjFileLoad load = obj::load_obj_file(folder, file);
  if (const auto* failure = std::get_if<ol::ObjLoadFailure>(&load.result)) {
    throw obj::located_report(std::string(ol::message(failure->error)), *failure,
                              load.read_error);
  }
  const ol::ObjLoadSuccess& loaded = std::get<ol::ObjLoadSuccess>(load.result);
  if (const auto* failure = std::get_if<ol::ObjLoadFailure>(&loaded.materials)) {
    throw obj::located_report(std::string(ol::message(failure->error)), *failure);
  }
  const std::vector<ol::ObjMaterial>& materials = std::get<0>(loaded.materials);

  // The records share each model's name with the models of its "o" or "g"
  // line, but the index writes it once per record: what it writes is
  // charged before the records are made.
  ReadBudget budget("The models of this OBJ file");
  budget.note_input(load.bytes);
  for (const ol::ObjModel& model : loaded.models) {
    budget.charge(model.name.size(), "the index repeats the name of every model");
  }

  // Textures are looked for beneath the root held open.
  MaterialTextures textures(folder, materials);
  std::vector<GeometryInfo> infos;
  infos.reserve(loaded.models.size());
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
            .caused_by("the material `" + material.name + "` of the model `" + model.name.str() +
                       "` has no Kd statement");
      }
      const ol::Rgb& kd = *material.diffuse;
      info.color = orvex_geometry::Color{static_cast<float>(material.dissolve.value_or(1.0)),
                                         static_cast<float>(kd[0]), static_cast<float>(kd[1]),
                                         static_cast<float>(kd[2])};
      info.textures = textures.of(*model.mesh.material);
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
