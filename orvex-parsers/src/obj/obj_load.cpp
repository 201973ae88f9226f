#include "obj/obj_load.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "obj_loader/parse_mtl.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/parser_error.hpp"
#include "platform/open_file.hpp"
#include "platform/text.hpp"

namespace orvex_parsers::obj {
namespace {

namespace fs = std::filesystem;

// The loader's input over a file opened below the root. A failed read ends
// the load with ReadError; the system's text is kept for the report.
class FileInput final : public obj_loader::ByteInput {
 public:
  explicit FileInput(FileSource& source) : source_(source) {}
  std::optional<std::size_t> read(std::span<char> out) override {
    try {
      const std::size_t read = source_.read(out);
      bytes_ += read;
      return read;
    } catch (const platform::ErrorReport& report) {
      error_ = report.message();
      return std::nullopt;
    }
  }
  const std::string& error() const noexcept { return error_; }
  std::uint64_t bytes() const noexcept { return bytes_; }

 private:
  FileSource& source_;
  std::string error_;
  std::uint64_t bytes_ = 0;
};

}  // namespace

obj_loader::ObjLoadOptions load_options(const fs::path& file) {
  std::string prefix = platform::utf8_lossy(file.string());
  constexpr std::string_view kObj = ".obj";
  while (prefix.ends_with(kObj)) prefix.resize(prefix.size() - kObj.size());
  obj_loader::ObjLoadOptions options;
  options.unnamed_prefix = std::move(prefix);
  options.shared_index = true;
  options.fan_triangulate = true;
  options.skip_normals = true;
  return options;
}

ObjFileLoad load_obj_file(const RootFolder& folder, const fs::path& file) {
  // The root is held open for the file and its libraries.
  FileSource source = folder.open(file);
  // Each library file is read once per load: a file that names it again (in
  // any spelling) gets its identity back, and the loader the materials it
  // already holds, or the failure its first read gave. The identity is the
  // file's canonical path, written as its part after the root's canonical
  // path when it lies below it: one text per file, and short however deep
  // the root lies.
  std::error_code root_error;
  const std::string canonical_root = root_canonical_path(folder, root_error).native();
  const auto identity_of = [&](std::string canonical) {
    const std::string& r = canonical_root;
    if (!root_error && !r.empty() && canonical.size() > r.size() &&
        canonical.compare(0, r.size(), r) == 0 && (r.back() == '/' || canonical[r.size()] == '/')) {
      canonical.erase(0, r.size() + (r.back() == '/' ? 0 : 1));
    }
    return canonical;
  };
  platform::KeyedTextMap<std::optional<obj_loader::ObjLoadFailure>> read_before;
  const obj_loader::MaterialLibraryLoader libraries =
      [&](std::string_view name) -> obj_loader::MtlParseResult {
    const obj_loader::ObjLoadFailure no_file(obj_loader::ObjLoadError::OpenFileFailed, 0);
    const fs::path path{std::string(name)};
    // The file's canonical path, which open_in_root finds first: a name
    // without one opens nothing, and a file opened before opens again. A
    // name opened beneath the root in one step is named by the kernel;
    // any other is looked up once.
    std::optional<FileSource> library;
    std::string identity;
    if (std::optional<RootFolder::OpenedBeneath> opened = folder.open_beneath(path)) {
      library.emplace(std::move(opened->source));
      identity = identity_of(std::move(opened->canonical));
    } else {
      std::error_code ec;
      identity = identity_of(platform::canonical_path(folder.path() / path, ec).native());
      if (ec) return no_file;
    }
    if (const auto known = read_before.find(identity); known != read_before.end()) {
      if (known->second) return *known->second;
      obj_loader::MaterialLibrary again;
      again.identity = std::move(identity);
      return again;
    }
    if (!library) {
      try {
        library.emplace(folder.open(path));
      } catch (const platform::ErrorReport&) {
        return no_file;
      }
    }
    FileInput input(*library);
    obj_loader::MtlParseResult result = obj_loader::parse_mtl(input);
    if (auto* read = std::get_if<obj_loader::MaterialLibrary>(&result)) {
      read_before.emplace(identity, std::nullopt);
      read->identity = std::move(identity);
    } else {
      read_before.emplace(std::move(identity), std::get<obj_loader::ObjLoadFailure>(result));
    }
    return result;
  };
  FileInput input(source);
  ObjFileLoad load{obj_loader::load_obj_models(input, load_options(file), libraries), {}};
  load.read_error = input.error();
  load.bytes = input.bytes();
  return load;
}

platform::ErrorReport located_report(std::string message, const obj_loader::ObjLoadFailure& failure,
                                     const std::string& read_error, std::source_location loc) {
  platform::ErrorReport report(std::move(message), loc);
  if (!failure.library.empty()) {
    report.caused_by("in the material library `" + failure.library + "` named " +
                     line_cause(failure.line));
    if (failure.library_line > 0) {
      report.caused_by(line_cause(failure.library_line) + " of the library");
    }
    return report;
  }
  if (failure.line > 0) report.caused_by(line_cause(failure.line));
  if (failure.error == obj_loader::ObjLoadError::ReadError && !read_error.empty()) {
    report.caused_by(read_error);
  }
  return report;
}

}  // namespace orvex_parsers::obj
