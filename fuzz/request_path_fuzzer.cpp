// The HTTP guard's path check: percent-decoding of a raw request target and
// the refusals (no leading "/", bad escape, NUL, backslash, ".." segment),
// then the resolution below an output folder that holds a file, a folder
// with its index, a link inside and a link pointing out. Whatever the guard
// lets through must keep to its rules; a breach aborts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.hpp"
#include "hosting_guard.hpp"

namespace {

// The output folder the paths are resolved in, and a folder beside it that
// only a link leads to.
struct GuardRoot {
  orvex_fuzz::ScratchFolder scratch{"guard"};
  std::filesystem::path root;

  GuardRoot() {
    namespace fs = std::filesystem;
    const fs::path base = scratch.path();
    fs::create_directories(base / "root" / "api");
    fs::create_directories(base / "root" / "viewer");
    fs::create_directories(base / "outside");
    std::ofstream(base / "root" / "api" / "features") << "{}";
    std::ofstream(base / "root" / "viewer" / "index.html") << "<html></html>";
    std::ofstream(base / "root" / "model.usda") << "#usda 1.0\n";
    std::ofstream(base / "outside" / "secret") << "secret";
    fs::create_directory_symlink(base / "outside", base / "root" / "out");
    fs::create_directory_symlink(base / "root" / "viewer", base / "root" / "in");
    root = fs::canonical(base / "root");
  }
};

bool has_dot_dot_segment(std::string_view path) {
  while (true) {
    const std::size_t slash = path.find('/');
    if (path.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const GuardRoot guard;
  const std::string_view target = orvex_fuzz::as_text(data, size);

  (void)model_beacon::is_allowed_method(target);
  const std::optional<std::string> decoded = model_beacon::decode_request_path(target);
  if (!decoded) return 0;
  if (decoded->empty() || decoded->front() != '/' ||
      decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos ||
      has_dot_dot_segment(*decoded)) {
    std::abort();
  }

  const std::optional<model_beacon::GuardTarget> resolved =
      model_beacon::resolve_guard_target(guard.root, *decoded);
  if (!resolved) return 0;
  // What is sent is a regular file whose real path lies below the root.
  const std::filesystem::path real = guard.root / std::filesystem::path(resolved->path).relative_path();
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(real, error);
  const std::string prefix = guard.root.native() + "/";
  if (error || !std::filesystem::is_regular_file(canonical, error) ||
      canonical.native().compare(0, prefix.size(), prefix) != 0) {
    std::abort();
  }
  return 0;
}
