#pragma once
// The loader with chosen limits, so that tests can reach them: the number of
// distinct vertices of one model (load_obj_models uses what a 32-bit index
// can number), and the names that libraries named again may enter again
// beyond a number per line read.

#include <cstdint>

#include "obj_loader/load_obj.hpp"

namespace obj_loader::detail {

inline constexpr std::uint64_t kIndexLimit = std::uint64_t{1} << 32;
inline constexpr std::uint64_t kEnteredAgainAlways = std::uint64_t{1} << 24;
inline constexpr std::uint64_t kEnteredAgainPerLine = 16;

ObjLoadResult load_obj_models(ByteInput& input, const ObjLoadOptions& options,
                              const MaterialLibraryLoader& library_loader,
                              std::uint64_t index_limit,
                              std::uint64_t entered_again_always = kEnteredAgainAlways);

}  // namespace obj_loader::detail
