#pragma once
// The value in which every failure travels upward: a message, the causes in
// order, and the source location where the failure was raised.
//
// Libraries keep their own error enumerations with fixed messages and turn a
// failure into an ErrorReport at the statement that detects it; the report is
// thrown and caught by the program entry, which prints its long form.

#include <exception>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

struct SourceLocation {
  std::string file;
  unsigned line = 0;
  unsigned column = 0;

  static SourceLocation from(const std::source_location& loc);
};

class ErrorReport : public std::exception {
 public:
  explicit ErrorReport(std::string message,
                       std::source_location loc = std::source_location::current());
  ErrorReport(std::string message, std::vector<std::string> causes,
              std::source_location loc = std::source_location::current());

  // Appends one cause after the existing ones.
  ErrorReport& caused_by(std::string cause) &;
  ErrorReport&& caused_by(std::string cause) &&;

  // Puts `message` in front: the current message becomes the first cause,
  // ahead of the existing causes, and the location stays the place that
  // raised the failure.
  ErrorReport&& wrapped_in(std::string message) &&;

  const std::string& message() const noexcept { return message_; }
  const std::vector<std::string>& causes() const noexcept { return causes_; }
  const SourceLocation& location() const noexcept { return location_; }

  // The short form is the message alone.
  const std::string& short_form() const noexcept { return message_; }
  // Message, then "\n\nCaused by:" with the causes (only when there are
  // causes), then "\n\nLocation:\n    file:line:column".
  std::string long_form() const;

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  std::vector<std::string> causes_;
  SourceLocation location_;
};

// Raises a report carrying the message of a system error number (errno),
// written as the system's text followed by " (os error N)".
[[noreturn]] void raise_os_error(int error_number,
                                 std::source_location loc = std::source_location::current());

// The system's text of an error number followed by " (os error N)".
std::string os_error_message(int error_number);
// The same for an error code of the system or generic category; the code's
// own message for any other category.
std::string os_error_message(const std::error_code& error);

}  // namespace platform
