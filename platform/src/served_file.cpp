#include "platform/served_file.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <vector>

#include "platform/error_report.hpp"

namespace platform {

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

OpenFile::~OpenFile() { close(); }

void OpenFile::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool read_file_facts(const OpenFile& file, FileFacts& facts) {
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return false;
  facts.size = static_cast<std::uint64_t>(info.st_size);
  facts.is_regular = S_ISREG(info.st_mode);
  facts.is_directory = S_ISDIR(info.st_mode);
  facts.modified_seconds = info.st_mtim.tv_sec;
  facts.device = info.st_dev;
  facts.inode = info.st_ino;
  return true;
}

namespace {

// Files are opened without blocking on a FIFO or a device and never become
// the controlling terminal.
constexpr int read_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The most links one lookup follows, as the kernel allows.
constexpr int max_links = 40;

// Set once the kernel has refused openat2 as unknown.
std::atomic<bool> openat2_missing{false};

std::string_view without_leading_slashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

void push_components(std::deque<std::string>& pending, std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

}  // namespace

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
  error.clear();
  relative = without_leading_slashes(relative);
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    const std::string path = relative.empty() ? std::string(".") : std::string(relative);
    open_how how{};
    how.flags = read_flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
      fd = ::syscall(SYS_openat2, folder_.fd(), path.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return OpenFile(static_cast<int>(fd));
    const int failure = errno;
    if (failure == ENOSYS) {
      openat2_missing.store(true, std::memory_order_relaxed);
    } else if (failure != EXDEV && failure != EPERM && failure != EAGAIN) {
      // EXDEV also stands for an absolute link that names a place inside the
      // root: the walk tells that apart from a real escape.
      error.assign(failure, std::generic_category());
      return {};
    }
  }
  return open_beneath_by_walk(relative, error);
}

OpenFile ServedRoot::open_beneath_by_walk(std::string_view relative, std::error_code& error) const {
  OpenFile file = walk_beneath(relative, error);
  // A trailing slash names a folder, as in the kernel's own lookup.
  if (file.valid() && !relative.empty() && relative.back() == '/') {
    FileFacts facts;
    if (!read_file_facts(file, facts) || !facts.is_directory) {
      error = std::make_error_code(std::errc::not_a_directory);
      return {};
    }
  }
  return file;
}

OpenFile ServedRoot::walk_beneath(std::string_view relative, std::error_code& error) const {
  error.clear();
  std::deque<std::string> pending;
  push_components(pending, relative);
  // The folders walked through below the root; the root itself is not held.
  std::vector<OpenFile> folders;
  const auto current = [&] { return folders.empty() ? folder_.fd() : folders.back().fd(); };
  const auto fail = [&](int number) {
    error.assign(number, std::generic_category());
    return OpenFile();
  };
  int links = 0;

  if (pending.empty()) {
    const int fd = ::openat(folder_.fd(), ".", read_flags);
    return fd < 0 ? fail(errno) : OpenFile(fd);
  }
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "..") {
      if (folders.empty()) return fail(EXDEV);
      folders.pop_back();
      if (pending.empty()) {
        const int fd = ::openat(current(), ".", read_flags);
        return fd < 0 ? fail(errno) : OpenFile(fd);
      }
      continue;
    }
    OpenFile step(::openat(current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!step.valid()) return fail(errno);
    struct stat info {};
    if (::fstat(step.fd(), &info) != 0) return fail(errno);
    if (S_ISLNK(info.st_mode)) {
      if (++links > max_links) return fail(ELOOP);
      std::string target(4096, '\0');
      const ssize_t length = ::readlinkat(step.fd(), "", target.data(), target.size());
      if (length < 0) return fail(errno);
      if (static_cast<std::size_t>(length) >= target.size()) return fail(ENAMETOOLONG);
      target.resize(static_cast<std::size_t>(length));
      if (!target.empty() && target.front() == '/') {
        // An absolute link is followed only to a place under the root.
        const std::string& root = canonical_;
        const bool under = target == root || (target.size() > root.size() && target.compare(0, root.size(), root) == 0 &&
                                              (root.back() == '/' || target[root.size()] == '/'));
        if (!under) return fail(EXDEV);
        folders.clear();
        push_components(pending, std::string_view(target).substr(root.size()));
      } else {
        push_components(pending, target);
      }
      if (pending.empty()) {
        const int fd = ::openat(current(), ".", read_flags);
        return fd < 0 ? fail(errno) : OpenFile(fd);
      }
      continue;
    }
    if (pending.empty()) {
      // The last component, opened for reading; if it became a link since the
      // look above, O_NOFOLLOW refuses it.
      const int fd = ::openat(current(), name.c_str(), read_flags | O_NOFOLLOW);
      return fd < 0 ? fail(errno) : OpenFile(fd);
    }
    if (!S_ISDIR(info.st_mode)) return fail(ENOTDIR);
    folders.push_back(std::move(step));
  }
  return fail(ENOENT);
}

namespace {

// A step that moved nothing: the socket is full, or the call failed.
PartResult failed_part(int error) {
  PartResult result;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    result.would_block = true;
  } else {
    result.error.assign(error, std::generic_category());
  }
  return result;
}

}  // namespace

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
    const ssize_t sent = ::send(socket_fd, data, count, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    if (sent >= 0) {
      result.bytes = static_cast<std::size_t>(sent);
      return result;
    }
    if (errno == EINTR) continue;
    return failed_part(errno);
  }
}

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
