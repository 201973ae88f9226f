#pragma once
// Big-endian companion file bytes for the grid reader tests, and a byte
// source that hands over a few bytes per read.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "orvex_parsers/byte_source.hpp"
#include "platform/error_report.hpp"

namespace grid_test {

template <class T>
std::string be(T value) {
  auto bits = std::bit_cast<std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                               std::conditional_t<sizeof(T) == 4, std::uint32_t,
                                                                  std::uint64_t>>>(value);
  std::string out(sizeof(T), '\0');
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[sizeof(T) - 1 - i] = static_cast<char>(bits & 0xff);
    bits >>= 8;
  }
  return out;
}

inline std::string f32s(std::initializer_list<float> values) {
  std::string out;
  for (float v : values) out += be(v);
  return out;
}
inline std::string f64s(std::initializer_list<double> values) {
  std::string out;
  for (double v : values) out += be(v);
  return out;
}

// At most `step` bytes per read, as a pipe or a network file may give them,
// read in turn or at offsets (from several threads at once). A read that
// would take one of the `unreadable` bytes fails, naming the byte; one of
// them past the end fails every read from it on (a read in turn stops at the
// end and never meets it).
class TrickleSource final : public orvex_parsers::ByteSource, public orvex_parsers::PositionalSource {
 public:
  TrickleSource(std::string bytes, std::size_t step, std::vector<std::size_t> unreadable = {})
      : bytes_(std::move(bytes)), step_(step), unreadable_(std::move(unreadable)) {}
  std::size_t read(std::span<char> out) override {
    const std::size_t n = read_at(pos_, out);
    pos_ += n;
    return n;
  }
  std::size_t read_at(std::uint64_t offset, std::span<char> out) override {
    if (offset >= bytes_.size()) {
      for (const std::size_t bad : unreadable_) {
        if (bad >= bytes_.size() && offset >= bad) {
          throw platform::ErrorReport("byte " + std::to_string(bad) + " unreadable");
        }
      }
      return 0;
    }
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = std::min({out.size(), step_, bytes_.size() - at});
    for (const std::size_t bad : unreadable_) {
      if (bad >= at && bad < at + n) {
        throw platform::ErrorReport("byte " + std::to_string(bad) + " unreadable");
      }
    }
    if (n > 0) std::memcpy(out.data(), bytes_.data() + at, n);
    return n;
  }

 private:
  std::string bytes_;
  std::size_t step_;
  std::vector<std::size_t> unreadable_;
  std::size_t pos_ = 0;
};

}  // namespace grid_test
