#pragma once
// The folders of the input tree that the readers open files in, held open a
// few at a time while the tree's model files are read: a file's folder is
// opened by its own name inside a held folder just above it, not by its
// whole path, so a model file at the bottom of a long chain of folders
// costs what one a folder deep costs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "folder_path.hpp"
#include "orvex_parsers/file_access.hpp"
#include "platform/open_file.hpp"

namespace model_beacon {

class OpenFolders {
 public:
  // How many folders are held at most; the one used least recently goes.
  // Few are needed: a chain is gone down one folder at a time, and the walk
  // holds descriptors of its own meanwhile.
  static constexpr std::size_t kHeld = 16;
  // How many folders above a file's folder a held one is looked for.
  static constexpr std::size_t kReach = 2;

  explicit OpenFolders(std::size_t held = kHeld) : limit_(held == 0 ? 1 : held) {}

  // `folder` as a reader's root: its descriptor held here, or opened by name
  // from the nearest held folder within kReach above it, one folder at a
  // time (links refused, each folder opened so is held too); with none held
  // that near, the folder alone is opened by its whole path, as a root
  // without this cache opens it, and held. When a step down fails (a folder
  // gone, or replaced by a link), the folder is opened by its whole path and
  // not held. A held folder is the one first opened at its place: a later
  // change of the tree there (the folder moved, or replaced) is not noticed
  // while it is held. The root's path is made only when a reader asks for
  // it. Safe to call from several threads; no lock is held while a folder is
  // opened or closed.
  orvex_parsers::RootFolder open(const FolderPath& folder);

  // How the folders asked for were found, for tests and measurements.
  struct Counts {
    std::uint64_t held = 0;     // held already
    std::uint64_t beneath = 0;  // opened by name below a held folder
    std::uint64_t by_path = 0;  // opened by its path, none held near it
    std::uint64_t fallback = 0; // a step failed: opened by its whole path
  };
  Counts counts() const;
  // Whether `folder` is held now.
  bool holds(const FolderPath& folder) const;

 private:
  using Descriptor = std::shared_ptr<const platform::OpenFile>;
  struct Entry {
    FolderPath folder;  // kept so that the folder's identity is not reused
    Descriptor descriptor;
    std::uint64_t used = 0;
  };

  Descriptor descriptor_of(const FolderPath& folder);
  // Under the lock.
  Entry* find(const FolderPath& folder);
  // Holds `descriptor` as `folder`'s; returns the descriptor let go (the
  // evicted one, or `descriptor` when the folder is held already), to be
  // released once the lock is.
  Descriptor hold(const FolderPath& folder, Descriptor descriptor);

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t clock_ = 0;
  Counts counts_;
};

}  // namespace model_beacon
