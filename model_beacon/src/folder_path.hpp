#pragma once
// The path of a folder of the input tree, held as its parent folder and its
// own name: the folders of a tree share their leading parts, so a deep tree
// holds each name once, and the whole path is made only when a file in the
// folder is opened or named.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace model_beacon {

class FolderPath {
 public:
  FolderPath() = default;
  // A folder given by its whole path (the input folder).
  FolderPath(const std::filesystem::path& whole);  // NOLINT: a path is a folder path
  FolderPath(const FolderPath&) = default;
  FolderPath(FolderPath&&) noexcept = default;
  // The folder held before goes as the destructor lets it go.
  FolderPath& operator=(FolderPath other) noexcept {
    node_.swap(other.node_);
    return *this;
  }
  // Lets go of a long chain of parents one by one, not by recursion.
  ~FolderPath();

  // The folder `name` inside this one.
  FolderPath child(std::string_view name) const;
  // The folder this one is inside; empty for the first folder (and an empty
  // path).
  FolderPath parent() const;
  // The folder's own name as child() was given it; for the first folder its
  // whole path.
  const std::string& name() const noexcept;
  // Whether this holds no folder at all.
  bool empty() const noexcept { return !node_; }

  // The path: the whole path of the first folder, then each name joined as
  // std::filesystem::path's operator/ joins it.
  std::filesystem::path path() const;
  // The path's text, path().native(), made without the path's components.
  std::string text() const;
  // Whether both hold the same folder (not just an equal path).
  bool same_folder(const FolderPath& other) const noexcept { return node_ == other.node_; }
  // The length in bytes of path().native(), known without making it.
  std::size_t length() const noexcept;

  friend bool operator==(const FolderPath& a, const FolderPath& b) { return a.path() == b.path(); }

 private:
  struct Node {
    std::shared_ptr<Node> parent;
    std::string text;        // the whole path of the first folder, else the folder's name
    std::size_t length = 0;  // of the whole path
  };
  std::shared_ptr<Node> node_;
};

}  // namespace model_beacon
