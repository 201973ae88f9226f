#pragma once
// Folder listings read through open descriptors: a sub-folder is opened by
// its name inside its open parent, so reading a tree costs what its names
// hold, not the length of every folder's path.

#include <string>
#include <system_error>
#include <vector>

#include "platform/open_file.hpp"

namespace platform {

// What an entry of a folder is, by its own attributes (a link is not
// followed).
enum class EntryType { Folder, RegularFile, Link, Other };

struct FolderEntry {
  std::string name;  // the raw name
  EntryType type = EntryType::Other;
};

// Appends the entries of the open folder `folder` to `entries` in the order
// the file system gives them, without "." and "..", read from its first
// entry on through the descriptor itself (no stream, no descriptor of its
// own). An entry whose type the listing does not say is looked at on its own
// (fstatat, links not followed). Returns false and sets `error` when the
// listing or a look fails; the entries read before stay.
bool read_folder_entries(const OpenFile& folder, std::vector<FolderEntry>& entries,
                         std::error_code& error);

// Opens the sub-folder `name` of the open folder `parent`, refusing a link
// (ELOOP or ENOTDIR) and anything but a folder (ENOTDIR).
OpenFile open_sub_folder(const OpenFile& parent, const std::string& name, std::error_code& error);

// What fstatat says of the entry `name` of the open folder `parent`, links
// not followed. False and `error` set when it fails.
bool read_entry_facts(const OpenFile& parent, const std::string& name, FileFacts& facts,
                      std::error_code& error);

// What stat says of `relative` looked up from the open folder `folder` (an
// absolute name from the root), links followed wherever they lead: for
// hints only, never for a decision on what may be opened. False and `error`
// set when it fails.
bool read_followed_facts(const OpenFile& folder, const std::string& relative, FileFacts& facts,
                         std::error_code& error);

}  // namespace platform
