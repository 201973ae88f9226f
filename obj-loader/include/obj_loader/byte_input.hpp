#pragma once
// What the loader reads from: a sequence of bytes delivered in pieces. The
// program hands it a file, tests a text in memory.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace obj_loader {

class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // Reads up to out.size() bytes into out: the number read (0 at the end of
  // the input), or nothing when reading failed.
  virtual std::optional<std::size_t> read(std::span<char> out) = 0;
};

// Bytes held in memory (a view; the bytes must outlive the input).
class MemoryInput final : public ByteInput {
 public:
  explicit MemoryInput(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::size_t> read(std::span<char> out) override;

 private:
  std::string_view bytes_;
};

}  // namespace obj_loader
