#pragma once
// What the OBJ and MTL loader produces: models (a name and a mesh of vertex
// data with index lists) and the materials of the file's libraries.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "obj_loader/pod_buffer.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/shared_text.hpp"

namespace obj_loader {

struct ObjMesh {
  // Three values (x, y, z) per vertex.
  PodBuffer<double> positions;
  // Three values (red, green, blue) per vertex; empty without vertex colours.
  PodBuffer<double> colors;
  // Three values per normal.
  PodBuffer<double> normals;
  // Two values (u, v) per texture coordinate.
  PodBuffer<double> tex_coords;
  // Vertex indices; with one shared index list they index every list above.
  PodBuffer<std::uint32_t> indices;
  // The number of indices of each face, in order; empty when every face is a
  // triangle.
  PodBuffer<std::uint32_t> face_sizes;
  // One texture coordinate / normal index per entry of `indices` (separate
  // index lists only).
  PodBuffer<std::uint32_t> tex_coord_indices;
  PodBuffer<std::uint32_t> normal_indices;
  // Position of the model's material in the material list of the load.
  std::optional<std::size_t> material;

  bool operator==(const ObjMesh&) const = default;
};

struct ObjModel {
  // The models that one "o" or "g" line names share its text.
  platform::SharedText name;
  ObjMesh mesh;

  bool operator==(const ObjModel&) const = default;
};

using Rgb = std::array<double, 3>;

// One material of a library; a new one has an empty name and nothing else.
struct ObjMaterial {
  std::string name;                          // newmtl
  std::optional<Rgb> ambient;                // Ka
  std::optional<Rgb> diffuse;                // Kd
  std::optional<Rgb> specular;               // Ks
  std::optional<Rgb> emissive;               // Ke
  std::optional<double> shininess;           // Ns
  std::optional<double> dissolve;            // d
  std::optional<double> optical_density;     // Ni
  std::optional<std::string> ambient_map;    // map_Ka
  std::optional<std::string> diffuse_map;    // map_Kd
  std::optional<std::string> specular_map;   // map_Ks
  std::optional<std::string> normal_map;     // map_Bump, map_bump, bump
  std::optional<std::string> shininess_map;  // map_Ns, map_ns, map_NS
  std::optional<std::string> dissolve_map;   // map_d
  std::optional<std::uint8_t> illumination;  // illum
  // Every other statement: key -> rest of the line.
  platform::KeyedTextMap<std::string> extra_params;

  bool operator==(const ObjMaterial&) const = default;
};

// The materials of one library (or of all libraries of a load) in order, and
// the position of each name in that list; of two materials with one name,
// the map names the later.
struct MaterialLibrary {
  std::vector<ObjMaterial> materials;
  platform::KeyedTextMap<std::size_t> names;
  // Which file the library was read from, when the library loader knows it;
  // empty otherwise. A library loader may answer a second "mtllib" of a file
  // it read before with the identity alone (no materials): the load then
  // takes the materials it holds from the first time, as if read again.
  std::string identity;
};

}  // namespace obj_loader
