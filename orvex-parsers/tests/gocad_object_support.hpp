#pragma once
// Helpers of the GOCAD object tests: reading text from memory, catching a
// report's message, and a scratch folder for files.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <random>

#include "orvex_geometry/geometry.hpp"
#include "orvex_geometry/packed_parts.hpp"
#include "orvex_parsers/byte_source.hpp"
#include "orvex_parsers/gocad/reader.hpp"
#include "platform/error_report.hpp"

namespace gocad_test {

// The collection with each part a member of its own: the parts an object
// holds packed in one member are taken apart.
inline orvex_geometry::GeometryCollection unpacked(orvex_geometry::GeometryCollection collection) {
  orvex_geometry::unpack_parts(collection);
  return collection;
}

// The collection read from `text`, as the reader gives it.
inline orvex_geometry::GeometryCollection read_packed(
    std::string text, std::span<const orvex_parsers::PropertyRequest> requests = {},
    orvex_parsers::ZAxisRequirement z = orvex_parsers::ZAxisRequirement::None) {
  orvex_parsers::MemorySource source(std::move(text));
  return orvex_parsers::read_gocad_objects(source, requests, z);
}

// The same with each part a member of its own.
inline orvex_geometry::GeometryCollection read_text(
    std::string text, std::span<const orvex_parsers::PropertyRequest> requests = {},
    orvex_parsers::ZAxisRequirement z = orvex_parsers::ZAxisRequirement::None) {
  return unpacked(read_packed(std::move(text), requests, z));
}

// The report `f` throws; one with the message "<no report>" when it returns.
inline platform::ErrorReport report_from(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::ErrorReport& report) {
    return report;
  }
  return platform::ErrorReport("<no report>");
}

// The message of the report `f` throws; "<no report>" when it returns.
inline std::string report_of(const std::function<void()>& f) { return report_from(f).message(); }

// A folder of its own below the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("orvex_gocad_objects_" + std::to_string(std::random_device{}()) + "_" +
             std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to `name` inside the folder and returns the name.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out << bytes;
    return name;
  }

 private:
  std::filesystem::path path_;
};

template <orvex_geometry::GeometryKind K>
const auto& member(const orvex_geometry::GeometryCollection& c, std::size_t i) {
  auto it = c.members.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(i));
  return it->get<K>();
}

}  // namespace gocad_test
