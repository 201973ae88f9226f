#pragma once
// What the fuzz targets share: a scratch folder for readers and writers that
// work on files, and a mutator on whole lines that lets text inputs grow in
// parts, objects and property columns instead of in single bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                        std::size_t max_size);

namespace orvex_fuzz {

// The input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A fresh folder below the temp folder ($TMPDIR), made once per process and
// removed at exit; `make fuzz` removes what a crashed process leaves.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view label) {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("orvex_fuzz_" + std::string(label) + "_" + std::to_string(rd()) +
             std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` as the file `name` of the folder, replacing it.
  void write(const std::filesystem::path& name, std::string_view bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();  // the harness itself failed, not the reader
  }

  // Aborts when the folder holds an entry not named in `names`: what a
  // writer creates outside its output folder is a finding.
  template <class Names>
  void expect_only(const Names& names) const {
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      const std::string name = entry.path().filename().string();
      bool known = false;
      for (std::string_view n : names) known = known || name == n;
      if (!known) std::abort();
    }
  }

 private:
  std::filesystem::path path_;
};

// A mutation on whole lines (1 in 3 calls; the others are libFuzzer's own):
// a run of up to 64 lines is copied up to 32 times after itself, or copied
// to the start of another line, or removed. Repeating a part, an object or a
// property declaration is what multi-part, multi-object and wide inputs
// need, and byte mutations almost never produce it.
inline std::size_t mutate_lines(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                unsigned int seed) {
  std::minstd_rand rng(seed);
  // Minimizing a crash asks for mutations of inputs above max_size.
  if (size == 0 || size > max_size || rng() % 3 != 0) return LLVMFuzzerMutate(data, size, max_size);

  // Line starts.
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i + 1 < size; ++i) {
    if (data[i] == '\n') starts.push_back(i + 1);
  }
  const std::size_t lines = starts.size();
  auto line_start = [&](std::size_t line) { return line < lines ? starts[line] : size; };
  const std::size_t first = rng() % lines;
  const std::size_t count = 1 + rng() % std::min<std::size_t>(64, lines - first);
  const std::size_t begin = line_start(first);
  const std::size_t end = line_start(first + count);
  const std::size_t length = end - begin;

  std::string block(reinterpret_cast<const char*>(data) + begin, length);
  switch (rng() % 3) {
    case 0: {  // repeat the run after itself
      std::size_t copies = 1 + rng() % 32;
      if (length == 0) return LLVMFuzzerMutate(data, size, max_size);
      copies = std::min(copies, (max_size - size) / length);
      if (copies == 0) return LLVMFuzzerMutate(data, size, max_size);
      std::memmove(data + end + copies * length, data + end, size - end);
      for (std::size_t c = 0; c < copies; ++c) {
        std::memcpy(data + end + c * length, block.data(), length);
      }
      return size + copies * length;
    }
    case 1: {  // copy the run to the start of another line
      if (length == 0 || max_size - size < length) return LLVMFuzzerMutate(data, size, max_size);
      const std::size_t at = line_start(rng() % (lines + 1));
      std::memmove(data + at + length, data + at, size - at);
      std::memcpy(data + at, block.data(), length);
      return size + length;
    }
    default: {  // remove the run
      if (length == size) return LLVMFuzzerMutate(data, size, max_size);
      std::memmove(data + begin, data + end, size - end);
      return size - length;
    }
  }
}

// ---- inputs of several files ------------------------------------------------
//
// One input carries several files: it starts with the lengths of all files
// but the last, each a 4-byte little-endian number, and the files follow in
// order; the last takes the rest. A length beyond what is left takes what
// is left.

inline std::vector<std::string_view> split_parts(const std::uint8_t* data, std::size_t size,
                                                 std::size_t parts) {
  std::vector<std::size_t> lengths;
  std::size_t pos = 0;
  for (std::size_t i = 0; i + 1 < parts; ++i) {
    std::uint32_t length = 0;
    for (std::size_t b = 0; b < 4; ++b) {
      length |= pos + b < size ? std::uint32_t{data[pos + b]} << (8 * b) : 0;
    }
    lengths.push_back(length);
    pos = std::min(size, pos + 4);
  }
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < parts; ++i) {
    const std::size_t left = size - pos;
    const std::size_t length = i + 1 < parts ? std::min<std::size_t>(lengths[i], left) : left;
    out.push_back(as_text(data + pos, length));
    pos += length;
  }
  return out;
}

// The inverse of split_parts.
inline std::string join_parts(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto length = static_cast<std::uint32_t>(parts[i].size());
    for (std::size_t b = 0; b < 4; ++b) out += static_cast<char>((length >> (8 * b)) & 0xff);
  }
  for (const std::string& part : parts) out += part;
  return out;
}

// Mutates one file of a several-file input and packs it again, so the
// lengths stay right; 1 in 8 calls mutate the packed bytes instead. Files
// flagged in `text_parts` (bit i for file i) get the line mutations too.
inline std::size_t mutate_parts(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                unsigned int seed, std::size_t parts, unsigned text_parts) {
  std::minstd_rand rng(seed);
  if (rng() % 8 == 0) return LLVMFuzzerMutate(data, size, max_size);
  const std::vector<std::string_view> views = split_parts(data, size, parts);
  std::vector<std::string> files(views.begin(), views.end());
  const std::size_t chosen = rng() % parts;
  const std::size_t header = 4 * (parts - 1);
  std::size_t others = header;
  for (std::size_t i = 0; i < parts; ++i) others += i == chosen ? 0 : files[i].size();
  if (others >= max_size) return LLVMFuzzerMutate(data, size, max_size);

  std::string& file = files[chosen];
  const std::size_t room = max_size - others;
  const std::size_t used = file.size();
  file.resize(std::max(room, used));
  std::size_t length = 0;
  auto* bytes = reinterpret_cast<std::uint8_t*>(file.data());
  if ((text_parts >> chosen) & 1U) {
    length = mutate_lines(bytes, used, room, static_cast<unsigned int>(rng()));
  } else {
    length = LLVMFuzzerMutate(bytes, used, room);
  }
  file.resize(length);
  const std::string packed = join_parts(files);
  if (packed.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, packed.data(), packed.size());
  return packed.size();
}

}  // namespace orvex_fuzz
