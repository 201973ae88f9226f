#include "hosting_guard.hpp"

#include <system_error>

#include "platform/text.hpp"

namespace model_beacon {

namespace {

// The real path of `path` when it lies inside `root` (root itself included).
std::optional<std::filesystem::path> inside(const std::filesystem::path& root,
                                            const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  const std::string& root_text = root.native();
  const std::string& real_text = real.native();
  if (real_text == root_text) return real;
  const bool root_ends_with_slash = !root_text.empty() && root_text.back() == '/';
  if (real_text.size() > root_text.size() && real_text.compare(0, root_text.size(), root_text) == 0 &&
      (root_ends_with_slash || real_text[root_text.size()] == '/')) {
    return real;
  }
  return std::nullopt;
}

}  // namespace

bool is_allowed_method(std::string_view method) { return method == "GET" || method == "HEAD"; }

std::optional<std::string> decode_request_path(std::string_view raw_target) {
  raw_target = raw_target.substr(0, raw_target.find('?'));
  if (raw_target.empty() || raw_target.front() != '/') return std::nullopt;

  std::string decoded;
  decoded.reserve(raw_target.size());
  for (std::size_t i = 0; i < raw_target.size(); ++i) {
    char c = raw_target[i];
    if (c == '%') {
      if (i + 2 >= raw_target.size()) return std::nullopt;
      const int high = platform::hex_digit_value(raw_target[i + 1]);
      const int low = platform::hex_digit_value(raw_target[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0' || c == '\\') return std::nullopt;
    decoded += c;
  }

  std::string_view rest = decoded;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return decoded;
}

std::optional<GuardTarget> resolve_guard_target(const std::filesystem::path& canonical_root,
                                                std::string_view decoded_path) {
  std::filesystem::path requested = canonical_root;
  requested += std::string(decoded_path);
  std::optional<std::filesystem::path> real = inside(canonical_root, requested);
  if (!real) return std::nullopt;

  std::error_code error;
  if (std::filesystem::is_directory(*real, error)) {
    real = inside(canonical_root, *real / "index.html");
    if (!real) return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(*real, error)) return std::nullopt;

  const std::string& root_text = canonical_root.native();
  std::string relative = real->native().substr(root_text.size());
  if (relative.empty() || relative.front() != '/') relative.insert(relative.begin(), '/');
  GuardTarget target;
  target.is_feature_index = relative == "/api/features";
  target.path = std::move(relative);
  return target;
}

}  // namespace model_beacon
