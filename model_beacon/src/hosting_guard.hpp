#pragma once
// The checks in front of the static-file service: which requests it may
// answer and which file of the output folder answers them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace model_beacon {

// GET and HEAD; every other method is answered with 405.
bool is_allowed_method(std::string_view method);

// The percent-decoded path of a raw request target (the query dropped), or
// nothing when the target must be answered with 404: it does not start with
// "/", has a malformed percent escape, contains a NUL or a backslash, or has
// a ".." segment (also when the dots or the slashes were percent-encoded).
std::optional<std::string> decode_request_path(std::string_view raw_target);

// What a decoded path names inside the output folder.
struct GuardTarget {
  // The file to send, as an absolute path below the root ("/api/features"),
  // after following symbolic links; a folder stands for its index.html.
  std::string path;
  // The file is the JSON index api/features.
  bool is_feature_index = false;
};

// Resolves `decoded_path` below `canonical_root` (a canonical folder path).
// Nothing when the path names nothing, a folder without index.html, something
// that is not a regular file, or a real path outside the root (a symbolic link
// pointing out).
std::optional<GuardTarget> resolve_guard_target(const std::filesystem::path& canonical_root,
                                                std::string_view decoded_path);

}  // namespace model_beacon
