#pragma once
// The output file registry of one output folder.
//
// A writer never opens a file itself: it asks its FileWriter for a file by a
// geometry name and an extension. The first request for a name and extension
// chooses a safe, free file name in the folder, creates the file exclusively
// (an existing file is never overwritten or appended to) and keeps it open
// behind an 8192-byte buffer; later requests hand back the same file. At most
// 256 files are open at once: when that many are open, the earliest-registered
// open files are closed down to 128, and a closed file is opened again for
// appending when it is asked for.
//
// Writing goes straight into the file's buffer. Take the OutputFile once per
// loop and format numbers into it:
//
//   OutputFile& out = files.get_or_create_file(name, "usda").writer;
//   for (const auto& p : points) { out.write_number(p.x); out.put(' '); ... }
//   ...
//   files.finish();   // closes everything, raises the first I/O error
//
// The handle stays valid until the next call on the FileWriter, which may
// close it. I/O errors raise platform::ErrorReport; a file that met an error
// reports it again when it is closed, so finish() never hides a lost write.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "orvex_helper/output_file_names.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/number_text.hpp"

namespace orvex_writers {

// The buffered writer of one open output file.
class OutputFile {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  OutputFile(std::FILE* file) noexcept : file_(file) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Writes out the buffer and closes the file; errors are ignored here (see close()).
  ~OutputFile();

  void write(std::string_view bytes) {
    if (bytes.size() <= kBufferSize - used_) {
      std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
    } else {
      write_large(bytes);
    }
  }
  void put(char c) {
    if (used_ == kBufferSize) write_out();
    buffer_[used_++] = c;
  }
  void write_number(double value) { commit(platform::write_number(reserve(platform::kMaxNumberText), value)); }
  void write_number(float value) { commit(platform::write_number(reserve(platform::kMaxNumberText), value)); }
  void write_integer(std::int64_t value) { commit(platform::write_integer(reserve(24), value)); }
  void write_integer(std::uint64_t value) { commit(platform::write_integer(reserve(24), value)); }

  // Room for at least `size` bytes (at most kBufferSize) at the returned
  // pointer; write there, then commit() the end of what was written.
  char* reserve(std::size_t size) {
    if (size > kBufferSize - used_) make_room(size);
    return buffer_ + used_;
  }
  void commit(char* end) noexcept { used_ = static_cast<std::size_t>(end - buffer_); }

  // Writes the buffer out to the file.
  void flush(std::source_location loc = std::source_location::current());

  // Writes out the buffer and closes the file. Returns 0, or the error
  // number of the first error this file met (a write, this write-out, or
  // the close itself). The object is inert afterwards.
  int close() noexcept;

 private:
  // Writes the whole buffer out; raises on an error.
  void write_out();
  void write_large(std::string_view bytes);
  void make_room(std::size_t size);
  // Writes bytes to the file; returns 0 or the error number.
  int write_file(const char* data, std::size_t size) noexcept;

  std::FILE* file_;
  std::size_t used_ = 0;
  int error_ = 0;  // first error met by this file, reported again at close
  char buffer_[kBufferSize];
};

// What a request hands back: the file's writer and its name inside the folder.
struct RequestedFile {
  OutputFile& writer;
  std::string file_name;
};

class FileWriter {
 public:
  static constexpr std::uint64_t kMaxOpenFiles = 256;
  static constexpr std::uint64_t kLowMark = 128;

  // Nothing is created on disk until the first file is requested.
  explicit FileWriter(std::filesystem::path folder);
  FileWriter(FileWriter&&) noexcept;
  FileWriter& operator=(FileWriter&&) noexcept;
  // Writes out and closes every open file in registration order; errors are
  // ignored on this path, so call finish() on success.
  ~FileWriter();

  // The open writer of the file registered under "<name>.<extension>",
  // created or opened again for appending as needed, and its file name.
  // `extension` is never empty ("usda", "obj", "mtl").
  RequestedFile get_or_create_file(std::string_view name, std::string_view extension,
                                   std::source_location loc = std::source_location::current());

  // When max_open_files() files are open, closes the earliest-registered open
  // files until 128 remain. Raises the first I/O error of those closings
  // after all of them are done.
  void close_open_files(std::source_location loc = std::source_location::current());

  // Writes out and closes every open file; raises the first I/O error after
  // all are closed. The registry stays usable: a later request opens a
  // file again for appending.
  void finish(std::source_location loc = std::source_location::current());

  const std::filesystem::path& folder() const noexcept { return folder_; }
  std::uint64_t max_open_files() const noexcept { return max_open_files_; }
  std::uint64_t open_files() const noexcept { return open_files_; }
  // Registered keys ("<name>.<extension>") in registration order, with their file names.
  std::vector<std::pair<std::string, std::string>> registered_files() const;

 private:
  struct FileEntry {
    std::unique_ptr<OutputFile> writer;  // null while closed
    std::string file_name;
  };
  struct Acquired {
    std::unique_ptr<OutputFile> writer;
    std::string file_name;
  };

  std::string create_file(const orvex_helper::NameFunction& name_of, const std::string& key,
                          std::string_view extension, const std::string* stored_file_name,
                          std::source_location loc);
  Acquired acquire_file_path(const orvex_helper::NameFunction& name_of,
                             std::string_view extension, const std::string* stored_file_name,
                             std::source_location loc);
  // Writes out and closes open files in registration order until at most
  // `keep` are open; returns 0 or the first error number met.
  int close_down_to(std::uint64_t keep) noexcept;
  void close_all() noexcept;

  std::filesystem::path folder_;
  // Entries in registration order; `index_` maps a key to its position.
  // Keys are made of object names from the model files: they are hashed
  // with the run's key.
  std::vector<std::pair<std::string, FileEntry>> files_;
  platform::KeyedTextMap<std::size_t> index_;
  // The position of the file asked for last (checked against its key).
  std::size_t last_ = static_cast<std::size_t>(-1);
  std::uint64_t max_open_files_ = kMaxOpenFiles;
  std::uint64_t open_files_ = 0;
};

}  // namespace orvex_writers
