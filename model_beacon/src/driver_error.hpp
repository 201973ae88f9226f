#pragma once
// File-system failures of the driver as error reports.

#include <source_location>
#include <system_error>

namespace model_beacon {

// Raises an ErrorReport whose message is platform::os_error_message(error).
[[noreturn]] void raise_fs_error(const std::error_code& error,
                                 std::source_location loc = std::source_location::current());

}  // namespace model_beacon
