/*
 * Turns a std::error_code from a file-system call into a thrown platform::ErrorReport.
 */
#include "driver_error.hpp"

#include "platform/error_report.hpp"

namespace model_beacon {

void raise_fs_error(const std::error_code& error, std::source_location loc) {
  throw platform::ErrorReport(platform::os_error_message(error), loc);
}

}  // namespace model_beacon
