/*
 * Turns a loaded OBJ file into geometry collections. ObjFileMembers loads the file once and keeps
 * the models picked by model_name. It also builds a template collection holding a colour property,
 * plus float64 tex_u/tex_v columns when any picked model has texture coordinates. take(i) copies
 * that template, builds a TIN in the copy and fills it from the i-th picked model, emptying that
 * model's mesh. parse_file takes every member in turn and splices them into one collection.
 * map_obj_point maps each vertex's axes and adds the parser's offset.
 */
#include "orvex_parsers/obj/obj_reader.hpp"

#include <string_view>
#include <utility>

#include "obj/obj_load.hpp"
#include "orvex_geometry/collection.hpp"
#include "orvex_geometry/primitives.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/parser_error.hpp"
#include "platform/fatal.hpp"

namespace orvex_parsers {
namespace {

namespace og = orvex_geometry;
namespace ol = obj_loader;

// Goes into the template's header properties, so every member copied from it carries this colour.
constexpr og::Color kCollectionColour{1.0f, 0.0f, 1.0f, 0.0f};

// With no model_name every model is picked. Otherwise every model whose name matches exactly is
// picked, so several models sharing the name all become members.
bool selected(const ObjParser& parser, const ol::ObjModel& model) {
  return !parser.model_name || model.name == *parser.model_name;
}

// The member's "tex_u" and "tex_v" columns, in either order.
std::pair<og::Property*, og::Property*> tex_columns(og::TinGeometry& tin) {
  // Found by name, not position; the checks confirm the template built in the constructor holds
  // exactly these two float64 columns.
  og::Property* u = nullptr;
  og::Property* v = nullptr;
  for (og::Property& column : tin.header.columns) {
    if (column.name == "tex_u") {
      u = &column;
    } else if (column.name == "tex_v") {
      v = &column;
    }
  }
  if (u == nullptr || v == nullptr || tin.header.columns.size() != 2) {
    platform::unreachable("We set up two properties with that name only");
  }
  if (u->type != og::PropertyType::Float64 || v->type != og::PropertyType::Float64) {
    platform::unreachable("We set up float64 properties");
  }
  return {u, v};
}

void fill_member(const ObjParser& parser, ol::ObjMesh& mesh, og::TinGeometry& tin) {
  const ol::PodBuffer<std::uint32_t>& indices = mesh.indices;
  // Indices are read three at a time, and one or two trailing indices are dropped: 7 indices give
  // 2 triangles from indices 0 to 5.
  tin.elements.reserve(indices.size() / 3);
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
    og::push_triangle(tin, og::Triangle{{indices[i], indices[i + 1], indices[i + 2]}});
  }
  // Each buffer is let go as soon as it is copied, before the next one is read.
  mesh.indices.release();

  const ol::PodBuffer<double>& positions = mesh.positions;
  tin.vertices.reserve(positions.size() / 3);
  for (std::size_t i = 0; i + 2 < positions.size(); i += 3) {
    og::push_point(tin, map_obj_point(parser, positions[i], positions[i + 1], positions[i + 2]));
  }
  mesh.positions.release();

  if (!mesh.tex_coords.empty()) {
    auto [u, v] = tex_columns(tin);
    for (std::size_t i = 0; i + 1 < mesh.tex_coords.size(); i += 2) {
      og::push_float64_value(*u, mesh.tex_coords[i]);
      og::push_float64_value(*v, mesh.tex_coords[i + 1]);
    }
  }
  // Resetting the whole mesh means a second take of the same index finds no indices, positions or
  // texture coordinates and yields an empty member.
  mesh = ol::ObjMesh{};
}

}  // namespace

// With z_up the axes stay and flip_y negates y. Otherwise OBJ y becomes z and the new y is -z, or
// +z with flip_y: (1, 2, 3) maps to (1, -3, 2), or to (1, 3, 2) with flip_y.
og::Point map_obj_point(const ObjParser& parser, double x, double y, double z) noexcept {
  og::Point p;
  if (parser.z_up) {
    p = og::Point{x, parser.flip_y ? -y : y, z};
  } else {
    p = og::Point{x, parser.flip_y ? z : -z, y};
  }
  // The offset is added after the axis mapping, so it is in output axes.
  return og::Point{p.x + parser.offset.x, p.y + parser.offset.y, p.z + parser.offset.z};
}

