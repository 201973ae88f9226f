#include "platform/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

EntryType type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Folder;
  if (S_ISREG(mode)) return EntryType::RegularFile;
  if (S_ISLNK(mode)) return EntryType::Link;
  return EntryType::Other;
}

void fill_facts(const struct stat& info, FileFacts& facts) {
  facts.size = static_cast<std::uint64_t>(info.st_size);
  facts.is_regular = S_ISREG(info.st_mode);
  facts.is_directory = S_ISDIR(info.st_mode);
  facts.modified_seconds = info.st_mtim.tv_sec;
  facts.device = info.st_dev;
  facts.inode = info.st_ino;
}

struct FolderStream {
  DIR* stream = nullptr;
  ~FolderStream() {
    if (stream) ::closedir(stream);
  }
};

}  // namespace

bool read_folder_entries(const OpenFile& folder, std::vector<FolderEntry>& entries,
                         std::error_code& error) {
  error.clear();
  const auto fail = [&error](int number) {
    error.assign(number, std::generic_category());
    return false;
  };
  // The stream takes a descriptor of its own, so `folder` stays open and
  // each reading starts at the first entry.
  int fd;
  do {
    fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);
  FolderStream listing{::fdopendir(fd)};
  if (!listing.stream) {
    const int failure = errno;
    ::close(fd);
    return fail(failure);
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.stream);
    if (!entry) {
      if (errno != 0) return fail(errno);
      return true;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    FolderEntry found;
    found.name = name;
    switch (entry->d_type) {
      case DT_DIR:
        found.type = EntryType::Folder;
        break;
      case DT_REG:
        found.type = EntryType::RegularFile;
        break;
      case DT_LNK:
        found.type = EntryType::Link;
        break;
      case DT_UNKNOWN: {
        struct stat info {};
        if (::fstatat(::dirfd(listing.stream), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
          return fail(errno);
        }
        found.type = type_of_mode(info.st_mode);
        break;
      }
      default:
        found.type = EntryType::Other;
        break;
    }
    entries.push_back(std::move(found));
  }
}

OpenFile open_sub_folder(const OpenFile& parent, const std::string& name, std::error_code& error) {
  error.clear();
  int fd;
  do {
    fd = ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error.assign(errno, std::generic_category());
    return {};
  }
  return OpenFile(fd);
}

bool read_entry_facts(const OpenFile& parent, const std::string& name, FileFacts& facts,
                      std::error_code& error) {
  error.clear();
  struct stat info {};
  if (::fstatat(parent.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    error.assign(errno, std::generic_category());
    return false;
  }
  fill_facts(info, facts);
  return true;
}

}  // namespace platform
