#pragma once
// Output file naming: safe file names, numbered alternatives and the choice of
// a free file name inside an output folder.
//
// Every choice is made against the files present in the folder at that
// moment; nothing is remembered between calls and no lock is taken. Files are
// created exclusively by their user, so two processes racing for one name
// cannot share a file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/error_report.hpp"

namespace orvex_helper {

class FileHelperError {
 public:
  enum class Kind : std::uint8_t { NoValidFilenameFound, ThreadFailed, InvalidArgument };

  static FileHelperError no_valid_filename_found(std::string base_path, std::string name);
  static FileHelperError thread_failed();
  static FileHelperError invalid_argument(std::string argument, std::string value);

  Kind kind() const noexcept { return kind_; }
  // The variant's fixed message with its fields filled in.
  std::string message() const;
  // The variant name and its fields, each text quoted.
  std::string debug_form() const;

 private:
  FileHelperError(Kind kind, std::string first, std::string second)
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

  Kind kind_;
  std::string first_;   // base_path or argument
  std::string second_;  // name or value
};

[[noreturn]] void raise(FileHelperError error,
                        std::source_location loc = std::source_location::current());

// Maps a candidate number to the (unsanitized) name of that candidate.
using NameFunction = std::function<std::string(std::uint64_t)>;

// Keeps ASCII letters, digits and + - . @ [ ] _; every other character becomes
// one "_" (a multi-byte UTF-8 character counts as one, and so does each
// maximal run of bytes that is not a character; see platform/text.hpp). The
// result is ASCII, has no separator or drive colon, and equals the input when
// nothing had to change.
std::string sanitize_file_name(std::string_view name);

// The length of sanitize_file_name(name), found without making it.
std::size_t sanitized_length(std::string_view name);

// The longest file name, in bytes of ASCII, that the file systems of Linux,
// macOS and Windows take: a sanitized name longer than this cannot be
// created anywhere.
inline constexpr std::size_t kLongestFileName = 255;

// n = 0: the name itself; n > 0: "<name>_<n>".
std::string numbered_name(std::string_view name, std::uint64_t n);

// The first n from `start` (1,000,000 candidates at most) for which
// folder/"<sanitize(name_of(n))>.<extension>" does not exist; a path whose
// metadata cannot be read counts as free. Raises NoValidFilenameFound when
// every candidate exists.
std::uint64_t find_free_file_name(const std::filesystem::path& folder,
                                  const NameFunction& name_of, std::string_view extension,
                                  std::uint64_t start);

// Creates the folder with its missing parents and returns the path of a file
// in it that did not exist when checked. Raises a report carrying the I/O
// error when the folder cannot be created, or NoValidFilenameFound.
std::filesystem::path choose_file_path(const std::filesystem::path& folder,
                                       const NameFunction& name_of, std::string_view extension);

}  // namespace orvex_helper
