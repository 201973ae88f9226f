#pragma once
// The one way the readers open files: below a root folder only.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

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

  // A root its caller opened already (a folder descriptor it may share with
  // other roots of the same folder). `make_path` makes the root's path, once,
  // when it is first asked for: by a report, by the checks of a name the
  // descriptor does not open, or by a caller that names files by their
  // paths; a file opened beneath the descriptor needs none. A null or
  // invalid `folder` is a root that could not be opened, as above.
  RootFolder(std::shared_ptr<const platform::OpenFile> folder,
             std::function<std::filesystem::path()> make_path);

  RootFolder(const RootFolder&) = delete;
  RootFolder& operator=(const RootFolder&) = delete;

  const std::filesystem::path& path() const;

  // The root's open descriptor; not valid when the root could not be opened.
  const platform::OpenFile& descriptor() const noexcept;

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
  std::shared_ptr<const platform::OpenFile> folder_;
  std::function<std::filesystem::path()> make_path_;
  mutable std::once_flag path_made_;
  mutable std::filesystem::path root_;
};

// The file below a root held open: root.open(file).
FileSource open_in_root(const RootFolder& root, const std::filesystem::path& file);

// The canonical path of the root: the kernel's name of its open descriptor,
// else platform::canonical_path(root.path()); `error` as the latter sets it.
std::filesystem::path root_canonical_path(const RootFolder& root, std::error_code& error);

}  // namespace orvex_parsers
