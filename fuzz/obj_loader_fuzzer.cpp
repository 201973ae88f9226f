// The OBJ loader with the MTL parser: the first byte picks the loader's
// options, the rest is an OBJ text and an MTL library (see split_parts).
// Every name an "mtllib" line gives is the library, except a name with a
// blank in it, which opens nothing (so the loader tries it as a list of
// names). The library loader reads the library once, as the OBJ reader's
// does: a name after the first gets its identity alone, or the failure of
// its first read. The library is also parsed on its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <variant>

#include "fuzz_support.hpp"
#include "obj_loader/byte_input.hpp"
#include "obj_loader/load_obj.hpp"
#include "obj_loader/parse_mtl.hpp"

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  if (size == 0 || max_size < 2) return LLVMFuzzerMutate(data, size, max_size);
  if (seed % 16 == 0) {
    data[0] = static_cast<std::uint8_t>(std::minstd_rand(seed)());
    return size;
  }
  // Both files are text.
  return 1 + orvex_fuzz::mutate_parts(data + 1, size - 1, max_size - 1, seed, 2, 0b11);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const auto parts = orvex_fuzz::split_parts(data + 1, size - 1, 2);
  const std::string_view obj_text = parts[0];
  const std::string_view mtl_text = parts[1];

  obj_loader::ObjLoadOptions options;
  options.shared_index = (flags & 1U) != 0;
  options.fan_triangulate = (flags & 2U) != 0;
  options.skip_points = (flags & 4U) != 0;
  options.skip_lines = (flags & 8U) != 0;
  if ((flags & 16U) != 0) options.unnamed_prefix = "model";

  std::optional<obj_loader::MtlParseResult> first_read;
  const obj_loader::MaterialLibraryLoader library =
      [mtl_text, &first_read](std::string_view name) -> obj_loader::MtlParseResult {
    if (name.find_first_of(" \t") != std::string_view::npos) {
      return obj_loader::ObjLoadFailure(obj_loader::ObjLoadError::OpenFileFailed, 0);
    }
    if (!first_read) {
      obj_loader::MemoryInput input(mtl_text);
      first_read = obj_loader::parse_mtl(input);
      if (auto* read = std::get_if<obj_loader::MaterialLibrary>(&*first_read)) {
        read->identity = "model.mtl";
        obj_loader::MtlParseResult result = std::move(*read);
        *read = obj_loader::MaterialLibrary{{}, {}, "model.mtl"};
        return result;
      }
    }
    return *first_read;
  };
  obj_loader::MemoryInput obj_input(obj_text);
  (void)obj_loader::load_obj_models(obj_input, options, library);

  obj_loader::MemoryInput mtl_input(mtl_text);
  (void)obj_loader::parse_mtl(mtl_input);
  return 0;
}
