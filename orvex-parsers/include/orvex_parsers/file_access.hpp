#pragma once
// The one way the readers open files: below a root folder only.

#include <filesystem>

#include "orvex_parsers/byte_source.hpp"

namespace orvex_parsers {

// Opens `file` (relative to `root`, or absolute) for reading, provided its
// canonical path lies below the canonical root, compared component by
// component. Failures (as error reports):
//   - the joined path cannot be canonicalized: "Failed to canonicalize `<joined>`",
//     caused by the system error;
//   - the root cannot be canonicalized: the system error;
//   - outside the root: ParserError::NonLocalPath (root as passed in, child
//     the canonical file path);
//   - no metadata, a folder or anything but a plain file: ParserError::InvalidFile;
//   - the file cannot be opened: the system error.
FileSource open_in_root(const std::filesystem::path& root, const std::filesystem::path& file);

}  // namespace orvex_parsers
