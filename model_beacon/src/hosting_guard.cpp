/*
 * Turns a raw request target into a decoded path, opens what that path names beneath the served
 * root, and picks the Content-Type. decode_request_path runs first and rejects any target that
 * could climb out of the root. open_guard_target then opens the path, or a folder's index.html,
 * through the root, requires a regular file, and flags the feature index by device and inode.
 * content_type_of maps the resulting name. A failed open becomes 503 only when descriptors ran
 * out, and 404 in every other case.
 */
#include "hosting_guard.hpp"

#include <system_error>

namespace model_beacon {

namespace {

// Gives the value of one hex digit in either case, or -1 so that a malformed escape can be
// rejected.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Running out of descriptors, per process (EMFILE) or system-wide (ENFILE), is a passing state of
// the server rather than a missing file, so it is reported apart.
bool is_out_of_descriptors(const std::error_code& error) {
  return error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system;
}

// Returns everything after the last slash, so a path that ends in '/' gives an empty name.
std::string_view last_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The feature index is told apart by identity, so that a link to it counts.
bool is_same_file_as(const platform::ServedRoot& root, std::string_view relative, const platform::FileFacts& facts) {
  std::error_code error;
  const platform::OpenFile other = root.open_beneath(relative, error);
  platform::FileFacts other_facts;
  // Any failure to open or stat api/features counts as not the same file.
  return !error && platform::read_file_facts(other, other_facts) && other_facts.device == facts.device &&
         other_facts.inode == facts.inode;
}

}  // namespace

bool is_allowed_method(std::string_view method) { return method == "GET" || method == "HEAD"; }

std::optional<std::string> decode_request_path(std::string_view raw_target) {
  // The query is dropped before decoding, so an encoded '?' stays part of the path.
  raw_target = raw_target.substr(0, raw_target.find('?'));
  if (raw_target.empty() || raw_target.front() != '/') return std::nullopt;

  std::string decoded;
  decoded.reserve(raw_target.size());
  for (std::size_t i = 0; i < raw_target.size(); ++i) {
    char c = raw_target[i];
    if (c == '%') {
      // An escape needs two more characters. For "/a%4", i is 2 and the size is 4, so i+2 reaches
      // the size and the target is rejected.
      if (i + 2 >= raw_target.size()) return std::nullopt;
      const int high = hex_value(raw_target[i + 1]);
      const int low = hex_value(raw_target[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // This check runs after decoding, so %00 and %5C are refused just like the literal characters.
    if (c == '\0' || c == '\\') return std::nullopt;
    decoded += c;
  }

  // Segments are checked on the decoded text. "/a%2F..%2Fb" becomes "/a/../b" and is rejected for
  // its middle segment. Empty segments and "." segments pass.
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return decoded;
}

GuardTarget open_guard_target(const platform::ServedRoot& root, std::string_view decoded_path) {
  GuardTarget target;
  // Every failure closes any file already held, so a NotFound or Unavailable target never carries
  // an open descriptor. An empty error code, from a failed stat, gives NotFound.
  const auto failed = [&](const std::error_code& error) {
    target.file.close();
    target.status = is_out_of_descriptors(error) ? GuardStatus::Unavailable : GuardStatus::NotFound;
    return std::move(target);
  };
  std::error_code error;
  target.file = root.open_beneath(decoded_path, error);
  if (error) return failed(error);
  if (!platform::read_file_facts(target.file, target.facts)) return failed({});
  target.name = std::string(last_segment(decoded_path));
  // A folder is answered by its index.html. Both "/docs" and "/docs/" open "/docs/index.html", and
  // the content type then comes from "index.html".
  if (target.facts.is_directory) {
    std::string path(decoded_path);
    if (path.empty() || path.back() != '/') path += '/';
    path += "index.html";
    target.file = root.open_beneath(path, error);
    if (error) return failed(error);
    if (!platform::read_file_facts(target.file, target.facts)) return failed({});
    target.name = "index.html";
  }
  // Devices, sockets and other non-regular files are answered as if absent.
  if (!target.facts.is_regular) return failed(std::make_error_code(std::errc::no_such_file_or_directory));
  // Only a name without a dot can be the feature index, so ordinary files skip the second open and
  // stat.
  if (target.name.find('.') == std::string::npos) target.is_feature_index = is_same_file_as(root, "api/features", target.facts);
  target.status = GuardStatus::Found;
  return target;
}

std::string_view content_type_of(std::string_view name, bool is_feature_index) {
  if (is_feature_index) return "application/json";
  struct Type {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Type types[] = {
      {"usda", "model/vnd.usda"}, {"obj", "model/obj"},        {"mtl", "model/mtl"},
      {"html", "text/html"},      {"htm", "text/html"},        {"json", "application/json"},
      {"txt", "text/plain"},      {"css", "text/css"},         {"js", "text/javascript"},
      {"png", "image/png"},       {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
      {"svg", "image/svg+xml"},   {"ico", "image/x-icon"},     {"usdz", "model/vnd.usdz+zip"},
  };
  // The last dot gives the extension, so "scene.tar.usdz" maps by "usdz". A name with no dot, or
  // one ending in a dot, falls through to octet-stream.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    for (const Type& type : types) {
      if (extension.size() != type.extension.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < extension.size() && same; ++i) {
        const char c = extension[i];
        // Only the request's side is lowered, which works because every table entry is lowercase:
        // "MODEL.OBJ" matches "obj".
        same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == type.extension[i];
      }
      if (same) return type.type;
    }
  }
  return "application/octet-stream";
}

}  // namespace model_beacon
