#pragma once
// A fixed-seed xorshift64 generator for random test inputs: the same inputs
// on every run and every platform, so that a failure can be replayed.

#include <cstdint>

namespace gocad_test {

class XorShift64 {
 public:
  explicit XorShift64(std::uint64_t seed) : state_(seed) {}

  std::uint64_t operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_;
};

}  // namespace gocad_test
