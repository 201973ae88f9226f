/*
 * Reads a folder's entries and the facts of its files relative to an open folder descriptor, using
 * getdents64 and the *at calls so that names resolve against the descriptor, not a path.
 * read_folder_entries appends typed entries to the caller's vector. open_sub_folder opens a child
 * folder without following a link. The two facts readers fill FileFacts through detail::fill_facts
 * and differ only in whether a final link is followed. Each function clears the error_code on
 * entry and sets it on failure.
 */
#include "platform/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "stat_facts.hpp"

namespace platform {

namespace {

// Used only when getdents64 reports DT_UNKNOWN; since fstatat does not follow links there, a link
// is typed Link rather than as its target.
EntryType type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Folder;
  if (S_ISREG(mode)) return EntryType::RegularFile;
  if (S_ISLNK(mode)) return EntryType::Link;
  return EntryType::Other;
}

}  // namespace

bool read_folder_entries(const OpenFile& folder, std::vector<FolderEntry>& entries,
                         std::error_code& error) {
  error.clear();
  const auto fail = [&error](int number) {
    error.assign(number, std::generic_category());
    return false;
  };
  // The entries come straight from the descriptor, a block at a time, from
  // its first entry on; the descriptor stays open and stays the caller's.
  if (::lseek(folder.fd(), 0, SEEK_SET) < 0) return fail(errno);
  // The alignment makes the dirent64 casts below valid; each getdents64 call fills the block with
  // whole records.
  alignas(struct dirent64) char block[32768];
  for (;;) {
    const ssize_t filled = ::getdents64(folder.fd(), block, sizeof block);
    if (filled < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (filled == 0) return true;
    for (ssize_t at = 0; at < filled;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(block + at);
      at += entry->d_reclen;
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
          // Some file systems leave d_type unset. One failing fstatat ends the whole listing, and
          // entries appended before it stay in the vector.
          if (::fstatat(folder.fd(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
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
}

OpenFile open_sub_folder(const OpenFile& parent, const std::string& name, std::error_code& error) {
  error.clear();
  int fd;
  do {
    // O_NOFOLLOW makes a link fail instead of opening its target; the call is retried while a
    // signal interrupts it.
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
  detail::fill_facts(info, facts);
  return true;
}

bool read_followed_facts(const OpenFile& folder, const std::string& relative, FileFacts& facts,
                         std::error_code& error) {
  error.clear();
  struct stat info {};
  if (::fstatat(folder.fd(), relative.c_str(), &info, 0) != 0) {
    error.assign(errno, std::generic_category());
    return false;
  }
  detail::fill_facts(info, facts);
  return true;
}

}  // namespace platform
