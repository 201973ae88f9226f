#pragma once
// Files of a served folder: opened in one step that cannot leave the folder,
// described by one fstat, and sent or read in parts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/open_file.hpp"

namespace platform {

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
