/*
 * Creates a folder and, when the first attempt reports no such file or directory, creates its
 * missing parents first; a folder that already exists counts as success.
 */
#include "platform/folders.hpp"

namespace platform {

std::error_code create_folder_with_parents(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.empty()) return error;
  std::filesystem::create_directory(folder, error);
  if (!error) return error;
  if (error == std::errc::no_such_file_or_directory) {
    const std::filesystem::path parent = folder.parent_path();
    // A root is its own parent, which ends the recursion.
    if (parent == folder) return error;
    if (std::error_code parent_error = create_folder_with_parents(parent)) return parent_error;
    std::filesystem::create_directory(folder, error);
    if (!error) return error;
  }
  std::error_code ignored;
  if (std::filesystem::is_directory(folder, ignored)) return {};
  return error;
}

}  // namespace platform
