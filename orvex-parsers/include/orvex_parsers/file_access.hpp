#pragma once
// The one way the readers open files: below a root folder only.

#include <filesystem>
#include <optional>
#include <string>

#include "orvex_parsers/byte_source.hpp"
#include "platform/open_file.hpp"

namespace orvex_parsers {

// Opens `file` (relative to `root`, or absolute) for reading, provided its
// canonical path lies below the canonical root, compared component by
// component, and it is a plain file. Failures (as error reports):
//   - the joined path cannot be canonicalized: "Failed to canonicalize `<joined>`",
//     caused by the system error;
//   - the root cannot be canonicalized: the system error;
//   - outside the root: ParserError::NonLocalPath (root as passed in, child
//     the canonical file path);
//   - no metadata, a folder or anything but a plain file: ParserError::InvalidFile;
//   - the file cannot be opened: the system error.
// The cost follows the length of the two paths, not the square of their
// depth: see RootFolder.
FileSource open_in_root(const std::filesystem::path& root, const std::filesystem::path& file);

// A root folder held open while files below it are read, so that each of
// them costs what its own name holds, however deep the root lies. A relative
// name is opened beneath the root's descriptor in one step that cannot leave
// it (links are followed while they stay beneath); a plain file opened so is
// below the canonical root, and nothing else is asked. Anything that step
// does not open (an absolute name, a name that leaves the root and comes
// back, a link that names the root by an absolute path, a folder, a missing
// file) takes the checks of open_in_root in their order, each path resolved
// once, and gets the same file or the same report.
class RootFolder {
 public:
  // Holds `root` open; a root that cannot be opened as a folder is not a
  // failure here: every open below it then takes the checks and reports
  // what they find.
  explicit RootFolder(std::filesystem::path root);

  const std::filesystem::path& path() const noexcept { return root_; }

  // The file below the root, as open_in_root(path(), file) opens it.
  FileSource open(const std::filesystem::path& file) const;

  // A file opened beneath the root in one step, with its canonical path.
  struct OpenedBeneath {
    FileSource source;
    std::string canonical;  // the kernel's name of the opened file
  };
  // `file` opened by the one step of open(), when that step opens a plain
  // file and the kernel names it; nothing otherwise (open() then takes the
  // checks). What it opens is what open() opens.
  std::optional<OpenedBeneath> open_beneath(const std::filesystem::path& file) const;

 private:
  std::filesystem::path root_;
  platform::OpenFile folder_;
};

}  // namespace orvex_parsers
