#pragma once
// Test helper: the message of the error report a call raises.

#include <string>

#include "platform/error_report.hpp"

namespace orvex_geometry {

// The message of the ErrorReport that `call` throws, or "<no error>" when it
// returns normally.
std::string message_of(auto&& call) {
  try {
    call();
  } catch (const platform::ErrorReport& report) {
    return report.message();
  }
  return "<no error>";
}

}  // namespace orvex_geometry
