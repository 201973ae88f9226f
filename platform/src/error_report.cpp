/*
 * Builds ErrorReport values, each a message, a list of causes and the source location it was made
 * at, and renders them as one text. It also formats operating-system error numbers as the system's
 * text followed by the number, and throws such a text as an ErrorReport.
 */
#include "platform/error_report.hpp"

#include <cstdio>
#include <cstring>

namespace platform {

SourceLocation SourceLocation::from(const std::source_location& loc) {
  return SourceLocation{loc.file_name(), static_cast<unsigned>(loc.line()),
                        static_cast<unsigned>(loc.column())};
}

ErrorReport::ErrorReport(std::string message, std::source_location loc)
    : message_(std::move(message)), location_(SourceLocation::from(loc)) {}

ErrorReport::ErrorReport(std::string message, std::vector<std::string> causes,
                         std::source_location loc)
    : message_(std::move(message)),
      causes_(std::move(causes)),
      location_(SourceLocation::from(loc)) {}

ErrorReport& ErrorReport::caused_by(std::string cause) & {
  causes_.push_back(std::move(cause));
  return *this;
}

ErrorReport&& ErrorReport::caused_by(std::string cause) && {
  causes_.push_back(std::move(cause));
  return std::move(*this);
}

// The old message becomes the first cause, so a wrapped "open failed" under "load config" reads
// "load config", then "open failed" first among the causes.
ErrorReport&& ErrorReport::wrapped_in(std::string message) && {
  causes_.insert(causes_.begin(), std::move(message_));
  message_ = std::move(message);
  return std::move(*this);
}

std::string ErrorReport::long_form() const {
  std::string out = message_;
  if (!causes_.empty()) {
    out += "\n\nCaused by:";
    // A single cause is indented without an index; several are numbered from 0 in four columns, as
    // "   0: ".
    if (causes_.size() == 1) {
      out += "\n    ";
      out += causes_.front();
    } else {
      for (std::size_t i = 0; i < causes_.size(); ++i) {
        char index[32];
        std::snprintf(index, sizeof index, "\n%4zu: ", i);
        out += index;
        out += causes_[i];
      }
    }
  }
  out += "\n\nLocation:\n    ";
  out += location_.file;
  out += ':';
  out += std::to_string(location_.line);
  out += ':';
  out += std::to_string(location_.column);
  return out;
}

std::string os_error_message(int error_number) {
  std::string text = std::strerror(error_number);
  text += " (os error ";
  text += std::to_string(error_number);
  text += ')';
  return text;
}

std::string os_error_message(const std::error_code& error) {
  // Values of these two categories go to strerror as error numbers; any other category gives its
  // own message.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return os_error_message(error.value());
  }
  return error.message();
}

void raise_os_error(int error_number, std::source_location loc) {
  throw ErrorReport(os_error_message(error_number), loc);
}

}  // namespace platform
