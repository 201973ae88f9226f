#pragma once
// Reading an open file at a given offset, from several threads at once.

#include <cstdint>
#include <cstdio>
#include <span>
#include <system_error>

namespace platform {

// Reads up to into.size() bytes of `file` from `offset` on, without using or
// moving the stream's position, and returns how many were read: fewer than
// asked for do not mean the end of the file, 0 does (or an empty `into`).
// Interrupted reads are retried; a failure sets `error` and returns 0.
std::size_t read_at(std::FILE* file, std::uint64_t offset, std::span<char> into,
                    std::error_code& error) noexcept;

}  // namespace platform
