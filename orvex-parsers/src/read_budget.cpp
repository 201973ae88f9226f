/*
 * Caps a reader's charged memory at a fixed allowance plus a multiple of input bytes, throwing
 * once a charge would pass it.
 */
#include "orvex_parsers/read_budget.hpp"

#include <string>

#include "platform/error_report.hpp"

namespace orvex_parsers {

void ReadBudget::charge(std::uint64_t bytes, const char* reason, std::source_location loc) {
  const std::uint64_t limit =
      input_ > (UINT64_MAX - kAlways) / kPerInputByte ? UINT64_MAX : input_ * kPerInputByte + kAlways;
  // Compared without adding, so used_ + bytes cannot overflow.
  if (bytes > limit || used_ > limit - bytes) {
    throw platform::ErrorReport(
        std::string(subject_) + " would take far more memory than the file holds: " + reason, loc);
  }
  used_ += bytes;
}

}  // namespace orvex_parsers
