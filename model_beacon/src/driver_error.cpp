#include "driver_error.hpp"

#include "platform/error_report.hpp"

namespace model_beacon {

std::string fs_error_text(const std::error_code& error) {
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return platform::os_error_message(error.value());
  }
  return error.message();
}

void raise_fs_error(const std::error_code& error, std::source_location loc) {
  throw platform::ErrorReport(fs_error_text(error), loc);
}

}  // namespace model_beacon
