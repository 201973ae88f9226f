/*
 * Buffers writes to files in one output folder and keeps a registry of them keyed by name and
 * extension. OutputFile gathers bytes in its own fixed buffer over an unbuffered stdio stream and
 * keeps the first I/O error it meets, so every later flush raises that same error. FileWriter
 * hands out one OutputFile per key "name.ext" and caps how many stay open by closing the
 * earliest-registered ones. It reopens a closed file for appending under the name that file first
 * got. finish closes every file and raises the first error; a writer reference from
 * get_or_create_file holds only until another file is requested, since that request may close it.
 */
#include "orvex_writers/file_writer.hpp"

#include <cerrno>
#include <optional>
#include <utility>

#include "orvex_writers/writer_error.hpp"
#include "platform/fatal.hpp"

namespace orvex_writers {

namespace {

// stdio need not set errno on a failed write or close; EIO is used then, so a failure never reads
// as 0.
int last_error() { return errno != 0 ? errno : EIO; }

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  // errno is cleared first so that last_error reads only what this open set.
  errno = 0;
#ifdef _WIN32
  // The mode is widened byte by byte, which holds for the ASCII modes passed here.
  std::wstring wide_mode(mode, mode + std::strlen(mode));
  std::FILE* file = _wfopen(path.c_str(), wide_mode.c_str());
#else
  std::FILE* file = std::fopen(path.c_str(), mode);
#endif
  // The buffer of OutputFile is the only one; stdio passes writes straight through.
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace

// ---------------------------------------------------------------- OutputFile

OutputFile::~OutputFile() { close(); }

// Returns 0 or an error number; a short write counts as a failure.
int OutputFile::write_file(const char* data, std::size_t size) noexcept {
  if (size == 0) return 0;
  errno = 0;
  if (std::fwrite(data, 1, size, file_) != size) return last_error();
  return 0;
}

void OutputFile::write_out() {
  // The stored error persists: once it is set, the buffer is dropped unwritten and every later
  // call raises the same error again.
  if (error_ == 0) error_ = write_file(buffer_, used_);
  used_ = 0;
  if (error_ != 0) raise_io_error(error_);
}

// The same as write_out, but the report names the caller's location.
void OutputFile::flush(std::source_location loc) {
  if (error_ == 0) error_ = write_file(buffer_, used_);
  used_ = 0;
  if (error_ != 0) raise_io_error(error_, loc);
}

// The buffer is emptied first so the bytes keep their order; a piece at least the buffer's size
// goes straight to the file, and a smaller one starts the emptied buffer.
void OutputFile::write_large(std::string_view bytes) {
  write_out();
  if (bytes.size() >= kBufferSize) {
    error_ = write_file(bytes.data(), bytes.size());
    if (error_ != 0) raise_io_error(error_);
  } else {
    std::memcpy(buffer_, bytes.data(), bytes.size());
    used_ = bytes.size();
  }
}

void OutputFile::make_room(std::size_t size) {
  // A reservation larger than the whole buffer could never fit, so it is fatal instead of an I/O
  // error; otherwise flushing frees the whole buffer.
  if (size > kBufferSize) platform::fatal("OutputFile::reserve asked for more than its buffer");
  write_out();
}

int OutputFile::close() noexcept {
  // A second call only returns the stored error.
  if (file_ == nullptr) return error_;
  // The buffer is written before fclose, and an error from it wins over an error from the close.
  if (error_ == 0) error_ = write_file(buffer_, used_);
  used_ = 0;
  errno = 0;
  if (std::fclose(file_) != 0 && error_ == 0) error_ = last_error();
  file_ = nullptr;
  return error_;
}

// ---------------------------------------------------------------- FileWriter

FileWriter::FileWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

// The moved-from writer keeps no entries and a zero count, so its destructor closes nothing that
// now belongs here.
FileWriter::FileWriter(FileWriter&& other) noexcept
    : folder_(std::move(other.folder_)),
      files_(std::move(other.files_)),
      index_(std::move(other.index_)),
      max_open_files_(other.max_open_files_),
      open_files_(std::exchange(other.open_files_, 0)) {
  other.files_.clear();
  other.index_.clear();
}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    // Files held before the move are closed first, and their errors are dropped.
    close_all();
    folder_ = std::move(other.folder_);
    files_ = std::move(other.files_);
    index_ = std::move(other.index_);
    max_open_files_ = other.max_open_files_;
    open_files_ = std::exchange(other.open_files_, 0);
    other.files_.clear();
    other.index_.clear();
  }
  return *this;
}

FileWriter::~FileWriter() { close_all(); }

void FileWriter::close_all() noexcept { close_down_to(0); }

// Closes open files in registration order until at most `keep` are open. Closed entries stay
// registered with their file names, so a later request reopens them for appending. It goes on
// closing after an error and returns the first nonzero one.
int FileWriter::close_down_to(std::uint64_t keep) noexcept {
  int first_error = 0;
  for (auto& [key, entry] : files_) {
    if (open_files_ <= keep) break;
    if (!entry.writer) continue;
    const int error = entry.writer->close();
    if (first_error == 0) first_error = error;
    entry.writer.reset();
    --open_files_;
  }
  return first_error;
}

