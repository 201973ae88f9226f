#pragma once
// Folder creation that keeps the system's own error.

#include <filesystem>
#include <system_error>

namespace platform {

// Creates `folder` and its missing parents one level at a time, so that a
// failure carries the system's own error of that creation (a file in the way
// is "File exists", not a made-up "Not a directory"). An existing folder is
// fine and gives no error.
std::error_code create_folder_with_parents(const std::filesystem::path& folder);

}  // namespace platform
