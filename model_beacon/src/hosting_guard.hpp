#pragma once
// The checks in front of the static-file service: which requests it may
// answer and which file of the output folder answers them.

#include <optional>
#include <string>
#include <string_view>

#include "platform/served_file.hpp"

namespace model_beacon {

// GET and HEAD; every other method is answered with 405.
bool is_allowed_method(std::string_view method);

// The percent-decoded path of a raw request target (the query dropped), or
// nothing when the target must be answered with 404: it does not start with
// "/", has a malformed percent escape, contains a NUL or a backslash, or has
// a ".." segment (also when the dots or the slashes were percent-encoded).
std::optional<std::string> decode_request_path(std::string_view raw_target);

// What a decoded path names inside the output folder.
enum class GuardStatus {
  Found,        // `file` is open
  NotFound,     // 404
  Unavailable,  // the process is out of descriptors: 503
};

struct GuardTarget {
  GuardStatus status = GuardStatus::NotFound;
  // The regular file to send, open for reading; a folder stands for its
  // index.html.
  platform::OpenFile file;
  platform::FileFacts facts;
  // The name whose extension gives the content type: the last segment of the
  // path, or "index.html" for a folder.
  std::string name;
  // The file is the JSON index api/features (also when reached through a link).
  bool is_feature_index = false;
};

// Opens `decoded_path` beneath `root`, in one step that cannot leave it.
// NotFound when the path names nothing, a folder without index.html,
// something that is not a regular file, or leads out of the root (a symbolic
// link pointing out).
GuardTarget open_guard_target(const platform::ServedRoot& root, std::string_view decoded_path);

// The Content-Type of a file by the extension of its name, and
// "application/json" for the feature index.
std::string_view content_type_of(std::string_view name, bool is_feature_index);

}  // namespace model_beacon