RequestedFile FileWriter::get_or_create_file(std::string_view name, std::string_view extension,
                                             std::source_location loc) {
  // A file may name an object with megabytes. A name that no file system
  // takes fails here as its creation would, before it is copied into keys,
  // candidates and paths.
  // The parts of an object ask for the file asked for last again and again:
  // it is found by its key's text, without hashing the name.
  if (last_ < files_.size()) {
    // The held key is compared piece by piece with name, '.' and extension, so a hit builds no
    // string; a closed entry falls through to the full lookup.
    const std::string& held = files_[last_].first;
    FileEntry& entry = files_[last_].second;
    if (entry.writer && held.size() == name.size() + 1 + extension.size() &&
        held.compare(0, name.size(), name) == 0 && held[name.size()] == '.' &&
        held.compare(name.size() + 1, std::string::npos, extension) == 0) {
      return RequestedFile{*entry.writer, entry.file_name};
    }
  }
  // The limit applies to the sanitized length of the name plus the dot and the extension, and
  // ENAMETOOLONG is raised before any copy is made.
  if (orvex_helper::sanitized_length(name) + 1 + extension.size() >
      orvex_helper::kLongestFileName) {
    raise_io_error(ENAMETOOLONG, loc);
  }
  std::string key(name);
  key += '.';
  key += extension;

  auto found = index_.find(key);
  if (found == index_.end() || !files_[found->second].second.writer) {
    // The name function captures its own copy of the name and is used only when a new file is
    // created.
    const orvex_helper::NameFunction name_of = [name = std::string(name)](std::uint64_t n) {
      return orvex_helper::numbered_name(name, n);
    };
    // The stored name is copied: the entry is replaced when the file opens again.
    std::optional<std::string> stored;
    // A registered but closed entry is reopened under the name it got the first time and is never
    // renamed.
    if (found != index_.end()) stored = files_[found->second].second.file_name;
    create_file(name_of, key, extension, stored ? &*stored : nullptr, loc);
    found = index_.find(key);
    if (found == index_.end()) platform::fatal("the entry just found or created is registered");
  }
  FileEntry& entry = files_[found->second].second;
  if (!entry.writer) platform::fatal("the entry just found or created is open");
  // last_ records this entry for the fast path of the next call.
  last_ = found->second;
  return RequestedFile{*entry.writer, entry.file_name};
}

std::string FileWriter::create_file(const orvex_helper::NameFunction& name_of,
                                    const std::string& key, std::string_view extension,
                                    const std::string* stored_file_name,
                                    std::source_location loc) {
  // A new key is appended to files_ with its position stored in index_. A known key has its writer
  // and file name replaced in place, so its position and last_ stay valid.
  Acquired acquired = acquire_file_path(name_of, extension, stored_file_name, loc);
  std::unique_ptr<OutputFile> writer = std::move(acquired.writer);
  const auto found = index_.find(key);
  if (found == index_.end()) {
    index_.emplace(key, files_.size());
    files_.emplace_back(key, FileEntry{std::move(writer), acquired.file_name});
  } else {
    FileEntry& entry = files_[found->second].second;
    entry.writer = std::move(writer);
    entry.file_name = acquired.file_name;
  }
  return acquired.file_name;
}

FileWriter::Acquired FileWriter::acquire_file_path(const orvex_helper::NameFunction& name_of,
                                                   std::string_view extension,
                                                   const std::string* stored_file_name,
                                                   std::source_location loc) {
  // Room is made before the open, so the new file is counted against a reduced number of open
  // files.
  close_open_files(loc);

  if (stored_file_name != nullptr) {
    // Opened again for appending: never created, never truncated.
    std::FILE* file = open_file(folder_ / *stored_file_name, "r+b");
    // "r+b" needs the file to exist and keeps its contents; the position is then moved to the end.
    if (file == nullptr) raise_io_error(last_error(), loc);
    errno = 0;
    if (std::fseek(file, 0, SEEK_END) != 0) {
      const int error = last_error();
      // The stream is closed before raising so that it is not left open.
      std::fclose(file);
      raise_io_error(error, loc);
    }
    Acquired acquired{std::make_unique<OutputFile>(file), *stored_file_name};
    ++open_files_;
    return acquired;
  }

  const std::filesystem::path path = orvex_helper::choose_file_path(folder_, name_of, extension);
  // Created exclusively: fails when the name was taken after it was chosen.
  std::FILE* file = open_file(path, "wb+x");
  if (file == nullptr) raise_io_error(last_error(), loc);
  // Only the file name is kept; the path is built again from folder_ when the file is reopened.
  Acquired acquired{std::make_unique<OutputFile>(file), path.filename().string()};
  ++open_files_;
  return acquired;
}

void FileWriter::close_open_files(std::source_location loc) {
  // Below the cap nothing closes; at the cap, files close down to kLowMark in one go, not one for
  // each new open.
  if (open_files_ < max_open_files_) return;
  if (const int error = close_down_to(kLowMark)) raise_io_error(error, loc);
}

void FileWriter::finish(std::source_location loc) {
  // Every open file is closed, and the first error is raised with the caller's location.
  if (const int error = close_down_to(0)) raise_io_error(error, loc);
}

// Pairs of key and file name in registration order, closed files included.
std::vector<std::pair<std::string, std::string>> FileWriter::registered_files() const {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(files_.size());
  for (const auto& [key, entry] : files_) out.emplace_back(key, entry.file_name);
  return out;
}

}  // namespace orvex_writers
