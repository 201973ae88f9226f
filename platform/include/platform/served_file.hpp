#pragma once
// Files of a served folder: opened in one step that cannot leave the folder,
// described by one fstat, and sent or read in parts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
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
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Nothing when fstat fails.
bool read_file_facts(const OpenFile& file, FileFacts& facts);

// The folder whose files are served, held open for its whole life.
class ServedRoot {
 public:
  // Opens `folder`; throws an ErrorReport with the system's message.
  explicit ServedRoot(const std::filesystem::path& folder);

  const OpenFile& folder() const noexcept { return folder_; }
  // The folder's canonical path, as it was when it was opened.
  const std::string& canonical_path() const noexcept { return canonical_; }

  // Opens `relative` read-only beneath the root. Symbolic links are followed
  // while every step stays beneath the root (an absolute link counts when it
  // names a place under the canonical root path); a link that leads out, a
  // ".." above the root and the kernel's magic links are refused with EXDEV
  // or ELOOP. One openat2 call where the kernel has it, else a walk that opens
  // one component at a time without following links.
  OpenFile open_beneath(std::string_view relative, std::error_code& error) const;

  // The walk alone, open to tests on kernels that have openat2.
  OpenFile open_beneath_by_walk(std::string_view relative, std::error_code& error) const;

 private:
  OpenFile walk_beneath(std::string_view relative, std::error_code& error) const;

  OpenFile folder_;
  std::string canonical_;
};

// Result of one step of sending or reading.
struct PartResult {
  std::size_t bytes = 0;     // moved in this step
  bool would_block = false;  // the socket cannot take more now
  std::error_code error;
};

// Sends up to `count` bytes of `file` from `offset` on the non-blocking
// socket `socket_fd` (sendfile); advances `offset` by what was sent.
PartResult send_file_part(int socket_fd, const OpenFile& file, std::uint64_t& offset, std::size_t count);

// Sends bytes on the non-blocking socket; `more` says that more bytes follow
// at once, so the kernel may hold them back to fill a packet.
PartResult send_bytes(int socket_fd, const char* data, std::size_t count, bool more);

// Reads up to `count` bytes at `offset` (pread), retrying interruptions; fewer
// bytes only at the end of the file.
PartResult read_file_part(const OpenFile& file, std::uint64_t offset, char* into, std::size_t count);

}  // namespace platform
