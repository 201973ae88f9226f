#pragma once
// load_obj_models: the text of a Wavefront OBJ file into models, with the
// material libraries it names loaded through the caller's library loader.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "obj_loader/byte_input.hpp"
#include "obj_loader/obj_load_error.hpp"
#include "obj_loader/obj_model.hpp"
#include "obj_loader/parse_mtl.hpp"

namespace obj_loader {

struct ObjLoadOptions {
  // Generated model names are "<prefix>_<n>" when set, else
  // "unnamed_object_<n>".
  std::optional<std::string> unnamed_prefix;
  // One index per distinct (position, texture coordinate, normal) triple;
  // when clear, separate index lists for positions, texture coordinates and
  // normals.
  bool shared_index = false;
  // Every face becomes triangles (a fan from its first vertex).
  bool fan_triangulate = false;
  // Faces of one reference are dropped.
  bool skip_points = false;
  // Faces of two references are dropped.
  bool skip_lines = false;
  // Normals are read and references to them checked as usual, but no mesh
  // keeps them: `normals` and `normal_indices` stay empty, and everything
  // else (indices among it) is what the load gives without this option
  // (with separate index lists, distinct normals are then not counted
  // against the index limit).
  bool skip_normals = false;
};

// Given the argument of an "mtllib" line, returns that library's materials
// or a failure; OpenFileFailed means the argument names no library that
// opens. Called while the "mtllib" line is handled, but not for a name it
// was given before and answered with a failure or a library with an
// identity: the load takes that answer again. A loader that reads files
// should give each library its identity and answer a file it read before,
// in whatever spelling, with the identity alone or the failure of its first
// read (see MaterialLibrary::identity), so that a file naming one library
// on every line costs one read of it.
using MaterialLibraryLoader = std::function<MtlParseResult(std::string_view library)>;

struct ObjLoadSuccess {
  // In file order; at least one.
  std::vector<ObjModel> models;
  // The materials of every library when at least one loaded; otherwise the
  // failure of the last library that failed, or an empty list when none did.
  std::variant<std::vector<ObjMaterial>, ObjLoadFailure> materials;
};

using ObjLoadResult = std::variant<ObjLoadSuccess, ObjLoadFailure>;

// Reads the whole input line by line (never holding more than a window of
// it) and returns the models or the first failure.
//
// Statements: v (x y z, x y z w, x y z r g b), vt (u, u v or u v w; w is
// dropped, a lone u takes v = 0), vn, f and l (vertex references p, p/t,
// p//n, p/t/n; negative ones count back from the last element read), o and
// g (a new name; may close the model), mtllib, usemtl (may close the model);
// every other line is ignored. A model is closed when faces are pending and
// the name or material changes, and at the end of the input; its faces are
// then checked against the values read and turned into the mesh. Lines that
// are not valid UTF-8 are read as Latin-1. The models that one "o" or "g"
// line names share its text.
//
// A "usemtl" name means the material of the library named last among those
// that define it. Each "mtllib" that names a library again after another one
// makes that library's names mean its materials again, which costs a step
// per name: the load fails with TooManyLibrarySwitches once those steps
// outgrow 16 per line read by more than 16 million.
ObjLoadResult load_obj_models(ByteInput& input, const ObjLoadOptions& options,
                              const MaterialLibraryLoader& library_loader);

}  // namespace obj_loader
