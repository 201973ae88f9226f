/*
 * Creates a randomly named folder under the system temp directory when constructed and deletes it
 * with all its contents on destruction; write and read move whole files in and out byte for byte.
 */
#pragma once
// A fresh folder below the system temp folder, removed with the object.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace orvex_writers_test {

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    // The name joins two random_device draws, so separate objects and test runs get different
    // folders.
    path_ = std::filesystem::temp_directory_path() /
            ("orvex_writers_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Copying is disabled so two objects can never delete the same folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // write returns.
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    // If the file cannot be opened the stream starts out failed and an empty string comes back.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

}  // namespace orvex_writers_test
