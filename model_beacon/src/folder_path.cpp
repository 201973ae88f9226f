#include "folder_path.hpp"

#include <vector>

namespace model_beacon {

namespace {

// Whether joining a name to `text` puts a separator between them: as
// std::filesystem::path's operator/ does for a relative name, when the path
// is not empty and does not end in one.
bool needs_separator(std::string_view text) { return !text.empty() && text.back() != '/'; }

}  // namespace

FolderPath::FolderPath(const std::filesystem::path& whole)
    : node_(std::make_shared<Node>(Node{nullptr, whole.native(), whole.native().size()})) {}

FolderPath::~FolderPath() {
  // A node that only this path holds goes now; handing its parent on first
  // keeps the release of a chain flat.
  std::shared_ptr<Node> node = std::move(node_);
  while (node && node.use_count() == 1) node = std::move(node->parent);
}

FolderPath FolderPath::child(std::string_view name) const {
  FolderPath result;
  // Below the first folder every folder's path ends in a name.
  const bool separator = node_ && (node_->parent || needs_separator(node_->text));
  result.node_ = std::make_shared<Node>(
      Node{node_, std::string(name), length() + (separator ? 1 : 0) + name.size()});
  return result;
}

FolderPath FolderPath::parent() const {
  FolderPath result;
  if (node_) result.node_ = node_->parent;
  return result;
}

const std::string& FolderPath::name() const noexcept {
  static const std::string kNone;
  return node_ ? node_->text : kNone;
}

std::filesystem::path FolderPath::path() const { return std::filesystem::path(text()); }

std::string FolderPath::text() const {
  std::vector<const Node*> chain;
  for (const Node* n = node_.get(); n; n = n->parent.get()) chain.push_back(n);
  std::string text;
  text.reserve(length());
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin() && needs_separator(text)) text.push_back('/');
    text += (*it)->text;
  }
  return text;
}

std::size_t FolderPath::length() const noexcept { return node_ ? node_->length : 0; }

}  // namespace model_beacon
