#pragma once
// The OBJ reader: the pre-scan (one record per model of a file) and
// ObjParser, which reads a file into a collection of triangle meshes, one
// member per model. Both load the file with the same loader options, so they
// see the same models in the same order and with the same names.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvex_geometry/geometry.hpp"
#include "orvex_parsers/geometry_info.hpp"
#include "orvex_parsers/geometry_parser.hpp"

namespace orvex_parsers {

class RootFolder;

// One record per model, in model order: its name; "tex_u" and "tex_v"
// summaries when its mesh has texture coordinates; when its material is
// known, the colour (Kd, alpha from d or 1) and the texture files of the
// material that open below `root`. Models are named after `file` (its
// trailing ".obj" removed, then "_<n>") when the file names none. Material
// libraries are looked up below `root`. The records of the models of one
// "o" or "g" line share its name, and those of one material its textures,
// which are found once per material.
//
// Failures: those of open_in_root for the file; a loader failure, with its
// message and the line; a failed library when no material loaded at all;
// "TIN with missing diffuse color." for a model whose material has no Kd;
// the read budget's "The models of this OBJ file would take far more memory
// than the file holds: ..." when the names of all models, which the index
// writes once per record, come to more than 40 bytes per byte of the file
// plus 40 MiB (checked before any record is made).
std::vector<GeometryInfo> scan_obj_file(const RootFolder& root, const std::filesystem::path& file);
// The same below `root` opened here.
std::vector<GeometryInfo> scan_obj_file(std::filesystem::path root,
                                        const std::filesystem::path& file);

class ObjParser final : public GeometryParser {
 public:
  // Reads only the models of this name; none reads every model.
  std::optional<std::string> model_name;
  // Added to every stored point.
  orvex_geometry::Point offset;
  // Set: points are stored as (x, y, z); clear: the file is y-up and points
  // are stored as (x, -z, y).
  bool z_up = true;
  // Negates the second stored coordinate.
  bool flip_y = false;

  ObjParser() = default;
  ObjParser(std::optional<std::string> model_name, orvex_geometry::Point offset, bool z_up,
            bool flip_y)
      : model_name(std::move(model_name)), offset(offset), z_up(z_up), flip_y(flip_y) {}

  orvex_geometry::GeometryCollection parse(std::filesystem::path root,
                                           const std::filesystem::path& file) const override;
};

// Reads `file` below `root` into the collection "Tin-Metadata" (keyed colour
// opaque green; "tex_u" and "tex_v" Float64 columns when a selected model
// has texture coordinates) with one Tin member per selected model, in file
// order: its triangles, its points mapped by the axis flags and moved by the
// offset, and its texture coordinates in the columns.
//
// Failures: those of open_in_root; a loader failure as InvalidGeometry
// ("OBJ", the error's variant name) with the line as cause; "Desired model is
// \"<name>\", but it was not found in the file." when no model has the
// wanted name.
orvex_geometry::GeometryCollection parse_file(const ObjParser& parser, std::filesystem::path root,
                                              const std::filesystem::path& file);

// What parse_file reads, handed out a member at a time: the file is loaded
// when this is made (with parse_file's failures), and each selected model
// becomes its member only when taken, its loaded values let go as it does;
// so a file's models are held in both forms one at a time.
class ObjFileMembers {
 public:
  ObjFileMembers(const ObjParser& parser, const RootFolder& root,
                 const std::filesystem::path& file);
  ObjFileMembers(ObjFileMembers&&) noexcept;
  ObjFileMembers& operator=(ObjFileMembers&&) noexcept;
  ~ObjFileMembers();

  // The number of selected models.
  std::size_t size() const noexcept;
  // parse_file's collection without members.
  const orvex_geometry::GeometryCollection& collection() const noexcept;
  // Selected model i (below size(), each taken once) as parse_file's member
  // i, alone in a copy of collection().
  orvex_geometry::GeometryCollection take(std::size_t i);

 private:
  struct Loaded;
  std::unique_ptr<Loaded> loaded_;
};

// Where a file point (x, y, z) is stored under the parser's flags and offset.
orvex_geometry::Point map_obj_point(const ObjParser& parser, double x, double y, double z) noexcept;

}  // namespace orvex_parsers
