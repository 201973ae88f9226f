#include "open_folders.hpp"

#include <array>
#include <system_error>
#include <utility>

#include "platform/folder_listing.hpp"

namespace model_beacon {

namespace {

// `folder` opened by its whole path, links on it followed: what a root
// without the cache opens.
std::shared_ptr<const platform::OpenFile> open_by_path(const FolderPath& folder) {
  std::error_code ignored;
  return std::make_shared<const platform::OpenFile>(
      platform::open_folder(folder.path(), ignored));
}

}  // namespace

orvex_parsers::RootFolder OpenFolders::open(const FolderPath& folder) {
  return orvex_parsers::RootFolder(descriptor_of(folder), [folder] { return folder.path(); });
}

OpenFolders::Descriptor OpenFolders::descriptor_of(const FolderPath& folder) {
  // The folder and the folders above it within reach, nearest first.
  std::array<FolderPath, kReach + 1> chain;
  std::size_t levels = 0;
  for (FolderPath f = folder; !f.empty() && levels < chain.size(); f = f.parent()) {
    chain[levels++] = f;
  }
  if (levels == 0) return open_by_path(folder);

  // The nearest held one: chain[from].
  Descriptor current;
  std::size_t from = levels;
  {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < levels; ++i) {
      if (Entry* entry = find(chain[i])) {
        entry->used = ++clock_;
        current = entry->descriptor;
        from = i;
        break;
      }
    }
    if (from == 0) {
      ++counts_.held;
      return current;
    }
  }
  if (!current) {
    // None held near: the folder alone, as a root without the cache opens
    // it. Its sub-folders are opened inside it when their files come.
    current = open_by_path(folder);
    Descriptor dropped;
    {
      const std::lock_guard lock(mutex_);
      if (current->valid()) dropped = hold(folder, current);
      ++counts_.by_path;
    }
    return current;
  }
  // Down to the folder, one name at a time inside the last one opened. The
  // walk met these names as folders, not links: a name that is no longer a
  // folder fails here.
  std::array<Descriptor, kReach> opened;
  for (std::size_t i = from; i-- > 0;) {
    std::error_code error;
    platform::OpenFile next = platform::open_sub_folder(*current, chain[i].name(), error);
    if (!next.valid()) {
      current = nullptr;
      break;
    }
    current = std::make_shared<const platform::OpenFile>(std::move(next));
    opened[i] = current;
  }
  // Let go (closed, unless in use elsewhere) once the lock is released.
  std::array<Descriptor, kReach> dropped;
  {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = from; i-- > 0;) {
      if (opened[i]) dropped[i] = hold(chain[i], std::move(opened[i]));
    }
    ++(current ? counts_.beneath : counts_.fallback);
  }
  if (current) return current;
  // Opened as a root without the cache opens it, and not held: what it
  // opens now is not what the walk met.
  return open_by_path(folder);
}

OpenFolders::Entry* OpenFolders::find(const FolderPath& folder) {
  for (Entry& entry : entries_) {
    if (entry.folder.same_folder(folder)) return &entry;
  }
  return nullptr;
}

OpenFolders::Descriptor OpenFolders::hold(const FolderPath& folder, Descriptor descriptor) {
  if (Entry* entry = find(folder)) {
    // Another thread opened it meanwhile: one of the two is enough.
    entry->used = ++clock_;
    return descriptor;
  }
  if (entries_.size() < limit_) {
    entries_.push_back(Entry{folder, std::move(descriptor), ++clock_});
    return nullptr;
  }
  Entry* oldest = &entries_.front();
  for (Entry& entry : entries_) {
    if (entry.used < oldest->used) oldest = &entry;
  }
  Descriptor evicted = std::move(oldest->descriptor);
  *oldest = Entry{folder, std::move(descriptor), ++clock_};
  return evicted;
}

OpenFolders::Counts OpenFolders::counts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

bool OpenFolders::holds(const FolderPath& folder) const {
  const std::lock_guard lock(mutex_);
  for (const Entry& entry : entries_) {
    if (entry.folder.same_folder(folder)) return true;
  }
  return false;
}

}  // namespace model_beacon
