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
  Descriptor start;
  std::size_t from = levels;
  {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < levels; ++i) {
      if (Entry* entry = find(chain[i])) {
        entry->used = ++clock_;
        start = entry->descriptor;
        from = i;
        break;
      }
    }
    if (from == 0) {
      ++counts_.held;
      return start;
    }
  }
  std::array<Descriptor, kReach + 1> opened;
  const bool by_path = !start;
  if (by_path) {
    from = levels - 1;
    start = open_by_path(chain[from]);
    if (!start->valid()) {
      count(&Counts::fallback);
      // The folder itself failed as a root without the cache fails.
      return from == 0 ? start : open_by_path(folder);
    }
    opened[from] = start;
  }
  // Down to the folder, one name at a time inside the last one opened. The
  // walk met these names as folders, not links: a name that is no longer a
  // folder fails here.
  Descriptor current = start;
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
  {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = levels; i-- > 0;) {
      if (opened[i]) hold(chain[i], std::move(opened[i]));
    }
    ++(!current ? counts_.fallback : by_path ? counts_.by_path : counts_.beneath);
  }
  if (current) return current;
  // Opened as a root without the cache opens it, and not held: what it
  // opens now is not what the walk met.
  return open_by_path(folder);
}

void OpenFolders::count(std::uint64_t Counts::*which) {
  const std::lock_guard lock(mutex_);
  ++(counts_.*which);
}

OpenFolders::Entry* OpenFolders::find(const FolderPath& folder) {
  for (Entry& entry : entries_) {
    if (entry.folder.same_folder(folder)) return &entry;
  }
  return nullptr;
}

void OpenFolders::hold(const FolderPath& folder, Descriptor descriptor) {
  if (Entry* entry = find(folder)) {
    // Another thread opened it meanwhile: one of the two is enough.
    entry->used = ++clock_;
    return;
  }
  if (entries_.size() < limit_) {
    entries_.push_back(Entry{folder, std::move(descriptor), ++clock_});
    return;
  }
  Entry* oldest = &entries_.front();
  for (Entry& entry : entries_) {
    if (entry.used < oldest->used) oldest = &entry;
  }
  *oldest = Entry{folder, std::move(descriptor), ++clock_};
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
