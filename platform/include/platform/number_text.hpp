#pragma once
// Number text: the shortest decimal text that reads back exactly at the
// value's own precision, in positional notation without exponent. Whole
// numbers have no fraction ("1"), negative zero is "-0", NaN is "NaN" and the
// infinities "inf" and "-inf".

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Longest text write_number can produce for a double (5e-324 has 324
// fraction digits; the largest doubles have 309 integer digits).
inline constexpr std::size_t kMaxNumberText = 400;

// Writes the text at `out` (room for kMaxNumberText bytes, or 24 for an
// integer) and returns the end of what was written. Bytes after the end may
// have been written over.
char* write_number(char* out, double value);
char* write_number(char* out, float value);
char* write_integer(char* out, std::int64_t value);
char* write_integer(char* out, std::uint64_t value);

void append_number(std::string& out, double value);
void append_number(std::string& out, float value);

std::string number_text(double value);
std::string number_text(float value);

}  // namespace platform
