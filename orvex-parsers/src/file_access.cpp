/*
 * Opens plain files for reading below a root folder. Each open first tries one step beneath an
 * open descriptor of the root, kept only when it yields a regular file. Otherwise open_checked
 * canonicalizes the joined path and the root, refuses a result not below the root (NonLocalPath)
 * or not a regular file (InvalidFile), then opens it with fopen. RootFolder shares its descriptor
 * and holds its path, which may be made once on first use.
 */
#include "orvex_parsers/file_access.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "orvex_parsers/parser_error.hpp"
#include "platform/error_report.hpp"

namespace orvex_parsers {

namespace fs = std::filesystem;

namespace {

// True when every component of `root` is the same leading component of `path`.
bool lies_below(const fs::path& path, const fs::path& root) {
  // The match is by whole components, so root "/a/b" does not take "/a/bc". For root "/data/",
  // whose last component is empty, the path "/data/x" still matches.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator gives an empty last component
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

FileSource stream_of(platform::OpenFile file) {
  std::error_code error;
  // A null stream raises the error the platform call reported.
  std::FILE* stream = platform::open_read_stream(std::move(file), error);
  if (!stream) platform::raise_os_error(error.value());
  return FileSource(stream);
}

// The checks in their order: the joined path and the root made canonical,
// the one below the other, a plain file, opened.
FileSource open_checked(const fs::path& root, const fs::path& file) {
  const fs::path joined = root / file;
  std::error_code ec;
  const fs::path canonical = platform::canonical_path(joined, ec);
  if (ec) {
    throw platform::ErrorReport("Failed to canonicalize `" + joined.string() + "`",
                                {platform::os_error_message(ec)});
  }
  const fs::path canonical_root = platform::canonical_path(root, ec);
  // A failure on the root gives only the OS message, without the path text.
  if (ec) throw platform::ErrorReport(platform::os_error_message(ec));

  if (!lies_below(canonical, canonical_root)) {
    raise(ParserError::NonLocalPath{root.string(), canonical.string()});
  }

  const fs::file_status status = fs::symlink_status(canonical, ec);
  if (ec || !fs::is_regular_file(status)) {
    raise(ParserError::InvalidFile{canonical.string()});
  }

  errno = 0;
  std::FILE* f = std::fopen(canonical.string().c_str(), "rb");
  if (!f) platform::raise_os_error(errno != 0 ? errno : EIO);
  return FileSource(f);
}

// A plain file opened beneath the open folder `folder` in one step, or nothing.
platform::OpenFile plain_file_beneath(const platform::OpenFile& folder, const fs::path& file) {
  // An invalid result tells the caller to fall back to the checked path; this happens with no
  // folder, an absolute path or an empty path.
  if (!folder.valid() || !file.is_relative() || file.empty()) return {};
  std::error_code error;
  platform::OpenFile opened = platform::open_beneath(folder, file.native(), {}, error);
  platform::FileFacts facts;
  // Something that opens but is not a regular file, such as a folder, is dropped and the fallback
  // decides.
  if (opened.valid() && platform::read_file_facts(opened, facts) && facts.is_regular) {
    return opened;
  }
  return {};
}

}  // namespace

RootFolder::RootFolder(fs::path root) : root_(std::move(root)) {
  std::error_code ignored;
  // A failure to open the folder is ignored; the descriptor stays invalid, so every open goes
  // through the path checks.
  folder_ = std::make_shared<const platform::OpenFile>(platform::open_folder(root_, ignored));
}

RootFolder::RootFolder(std::shared_ptr<const platform::OpenFile> folder,
                       std::function<fs::path()> make_path)
    : folder_(std::move(folder)), make_path_(std::move(make_path)) {}

const fs::path& RootFolder::path() const {
  // call_once runs make_path_ a single time, even with several threads, and later calls return the
  // stored path.
  if (make_path_) std::call_once(path_made_, [this] { root_ = make_path_(); });
  return root_;
}

const platform::OpenFile& RootFolder::descriptor() const noexcept {
  static const platform::OpenFile kNone;
  // Without a folder, a static invalid OpenFile is returned so callers can always test valid().
  return folder_ ? *folder_ : kNone;
}

FileSource RootFolder::open(const fs::path& file) const {
  if (platform::OpenFile opened = plain_file_beneath(descriptor(), file); opened.valid()) {
    return stream_of(std::move(opened));
  }
  // The fallback calls path(), which may make the path at this point.
  return open_checked(path(), file);
}

// Unlike open, this has no path fallback: no descriptor, a failed open or an unknown opened path
// gives nullopt.
std::optional<RootFolder::OpenedBeneath> RootFolder::open_beneath(const fs::path& file) const {
  platform::OpenFile opened = plain_file_beneath(descriptor(), file);
  if (!opened.valid()) return std::nullopt;
  std::optional<std::string> canonical = platform::open_file_path(opened);
  if (!canonical) return std::nullopt;
  return OpenedBeneath{stream_of(std::move(opened)), std::move(*canonical)};
}

FileSource open_in_root(const RootFolder& root, const fs::path& file) { return root.open(file); }

fs::path root_canonical_path(const RootFolder& root, std::error_code& error) {
  if (root.descriptor().valid()) {
    // The descriptor's own path is preferred; without it, the root path is canonicalized.
    if (std::optional<std::string> name = platform::open_file_path(root.descriptor())) {
      error.clear();
      return fs::path(std::move(*name));
    }
  }
  return platform::canonical_path(root.path(), error);
}

FileSource open_in_root(const fs::path& root, const fs::path& file) {
  // The one step beneath the root's descriptor, as RootFolder takes it,
  // without a copy of the root's path.
  std::error_code ignored;
  // This opens a fresh descriptor of the root for each call; an open failure leaves it invalid and
  // only the checked path is used.
  const platform::OpenFile folder = platform::open_folder(root, ignored);
  if (platform::OpenFile opened = plain_file_beneath(folder, file); opened.valid()) {
    return stream_of(std::move(opened));
  }
  return open_checked(root, file);
}

}  // namespace orvex_parsers
