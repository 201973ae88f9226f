#include "platform/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace platform {
namespace {

template <typename F>
char* write_float(char* out, F value) {
  if (std::isnan(value)) {
    std::memcpy(out, "NaN", 3);
    return out + 3;
  }
  if (std::isinf(value)) {
    if (std::signbit(value)) {
      std::memcpy(out, "-inf", 4);
      return out + 4;
    }
    std::memcpy(out, "inf", 3);
    return out + 3;
  }
  // to_chars in fixed format without precision gives the shortest text that
  // reads back exactly, and it keeps the sign of negative zero.
  auto result = std::to_chars(out, out + kMaxNumberText, value, std::chars_format::fixed);
  return result.ptr;
}

}  // namespace

char* write_number(char* out, double value) { return write_float(out, value); }
char* write_number(char* out, float value) { return write_float(out, value); }

char* write_integer(char* out, std::int64_t value) {
  return std::to_chars(out, out + 24, value).ptr;
}
char* write_integer(char* out, std::uint64_t value) {
  return std::to_chars(out, out + 24, value).ptr;
}

void append_number(std::string& out, double value) {
  char buffer[kMaxNumberText];
  out.append(buffer, write_number(buffer, value));
}

void append_number(std::string& out, float value) {
  char buffer[kMaxNumberText];
  out.append(buffer, write_number(buffer, value));
}

std::string number_text(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

std::string number_text(float value) {
  std::string out;
  append_number(out, value);
  return out;
}

}  // namespace platform
