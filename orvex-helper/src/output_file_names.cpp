#include "orvex_helper/output_file_names.hpp"

#include <system_error>

#include "platform/folders.hpp"
#include "platform/text.hpp"

namespace orvex_helper {

namespace {

constexpr std::uint64_t kMaxCandidates = 1'000'000;

// Paths and names in the debug form, bytes that are not UTF-8 as escapes.
std::string os_text(std::string_view text) {
  return platform::debug_quoted(text, platform::InvalidUtf8::EscapeBytes);
}

bool is_safe_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '-' || c == '.' || c == '@' || c == '[' || c == ']' || c == '_';
}

// The entry itself counts, not what it points to: a dangling link holds its
// name as firmly as a file does.
bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec) return false;
  return status.type() != std::filesystem::file_type::not_found &&
         status.type() != std::filesystem::file_type::none;
}

std::string candidate_file_name(const NameFunction& name_of, std::uint64_t n,
                                std::string_view extension) {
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
  throw platform::ErrorReport(error.message(), loc);
}

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  std::size_t i = 0;
  // Scan for the first character that has to change; up to it the input is kept as is.
  while (i < name.size() && is_safe_byte(static_cast<unsigned char>(name[i]))) ++i;
  out.reserve(name.size());
  out.append(name.substr(0, i));
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (is_safe_byte(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += '_';
    i += platform::next_utf8_unit(name.substr(i)).length;
  }
  return out;
}

std::string numbered_name(std::string_view name, std::uint64_t n) {
  std::string out(name);
  if (n > 0) {
    out += '_';
    out += std::to_string(n);
  }
  return out;
}

std::uint64_t find_free_file_name(const std::filesystem::path& folder,
                                  const NameFunction& name_of, std::string_view extension,
                                  std::uint64_t start) {
  for (std::uint64_t i = 0; i < kMaxCandidates; ++i) {
    const std::uint64_t n = start + i;
    if (n < start) break;  // wrapped past the largest number
    if (!path_exists(folder / candidate_file_name(name_of, n, extension))) return n;
  }
  raise(FileHelperError::no_valid_filename_found(folder.string(), name_of(0)));
}

std::filesystem::path choose_file_path(const std::filesystem::path& folder,
                                       const NameFunction& name_of, std::string_view extension) {
  if (const std::error_code ec = platform::create_folder_with_parents(folder)) platform::raise_os_error(ec.value());

  std::uint64_t n = find_free_file_name(folder, name_of, extension, 0);
  std::filesystem::path path = folder / candidate_file_name(name_of, n, extension);
  if (path_exists(path)) {
    // The file appeared after the search; look once more past it.
    if (n == UINT64_MAX) raise(FileHelperError::no_valid_filename_found(folder.string(), name_of(0)));
    n = find_free_file_name(folder, name_of, extension, n + 1);
    path = folder / candidate_file_name(name_of, n, extension);
  }
  return path;
}

}  // namespace orvex_helper
