#pragma once
// Stop for conditions that cannot occur: a broken invariant of our own.
// Anything that input can reach is an ErrorReport instead.

#include <string_view>

namespace platform {

// Prints the text and a line feed on standard error, then aborts.
[[noreturn]] void fatal(std::string_view text);

// fatal("internal error: entered unreachable code: " + text)
[[noreturn]] void unreachable(std::string_view text);

}  // namespace platform
