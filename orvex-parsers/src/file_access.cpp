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
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator gives an empty last component
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

FileSource open_in_root(const fs::path& root, const fs::path& file) {
  const fs::path joined = root / file;
  std::error_code ec;
  const fs::path canonical = fs::canonical(joined, ec);
  if (ec) {
    throw platform::ErrorReport("Failed to canonicalize `" + joined.string() + "`",
                                {platform::os_error_message(ec)});
  }
  const fs::path canonical_root = fs::canonical(root, ec);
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

}  // namespace orvex_parsers
