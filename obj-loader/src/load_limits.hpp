#pragma once
// The loader with a chosen limit on the number of distinct vertices of one
// model, so that the limit can be reached in tests; load_obj_models uses what
// a 32-bit index can number.

#include <cstdint>

#include "obj_loader/load_obj.hpp"

namespace obj_loader::detail {

inline constexpr std::uint64_t kIndexLimit = std::uint64_t{1} << 32;

ObjLoadResult load_obj_models(ByteInput& input, const ObjLoadOptions& options,
                              const MaterialLibraryLoader& library_loader,
                              std::uint64_t index_limit);

}  // namespace obj_loader::detail
