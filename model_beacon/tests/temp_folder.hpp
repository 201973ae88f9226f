#pragma once
// A scratch folder for a test, made under the system's temporary folder and
// removed with everything below it.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "uuid.hpp"

namespace model_beacon::test_support {

class TempFolder {
 public:
  // `prefix` begins the folder's name; a fresh UUID ends it.
  explicit TempFolder(std::string_view prefix)
      : path_(std::filesystem::temp_directory_path() / (std::string(prefix) + new_uuid_v4())) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace model_beacon::test_support
