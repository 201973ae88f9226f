#include "orvex_parsers/read_budget.hpp"

#include <string>

#include "platform/error_report.hpp"

namespace orvex_parsers {

namespace {

// `per_byte` times the input plus `always`, without overflow.
std::uint64_t limit_for(std::uint64_t input, std::uint64_t per_byte, std::uint64_t always) {
  return input > (UINT64_MAX - always) / per_byte ? UINT64_MAX : input * per_byte + always;
}

[[noreturn]] void refuse(const char* subject, const char* reason, std::source_location loc) {
  throw platform::ErrorReport(
      std::string(subject) + " would take far more memory than the file holds: " + reason, loc);
}

}  // namespace

void ReadBudget::charge(std::uint64_t bytes, const char* reason, std::source_location loc) {
  const std::uint64_t limit = limit_for(input_, kPerInputByte, kAlways);
  if (bytes > limit || used_ > limit - bytes) refuse(subject_, reason, loc);
  used_ += bytes;
}

void ReadBudget::charge_copies(std::uint64_t bytes, const char* reason, std::source_location loc) {
  const std::uint64_t limit = limit_for(input_, kCopiesPerInputByte, kCopiesAlways);
  if (bytes > limit || copies_ > limit - bytes) refuse(subject_, reason, loc);
  charge(bytes, reason, loc);
  copies_ += bytes;
}

}  // namespace orvex_parsers
