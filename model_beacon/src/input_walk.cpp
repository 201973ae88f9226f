#include "input_walk.hpp"

#include <cstdio>
#include <system_error>

#include "driver_error.hpp"
#include "platform/text.hpp"

namespace model_beacon {
namespace {

enum class EntryKind { Link, Folder, RegularFile, Other };

struct Entry {
  std::filesystem::path path;
  std::string name;  // the raw file name
  EntryKind kind = EntryKind::Other;
};

// One folder met by the walk, with its whole listing.
struct Listing {
  std::filesystem::path path;
  std::string name_text;  // empty for the input folder
  bool is_input = false;
  std::vector<Entry> entries;
};

EntryKind classify(const std::filesystem::file_status& status) {
  switch (status.type()) {
    case std::filesystem::file_type::symlink:
      return EntryKind::Link;
    case std::filesystem::file_type::directory:
      return EntryKind::Folder;
    case std::filesystem::file_type::regular:
      return EntryKind::RegularFile;
    default:
      return EntryKind::Other;
  }
}

// Reads a folder's entries whole, so no listing stays open while the walk
// goes deeper.
std::vector<Entry> read_listing(const std::filesystem::path& folder) {
  std::vector<Entry> entries;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) raise_fs_error(error);
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) raise_fs_error(error);
    // The entry's own attributes: a link is never followed.
    std::filesystem::file_status status = it->symlink_status(error);
    if (error) raise_fs_error(error);
    Entry entry;
    entry.path = it->path();
    entry.name = entry.path.filename().string();
    entry.kind = classify(status);
    entries.push_back(std::move(entry));
  }
  if (error) raise_fs_error(error);
  return entries;
}

bool is_output_folder(const std::filesystem::path& folder,
                      const std::filesystem::path& output_path) {
  std::error_code error;
  bool same = std::filesystem::equivalent(folder, output_path, error);
  return !error && same;
}

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

std::optional<std::string_view> file_extension(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

ConversionResult walk_input_tree(const std::filesystem::path& input_path,
                                 const std::filesystem::path& output_path,
                                 const ModelFileConverter& convert) {
  std::vector<Listing> pending;
  pending.push_back(Listing{input_path, {}, true, read_listing(input_path)});
  ConversionResult result;

  print("Starting conversion process ...\n");
  std::fflush(stdout);

  while (!pending.empty()) {
    Listing listing = std::move(pending.back());
    pending.pop_back();
    for (Entry& entry : listing.entries) {
      switch (entry.kind) {
        case EntryKind::Link:
          // Links are not followed.
          break;
        case EntryKind::Folder: {
          if (is_output_folder(entry.path, output_path)) break;
          Listing child{entry.path, platform::utf8_lossy(entry.name), false,
                        read_listing(entry.path)};
          result.records.push_back(make_folder_feature(child.name_text, listing.is_input,
                                                       listing.name_text));
          pending.push_back(std::move(child));
          break;
        }
        case EntryKind::RegularFile:
        case EntryKind::Other: {
          // Only files inside sub-folders are converted.
          if (listing.is_input) break;
          std::optional<std::string_view> extension = file_extension(entry.name);
          if (!extension) {
            print("Can't identify file without extension: " +
                  platform::utf8_lossy(entry.path.string()) + "\n");
            break;
          }
          // FIFOs, sockets and devices are not model files and are never opened.
          if (entry.kind != EntryKind::RegularFile) break;
          const ModelFormat* format = find_model_format(*extension);
          if (!format) break;
          ModelFile file{listing.path, std::filesystem::path(entry.name), format,
                         listing.name_text};
          std::fflush(stdout);
          convert(file, result.records, result.geometry_count);
          break;
        }
      }
    }
  }
  std::fflush(stdout);
  return result;
}

ConversionResult convert_input_tree(const std::filesystem::path& input_path,
                                    const std::filesystem::path& output_path,
                                    const std::filesystem::path& features_folder,
                                    TargetPlatform target_platform) {
  return walk_input_tree(
      input_path, output_path,
      [&](const ModelFile& file, std::vector<FeatureRecord>& records, std::int64_t& counter) {
        convert_model_file(file, features_folder, target_platform, records, counter);
      });
}

}  // namespace model_beacon
