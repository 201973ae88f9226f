// What the HTTP hosting reads from a request, the input taken as each:
//   - a raw request target through the guard's path check: percent-decoding
//     and the refusals (no leading "/", bad escape, NUL, backslash, ".."
//     segment), then the resolution below an output folder that holds a
//     file, a folder with its index, a link inside and a link pointing out,
//     each opened in one step that must not leave the folder;
//   - a Range header value, planned against files of several sizes.
// Whatever gets through must keep to the rules; a breach aborts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "hosting_guard.hpp"
#include "hosting_ranges.hpp"

namespace {

// The output folder the paths are resolved in, and a folder beside it that
// only a link leads to.
struct GuardRoot {
  orvex_fuzz::ScratchFolder scratch{"guard"};
  std::filesystem::path root;
  std::optional<platform::ServedRoot> served;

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
    served.emplace(root);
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

// A partial answer keeps to the file, to the limit on ranges and to the
// file's size in total, without overlaps.
void check_range_plan(std::string_view header, std::uint64_t file_size) {
  const model_beacon::RangePlan plan = model_beacon::plan_byte_ranges(header, file_size);
  if (plan.kind != model_beacon::RangePlan::Kind::Partial) return;
  if (plan.ranges.empty() || plan.ranges.size() > model_beacon::max_byte_ranges) std::abort();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < plan.ranges.size(); ++i) {
    const model_beacon::ByteRange& r = plan.ranges[i];
    if (r.length == 0 || r.first >= file_size || r.length > file_size - r.first) std::abort();
    total += r.length;
    for (std::size_t j = 0; j < i; ++j) {
      const model_beacon::ByteRange& o = plan.ranges[j];
      if (r.first < o.first + o.length && o.first < r.first + r.length) std::abort();
    }
  }
  if (total > file_size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const GuardRoot guard;
  const std::string_view target = orvex_fuzz::as_text(data, size);

  for (const std::uint64_t file_size :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000}, std::uint64_t{1} << 62}) {
    check_range_plan(target, file_size);
  }

  (void)model_beacon::is_allowed_method(target);
  const std::optional<std::string> decoded = model_beacon::decode_request_path(target);
  if (!decoded) return 0;
  if (decoded->empty() || decoded->front() != '/' ||
      decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos ||
      has_dot_dot_segment(*decoded)) {
    std::abort();
  }

  const model_beacon::GuardTarget opened = model_beacon::open_guard_target(*guard.served, *decoded);
  if (opened.status != model_beacon::GuardStatus::Found) return 0;
  // What is sent is an open regular file whose real path lies below the root.
  std::error_code error;
  const std::filesystem::path real =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(opened.file.fd()), error);
  const std::string prefix = guard.root.native() + "/";
  if (error || !opened.facts.is_regular || !std::filesystem::is_regular_file(real, error) ||
      real.native().compare(0, prefix.size(), prefix) != 0) {
    std::abort();
  }
  return 0;
}
