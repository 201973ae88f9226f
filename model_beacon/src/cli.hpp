#pragma once
// The command line: the six options, their value parsers and the rules
// between them, on top of CLI11.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "version.hpp"

namespace CLI {
class App;
}

namespace model_beacon {

inline constexpr const char* kCommandName = "model_beacon";

// Which output formats a run writes. Listed, matched and stored in this order.
enum class TargetPlatform : std::uint8_t { Android = 0, Ios = 1, Both = 2 };

struct Args {
  std::optional<std::filesystem::path> input_path;
  TargetPlatform target_platform = TargetPlatform::Both;
  std::filesystem::path output_path;
  bool start_server = false;
  std::int64_t port = 8000;
  bool skip_conversion = false;
};

// The command definition, made anew on every call.
std::unique_ptr<CLI::App> build_command();

// The names of the possible --target-platform values in table order.
std::vector<std::string> target_platform_values();

// Exact, case-sensitive match against the possible values (or, with
// `ignore_case`, ASCII case-insensitive). Returns the parser's error text for
// anything else, including text that is not valid UTF-8.
std::variant<TargetPlatform, std::string> parse_target_platform(std::string_view text,
                                                                 bool ignore_case);

// Jaro similarity of two texts, compared character by character (UTF-8
// sequences count as one character), from 0 (nothing alike) to 1 (equal).
double jaro_similarity(std::string_view a, std::string_view b);

// How a command line ended when it did not produce Args: the text for
// standard output and standard error and the process exit status (0 after
// help or version, 2 after an error).
struct CommandLineExit {
  int status = 0;
  std::string out;
  std::string err;
};

// Parses `arguments` (the program path first) without printing or exiting.
std::variant<Args, CommandLineExit> parse_command_line(const std::vector<std::string>& arguments);

// Parses the process command line; after an error, help or version it prints
// and ends the process, so it returns only valid Args.
Args parse_args(int argc, const char* const* argv);

}  // namespace model_beacon
