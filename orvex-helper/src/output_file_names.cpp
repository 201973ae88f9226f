/*
 * Turns names into portable file names and picks a numbered one that is not taken in a folder.
 * choose_file_path creates the folder, then asks find_free_file_name for the first free candidate
 * from 0. Each candidate is name_of(n) sanitized plus the extension, and it is free when
 * symlink_status finds no entry. sanitize_file_name and sanitized_length share one walk over the
 * name, so the two always agree. Failures are raised as ErrorReport carrying the FileHelperError
 * message.
 */
#include "orvex_helper/output_file_names.hpp"

#include <system_error>

#include "platform/folders.hpp"
#include "platform/text.hpp"

namespace orvex_helper {

namespace {

// Bounds the search so that a folder with every candidate taken ends in an error instead of a very
// long loop.
constexpr std::uint64_t kMaxCandidates = 1'000'000;

// Paths and names in the debug form, bytes that are not UTF-8 as escapes.
std::string os_text(std::string_view text) {
  return platform::debug_quoted(text, platform::InvalidUtf8::EscapeBytes);
}

// Only ASCII bytes pass; every byte of 0x80 or above fails, so multi-byte characters are always
// replaced.
bool is_safe_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '-' || c == '.' || c == '@' || c == '[' || c == ']' || c == '_';
}

// The entry itself counts, not what it points to: a dangling link holds its
// name as firmly as a file does.
bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  // A status that cannot be read counts as free, as does a type of none.
  if (ec) return false;
  return status.type() != std::filesystem::file_type::not_found &&
         status.type() != std::filesystem::file_type::none;
}

std::string candidate_file_name(const NameFunction& name_of, std::uint64_t n,
                                std::string_view extension) {
  // Only the name is sanitized; the extension is appended as it stands.
  std::string file_name = sanitize_file_name(name_of(n));
  file_name += '.';
  file_name += extension;
  return file_name;
}

}  // namespace

FileHelperError FileHelperError::no_valid_filename_found(std::string base_path, std::string name) {
  return FileHelperError(Kind::NoValidFilenameFound, std::move(base_path), std::move(name));
}

FileHelperError FileHelperError::thread_failed() { return FileHelperError(Kind::ThreadFailed, {}, {}); }

FileHelperError FileHelperError::invalid_argument(std::string argument, std::string value) {
  return FileHelperError(Kind::InvalidArgument, std::move(argument), std::move(value));
}

std::string FileHelperError::message() const {
  switch (kind_) {
    case Kind::NoValidFilenameFound:
      // Fields go in raw here; only debug_form escapes non-UTF-8 bytes.
      return "No valid filename for path '" + first_ + "' and file `" + second_ + "` found";
    case Kind::ThreadFailed:
      return "A thread panicked while holding a lock";
    case Kind::InvalidArgument:
      return "Argument '" + first_ + "' has value '" + second_ + "' which is not supported";
  }
  return {};
}

std::string FileHelperError::debug_form() const {
  switch (kind_) {
    case Kind::NoValidFilenameFound:
      return "NoValidFilenameFound { base_path: " + os_text(first_) +
             ", name: " + os_text(second_) + " }";
    case Kind::ThreadFailed:
      return "ThreadFailed";
    case Kind::InvalidArgument:
      return "InvalidArgument { argument: " + os_text(first_) +
             ", value: " + os_text(second_) + " }";
  }
  return {};
}

void raise(FileHelperError error, std::source_location loc) {
  // Only the message text reaches the report, not the kind, and loc defaults to the caller's
  // location.
  throw platform::ErrorReport(error.message(), loc);
}

namespace {

// Calls `piece` with the pieces of the sanitized name in order: runs of safe
// bytes as they stand, and "_" for each character or run of bytes that is
// not one.
template <class Piece>
void sanitized_pieces(std::string_view name, Piece&& piece) {
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t safe = i;
    while (safe < name.size() && is_safe_byte(static_cast<unsigned char>(name[safe]))) ++safe;
    // For example, "a/b" yields "a", then "_", then "b".
    if (safe > i) piece(name.substr(i, safe - i));
    // The rest of the name was all safe, so no trailing "_" is added.
    if (safe == name.size()) break;
    piece(std::string_view("_"));
    // Skips the whole unit next_utf8_unit reports, a character or a run of bytes that is not one,
    // so it becomes a single "_".
    i = safe + platform::next_utf8_unit(name.substr(safe)).length;
  }
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  sanitized_pieces(name, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

std::size_t sanitized_length(std::string_view name) {
  std::size_t length = 0;
  sanitized_pieces(name, [&length](std::string_view piece) { length += piece.size(); });
  return length;
}

std::string numbered_name(std::string_view name, std::uint64_t n) {
  std::string out(name);
  if (n > 0) {
    out += '_';
    // For example, ("report", 3) gives "report_3".
    out += std::to_string(n);
  }
  return out;
}

std::uint64_t find_free_file_name(const std::filesystem::path& folder,
                                  const NameFunction& name_of, std::string_view extension,
                                  std::uint64_t start) {
  for (std::uint64_t i = 0; i < kMaxCandidates; ++i) {
    const std::uint64_t n = start + i;
    // From start = UINT64_MAX − 1 the loop tries MAX − 1 and MAX, then n wraps to 0 and the loop
    // stops.
    if (n < start) break;  // wrapped past the largest number
    if (!path_exists(folder / candidate_file_name(name_of, n, extension))) return n;
  }
  // The error names the unsanitized name for candidate 0, whatever start was.
  raise(FileHelperError::no_valid_filename_found(folder.string(), name_of(0)));
}

std::filesystem::path choose_file_path(const std::filesystem::path& folder,
                                       const NameFunction& name_of, std::string_view extension) {
  if (const std::error_code ec = platform::create_folder_with_parents(folder)) platform::raise_os_error(ec.value());

  std::uint64_t n = find_free_file_name(folder, name_of, extension, 0);
  std::filesystem::path path = folder / candidate_file_name(name_of, n, extension);
  // Another process may have created the file between the search and this check.
  if (path_exists(path)) {
    // The file appeared after the search; look once more past it.
    if (n == UINT64_MAX) raise(FileHelperError::no_valid_filename_found(folder.string(), name_of(0)));
    // Starting past n means the taken file is not tried again; the second result is not checked a
    // further time.
    n = find_free_file_name(folder, name_of, extension, n + 1);
    path = folder / candidate_file_name(name_of, n, extension);
  }
  return path;
}

}  // namespace orvex_helper
