#pragma once
// Open descriptors of files and folders, and files opened beneath an open
// folder in one step that cannot leave it: the lookup starts at the folder's
// descriptor, so it costs what the name below the folder holds, however deep
// the folder lies.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// An owned open descriptor (file or folder), closed on destruction.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) noexcept : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(other.release()) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  int fd() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void close() noexcept;

 private:
  int fd_ = -1;
};

// What one fstat says of an open file.
struct FileFacts {
  std::uint64_t size = 0;
  bool is_regular = false;
  bool is_directory = false;
  std::int64_t modified_seconds = 0;  // since the epoch
  std::int64_t modified_nanoseconds = 0;  // within that second
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Nothing when fstat fails.
bool read_file_facts(const OpenFile& file, FileFacts& facts);

// Opens `folder` itself (links on its path followed), to open files beneath
// it. Nothing when it cannot be opened or is not a folder; `error` says why.
OpenFile open_folder(const std::filesystem::path& folder, std::error_code& error);

// Opens `relative` read-only beneath the open folder `folder` (leading
// slashes are dropped: the name is always taken below the folder). Symbolic
// links are followed while every step stays beneath the folder; a link that
// leads out, a ".." above the folder and the kernel's magic links are
// refused with EXDEV or ELOOP. An absolute link is followed only when
// `canonical_folder` (the folder's canonical path) is given and the link
// names a place under it; with no canonical path every absolute link is
// refused. Files open without blocking on a FIFO or a device and never
// become the controlling terminal. One openat2 call where the kernel has it,
// else a walk that opens one component at a time without following links.
OpenFile open_beneath(const OpenFile& folder, std::string_view relative,
                      std::string_view canonical_folder, std::error_code& error);

// The walk alone, open to tests on kernels that have openat2.
OpenFile open_beneath_by_walk(const OpenFile& folder, std::string_view relative,
                              std::string_view canonical_folder, std::error_code& error);

// The kernel's name of an open file: the canonical path of what it was
// opened by. Nothing where the kernel cannot name it: no /proc, a file since
// deleted, one out of reach of this process's root.
std::optional<std::string> open_file_path(const OpenFile& file);

// The canonical path of `path` (absolute, every link resolved, no "." or ".."
// component), as std::filesystem::canonical gives it; a failure is the
// system error of the lookup (a missing component, a file where a folder
// should be, a loop of links, a name too long). The path is looked up once
// by the kernel and the kernel's name of what it found is read back, so the
// cost follows the length of the path, where std::filesystem::canonical
// looks up every prefix again (the square of the depth). Where the kernel
// cannot name it (no /proc), std::filesystem::canonical itself.
std::filesystem::path canonical_path(const std::filesystem::path& path, std::error_code& error);

// A stdio stream over an open file, for reading; the stream owns the
// descriptor from then on. Nothing when the stream cannot be made (the file
// is closed then); `error` says why.
std::FILE* open_read_stream(OpenFile file, std::error_code& error);

// The size of the file behind `stream`, or nothing when fstat fails.
std::optional<std::uint64_t> stream_file_size(std::FILE* stream);

// What one fstat says of the file behind `stream`; false when it fails.
bool read_stream_facts(std::FILE* stream, FileFacts& facts);

}  // namespace platform