og::GeometryCollection ObjParser::parse(std::filesystem::path root,
                                        const std::filesystem::path& file) const {
  return parse_file(*this, std::move(root), file);
}

struct ObjFileMembers::Loaded {
  ObjParser parser;
  std::vector<ol::ObjModel> models;
  // The selected models' positions in `models`.
  std::vector<std::size_t> selected;
  og::GeometryCollection collection;
};

ObjFileMembers::ObjFileMembers(const ObjParser& parser, const RootFolder& root,
                               const std::filesystem::path& file)
    : loaded_(std::make_unique<Loaded>()) {
  // Loader failures become an InvalidGeometry report, e.g. "File (type: OBJ) cannot be parsed into
  // a valid geometry: <debug name>.", with the location causes and any system read text.
  obj::ObjFileLoad load = obj::load_obj_file(root, file);
  if (const auto* failure = std::get_if<ol::ObjLoadFailure>(&load.result)) {
    throw obj::located_report(
        ParserError(ParserError::InvalidGeometry{"OBJ", std::string(ol::debug_name(failure->error))})
            .message(),
        *failure, load.read_error);
  }
  loaded_->parser = parser;
  std::vector<ol::ObjModel>& models = loaded_->models;
  models = std::move(std::get<ol::ObjLoadSuccess>(load.result).models);

  bool tex_coords = false;
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (!selected(parser, models[i])) continue;
    loaded_->selected.push_back(i);
    // One picked model with texture coordinates is enough to give every member the two columns.
    tex_coords = tex_coords || !models[i].mesh.tex_coords.empty();
  }
  // Only a named model is required; with no name, a file with no models gives an empty result
  // rather than an error.
  if (loaded_->selected.empty() && parser.model_name) {
    throw platform::ErrorReport("Desired model is \"" + *parser.model_name +
                                "\", but it was not found in the file.");
  }

  std::vector<og::Property> columns;
  if (tex_coords) {
    columns.push_back(og::new_float64_property("tex_u"));
    columns.push_back(og::new_float64_property("tex_v"));
  }
  og::PropertyList properties;
  properties.push_back({og::PropertyKey::Color{}, og::PropertyValue(kCollectionColour)});
  loaded_->collection = og::new_geometry_part_obj(
      og::ObjPartHeader{"Tin-Metadata", og::Point{}, std::move(properties)}, std::move(columns));
}

ObjFileMembers::ObjFileMembers(ObjFileMembers&&) noexcept = default;
ObjFileMembers& ObjFileMembers::operator=(ObjFileMembers&&) noexcept = default;
ObjFileMembers::~ObjFileMembers() = default;

std::size_t ObjFileMembers::size() const noexcept { return loaded_->selected.size(); }

const og::GeometryCollection& ObjFileMembers::collection() const noexcept {
  return loaded_->collection;
}

// `i` indexes the picked models, not all models, and must be below size(); the template is copied
// so it stays reusable for the next take.
og::GeometryCollection ObjFileMembers::take(std::size_t i) {
  og::GeometryCollection part = loaded_->collection;
  og::TinGeometry& tin = og::build_tin(part);
  // The model's buffers go as soon as its member holds them.
  fill_member(loaded_->parser, loaded_->models[loaded_->selected[i]].mesh, tin);
  return part;
}

og::GeometryCollection parse_file(const ObjParser& parser, std::filesystem::path root,
                                  const std::filesystem::path& file) {
  // The result starts as a copy of the template's header, then gains the members in the order the
  // models were picked.
  ObjFileMembers members(parser, RootFolder(std::move(root)), file);
  og::GeometryCollection collection = members.collection();
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Splicing moves the list nodes instead of copying the members.
    collection.members.splice(collection.members.end(), members.take(i).members);
  }
  return collection;
}

}  // namespace orvex_parsers
