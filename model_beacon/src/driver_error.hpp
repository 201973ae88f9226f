#pragma once
// File-system failures of the driver as error reports.

#include <source_location>
#include <string>
#include <system_error>

namespace model_beacon {

// The operating system's message for a file-system error code, written as
// "<message> (os error N)" when the code is a system error number.
std::string fs_error_text(const std::error_code& error);

// Raises an ErrorReport whose message is fs_error_text(error).
[[noreturn]] void raise_fs_error(const std::error_code& error,
                                 std::source_location loc = std::source_location::current());

}  // namespace model_beacon
