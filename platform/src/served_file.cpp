/*
 * Serves files from a fixed folder. ServedRoot opens the folder by its canonical path and keeps
 * that path so lookups beneath it can check absolute links. The send and read helpers move bytes
 * from a file or buffer one step at a time, reporting each step as a PartResult that holds the
 * bytes moved, would_block or an error.
 */
#include "platform/served_file.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_report.hpp"

namespace platform {

// Canonicalising first makes canonical_ the resolved path that the walk compares absolute link
// targets against. Failures throw ErrorReport.
ServedRoot::ServedRoot(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(folder, error);
  if (error) throw ErrorReport(os_error_message(error.value()));
  const int fd = ::open(canonical.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw ErrorReport(os_error_message(errno));
  folder_ = OpenFile(fd);
  canonical_ = canonical.native();
}

OpenFile ServedRoot::open_beneath(std::string_view relative, std::error_code& error) const {
  return platform::open_beneath(folder_, relative, canonical_, error);
}

OpenFile ServedRoot::open_beneath_by_walk(std::string_view relative, std::error_code& error) const {
  return platform::open_beneath_by_walk(folder_, relative, canonical_, error);
}

namespace {

// A step that moved nothing: the socket is full, or the call failed.
PartResult failed_part(int error) {
  PartResult result;
  // A full socket is not an error: would_block is set instead, and bytes stays 0.
  if (error == EAGAIN || error == EWOULDBLOCK) {
    result.would_block = true;
  } else {
    result.error.assign(error, std::generic_category());
  }
  return result;
}

}  // namespace

// Sends up to count bytes starting at offset and advances offset by what went out; the file's own
// position is not used. Zero bytes sent with count above zero means the file ended before offset +
// count, which is reported as an I/O error.
PartResult send_file_part(int socket_fd, const OpenFile& file, std::uint64_t& offset, std::size_t count) {
  PartResult result;
  while (true) {
    off_t position = static_cast<off_t>(offset);
    const ssize_t sent = ::sendfile(socket_fd, file.fd(), &position, count);
    if (sent >= 0) {
      result.bytes = static_cast<std::size_t>(sent);
      offset = static_cast<std::uint64_t>(position);
      if (sent == 0 && count != 0) result.error = std::make_error_code(std::errc::io_error);  // the file shrank
      return result;
    }
    if (errno == EINTR) continue;
    return failed_part(errno);
  }
}

PartResult send_bytes(int socket_fd, const char* data, std::size_t count, bool more) {
  PartResult result;
  while (true) {
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a signal. MSG_MORE, set when more
    // data follows, lets the kernel hold these bytes to join them with the next send.
    const ssize_t sent = ::send(socket_fd, data, count, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    if (sent >= 0) {
      result.bytes = static_cast<std::size_t>(sent);
      return result;
    }
    if (errno == EINTR) continue;
    return failed_part(errno);
  }
}

// Loops until count bytes are read or the file ends. On an error, the bytes already read stay
// counted in bytes.
PartResult read_file_part(const OpenFile& file, std::uint64_t offset, char* into, std::size_t count) {
  PartResult result;
  while (result.bytes < count) {
    const ssize_t got = ::pread(file.fd(), into + result.bytes, count - result.bytes,
                                static_cast<off_t>(offset + result.bytes));
    if (got < 0) {
      if (errno == EINTR) continue;
      result.error.assign(errno, std::generic_category());
      return result;
    }
    if (got == 0) break;
    result.bytes += static_cast<std::size_t>(got);
  }
  return result;
}

}  // namespace platform
