#pragma once
// parse_mtl: one MTL material library into its materials.

#include <variant>

#include "obj_loader/byte_input.hpp"
#include "obj_loader/obj_load_error.hpp"
#include "obj_loader/obj_model.hpp"

namespace obj_loader {

using MtlParseResult = std::variant<MaterialLibrary, ObjLoadFailure>;

// Reads the whole input line by line. A line is trimmed; its first token
// picks the statement (newmtl, Ka, Kd, Ks, Ke, Ns, d, Ni, illum, map_Ka,
// map_Kd, map_Ks, map_Ns/map_ns/map_NS, map_d, map_Bump/map_bump/bump, "#"),
// any other token is an extra_params key. A material enters the list when the
// next "newmtl" or the end of the input closes it and its name is not empty.
// The first error ends the parse (the failure's line is that of the library):
// MaterialParseError for a value that does not read, InvalidObjectName for
// "newmtl" without a name, ReadError when the input cannot be read. A line
// that is not valid UTF-8 is read as Latin-1.
MtlParseResult parse_mtl(ByteInput& input);

}  // namespace obj_loader
