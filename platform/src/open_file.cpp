/*
 * Owns file descriptors through OpenFile and uses them to open files: first a folder by path, then
 * a relative path held beneath that folder. open_beneath tries openat2 with RESOLVE_BENEATH and
 * falls back to walk_beneath, which looks up one component at a time. The fallback runs when the
 * kernel lacks the call, or when it refuses a step that might be an absolute link pointing back
 * inside the folder. openat2_missing remembers the first case for the whole process. Helpers read
 * stat facts, name a descriptor through /proc and hand a descriptor to a stdio stream.
 */
#include "platform/open_file.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "stat_facts.hpp"

namespace platform {

// The self check stops a self-move from closing the descriptor it keeps. Otherwise the old
// descriptor is closed before taking the one that other gives up.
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

namespace {

// If fstat fails, facts is left untouched and false is returned.
bool read_descriptor_facts(int fd, FileFacts& facts) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  detail::fill_facts(info, facts);
  return true;
}

}  // namespace

bool read_file_facts(const OpenFile& file, FileFacts& facts) {
  return read_descriptor_facts(file.fd(), facts);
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

// Drops empty and "." parts but keeps "..". The parts go in front of what is pending, so a link's
// target resolves before the rest of the path: pending [c] plus "a//./b" gives [a, b, c].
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

// Each component is opened with O_PATH and O_NOFOLLOW, so a link is examined rather than followed.
// folders is the chain of directories entered, which lets ".." step back. On failure the walk
// returns an empty OpenFile and sets error.
OpenFile walk_beneath(const OpenFile& root, std::string_view relative,
                      std::string_view canonical_root, std::error_code& error) {
  error.clear();
  std::deque<std::string> pending;
  push_components(pending, relative);
  // The folders walked through below the root; the root itself is not held.
  std::vector<OpenFile> folders;
  const auto current = [&] { return folders.empty() ? root.fd() : folders.back().fd(); };
  const auto fail = [&](int number) {
    error.assign(number, std::generic_category());
    return OpenFile();
  };
  int links = 0;

  if (pending.empty()) {
    const int fd = ::openat(root.fd(), ".", read_flags);
    return fd < 0 ? fail(errno) : OpenFile(fd);
  }
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    // ".." at the root would leave the tree, so it fails with EXDEV.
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
    // The link itself is not pushed, so a relative target resolves from the folder that holds the
    // link. The target's parts take the link's place in pending. After 40 links the walk fails
    // with ELOOP.
    if (S_ISLNK(info.st_mode)) {
      if (++links > max_links) return fail(ELOOP);
      std::string target(4096, '\0');
      const ssize_t length = ::readlinkat(step.fd(), "", target.data(), target.size());
      if (length < 0) return fail(errno);
      // A target that fills the whole buffer may have been cut short, so it is refused.
      if (static_cast<std::size_t>(length) >= target.size()) return fail(ENAMETOOLONG);
      target.resize(static_cast<std::size_t>(length));
      if (!target.empty() && target.front() == '/') {
        // An absolute link is followed only to a place under the root.
        const std::string_view root_path = canonical_root;
        // A target counts as under the root when it equals the root or continues it past a '/'.
        // With root /srv/www, /srv/www/a qualifies and /srv/www2/a does not.
        const bool under =
            !root_path.empty() &&
            (target == root_path || (target.size() > root_path.size() &&
                                     target.compare(0, root_path.size(), root_path) == 0 &&
                                     (root_path.back() == '/' || target[root_path.size()] == '/')));
        if (!under) return fail(EXDEV);
        // The rest of the target, past the root's prefix, is walked from the root.
        folders.clear();
        push_components(pending, std::string_view(target).substr(root_path.size()));
      } else {
        push_components(pending, target);
      }
      // A target that adds no component, such as ".", names the current folder.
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

}  // namespace

OpenFile open_folder(const std::filesystem::path& folder, std::error_code& error) {
  error.clear();
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error.assign(errno, std::generic_category());
    return {};
  }
  return OpenFile(fd);
}

// Leading slashes are dropped, and an empty path opens folder itself. Errors other than ENOSYS,
// EXDEV, EPERM and EAGAIN are final. Those four go to the walk, and ENOSYS also makes later calls
// skip openat2.
OpenFile open_beneath(const OpenFile& folder, std::string_view relative,
                      std::string_view canonical_folder, std::error_code& error) {
  error.clear();
  relative = without_leading_slashes(relative);
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    const std::string path = relative.empty() ? std::string(".") : std::string(relative);
    open_how how{};
    how.flags = read_flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
      fd = ::syscall(SYS_openat2, folder.fd(), path.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return OpenFile(static_cast<int>(fd));
    const int failure = errno;
    if (failure == ENOSYS) {
      openat2_missing.store(true, std::memory_order_relaxed);
    } else if (failure != EXDEV && failure != EPERM && failure != EAGAIN) {
      error.assign(failure, std::generic_category());
      return {};
    } else if (failure == EXDEV && canonical_folder.empty()) {
      // EXDEV also stands for an absolute link that names a place inside the
      // folder; without the folder's canonical path there is nothing the
      // walk could tell apart.
      error.assign(failure, std::generic_category());
      return {};
    }
  }
  return open_beneath_by_walk(folder, relative, canonical_folder, error);
}

// push_components drops the empty part after a trailing slash, so the walk alone would open
// "docs/" even when docs is a file. This check turns that case into ENOTDIR.
OpenFile open_beneath_by_walk(const OpenFile& folder, std::string_view relative,
                              std::string_view canonical_folder, std::error_code& error) {
  OpenFile file = walk_beneath(folder, relative, canonical_folder, error);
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

// Returns nullopt if readlink fails or fills the whole 4096-byte buffer. It also returns nullopt
// for a real name that happens to end in " (deleted)".
std::optional<std::string> open_file_path(const OpenFile& file) {
  const std::string link = "/proc/self/fd/" + std::to_string(file.fd());
  std::string name(4096, '\0');
  const ssize_t length = ::readlink(link.c_str(), name.data(), name.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= name.size()) return std::nullopt;
  name.resize(static_cast<std::size_t>(length));
  // The kernel's name of a file no longer there ends in " (deleted)", one out
  // of reach of this process's root does not begin with a slash.
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.front() != '/' || name.ends_with(kDeleted)) return std::nullopt;
  return name;
}

// Opening with O_PATH makes the kernel resolve links, and the resolved name is then read back
// through /proc. The temporary OpenFile closes the descriptor afterwards. An empty path is passed
// to std::filesystem::canonical, which reports the error.
std::filesystem::path canonical_path(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  if (path.empty()) return std::filesystem::canonical(path, error);
  int fd;
  do {
    fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error.assign(errno, std::generic_category());
    return {};
  }
  // What the kernel cannot name takes the library's own walk.
  std::optional<std::string> name = open_file_path(OpenFile(fd));
  if (!name) return std::filesystem::canonical(path, error);
  return std::filesystem::path(std::move(*name));
}

// On success, release() hands the descriptor to the stream, which closes it at fclose. On failure,
// file's destructor closes it. errno is zeroed first so that a failure which sets no errno still
// reports EIO.
std::FILE* open_read_stream(OpenFile file, std::error_code& error) {
  error.clear();
  errno = 0;
  std::FILE* stream = ::fdopen(file.fd(), "rb");
  if (!stream) {
    error.assign(errno != 0 ? errno : EIO, std::generic_category());
    return nullptr;
  }
  file.release();
  return stream;
}

std::optional<std::uint64_t> stream_file_size(std::FILE* stream) {
  struct stat info {};
  if (::fstat(::fileno(stream), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool read_stream_facts(std::FILE* stream, FileFacts& facts) {
  return read_descriptor_facts(::fileno(stream), facts);
}

}  // namespace platform
