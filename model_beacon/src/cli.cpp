/*
 * Builds the CLI11 command, checks the raw arguments against rules CLI11 does not enforce, and
 * then lets CLI11 parse and validate them. Afterwards it rejects repeated options and a missing
 * input path, and copies the option values into Args. Parse errors, help and version all become a
 * CommandLineExit. parse_args turns that exit into printed output and a process exit. The platform
 * table drives listing, matching and the did-you-mean tip alike.
 */
#include "cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/text.hpp"

namespace model_beacon {
namespace {

constexpr const char* kAbout =
    "A standalone tool to convert and host ORVEX[AR] compatible 3D models.";

constexpr const char* kInputHelp =
    "Input folder where to look for geometries of interest. Only required for the initial "
    "conversion";
constexpr const char* kTargetHelp =
    "Target platform for this new endpoint. By default, Android and iOS will both be supported";
constexpr const char* kOutputHelp =
    "Output path that will hold all converted files and JSON information. This folder will "
    "need to be hosted";
constexpr const char* kStartServerHelp =
    "Defines if a http server should be started immediately. Defaults to false";
constexpr const char* kPortHelp =
    "Specifies on which port the http server should listen. Defaults to 8000";
constexpr const char* kSkipHelp = "Defines if the conversion should be skipped. Defaults to false";

struct PlatformName {
  const char* name;
  TargetPlatform value;
};
// Table order sets the order of the listed values and the order of matching. It also breaks ties
// between equally similar suggestions, because only a strictly higher score replaces the first one
// found.
constexpr PlatformName kPlatforms[] = {
    {"android", TargetPlatform::Android},
    {"ios", TargetPlatform::Ios},
    {"both", TargetPlatform::Both},
};

// The usage line names the program file and the always-required option.
class BeaconFormatter : public CLI::Formatter {
 public:
  // The app is ignored. The name is whatever parse_command_line set with app->name, so a run as
  // "/opt/mb" prints "Usage: mb [OPTIONS] ...".
  std::string make_usage(const CLI::App* app, std::string name) const override {
    (void)app;
    return get_label("Usage") + ": " + name + " [OPTIONS] --output-path <OUTPUT_PATH>\n";
  }
};

// Only A–Z are folded; any other byte must match exactly. So "IOS" equals "ios", but texts of
// different byte lengths are never equal.
bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Options that take a value as the next argument when it is not attached.
bool takes_separate_value(std::string_view arg) {
  // Only the bare spellings count. Attached forms such as "--port=-1" or "-o-x" never match here,
  // so a value starting with a hyphen can still be given that way.
  return arg == "-i" || arg == "--input-path" || arg == "-o" || arg == "--output-path" ||
         arg == "--target-platform" || arg == "--port";
}

// CLI11 is looser than our rules in a few places; these checks run on the raw
// arguments before it sees them.
void check_raw_arguments(const std::vector<std::string>& arguments) {
  // Index 0 is the program path and is not checked.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--") break;  // CLI11 rejects whatever follows: there are no positionals
    for (const char* flag : {"--start-server", "--skip-conversion", "--help", "--version"}) {
      std::string_view prefix = flag;
      // "--start-server=yes" is refused here. "--start-serverx" is not, since the byte after the
      // prefix must be '='; such an argument is left for CLI11 to handle.
      if (arg.size() > prefix.size() && arg.compare(0, prefix.size(), prefix) == 0 &&
          arg[prefix.size()] == '=') {
        throw CLI::ArgumentMismatch(std::string(flag) +
                                    ": a switch takes no value, but '" +
                                    arg.substr(prefix.size() + 1) + "' was given");
      }
    }
    // For example, "--port -5" throws with the hint "--port=-5", and "-o -x" hints "-o-x". An
    // empty next argument passes this check and is refused later by the option's validator.
    if (takes_separate_value(arg) && i + 1 < arguments.size() && !arguments[i + 1].empty() &&
        arguments[i + 1][0] == '-') {
      // An argument that begins with a hyphen is an option, never the value
      // of the option before it (CLI11 would take a negative number).
      throw CLI::ArgumentMismatch(arg + ": a value is required but none was supplied (a value "
                                        "beginning with '-' must be attached, as in " +
                                  (arg[1] == '-' ? arg + "=" + arguments[i + 1]
                                                 : arg + arguments[i + 1]) +
                                  ")");
    }
  }
}

CLI::Validator non_empty_path() {
  // A CLI11 validator treats an empty returned string as success and any other text as the error
  // message.
  return CLI::Validator(
      [](std::string& value) -> std::string {
        return value.empty() ? std::string("a value is required but an empty one was supplied")
                             : std::string();
      },
      "");
}

CLI::Validator target_platform_validator() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        // Matching is case-sensitive here, so "Android" fails, with the same message the parser
        // gives.
        auto result = parse_target_platform(value, false);
        if (auto* error = std::get_if<std::string>(&result)) return *error;
        return {};
      },
      "{android,ios,both}");
}

CLI::Validator port_validator() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        // The only check is that parse_i64 accepts the text; no port range is applied.
        if (platform::parse_i64(value)) return {};
        return "invalid value '" + value +
               "' for '--port <PORT>': expected a whole number with an optional sign that fits "
               "in 64 bits";
      },
      "");
}

// This runs only after the validators have passed, so the std::get and the dereference of
// parse_i64 cannot fail. Options that were not given keep the defaults from Args (both, 8000); the
// default_str values are never read here.
Args extract(const CLI::App& app) {
  Args args;
  const CLI::Option* input = app.get_option("--input-path");
  if (input->count() > 0) args.input_path = std::filesystem::path(input->as<std::string>());
  const CLI::Option* platform = app.get_option("--target-platform");
  if (platform->count() > 0) {
    args.target_platform =
        std::get<TargetPlatform>(parse_target_platform(platform->as<std::string>(), false));
  }
  // --output-path is required, so a value is always present.
  args.output_path = std::filesystem::path(app.get_option("--output-path")->as<std::string>());
  args.start_server = app.get_option("--start-server")->count() > 0;
  const CLI::Option* port = app.get_option("--port");
  if (port->count() > 0) args.port = *platform::parse_i64(port->as<std::string>());
  args.skip_conversion = app.get_option("--skip-conversion")->count() > 0;
  return args;
}

}  // namespace

// set_help_flag() with no arguments removes the default help flag; it is added back at the end so
// help is listed last.
std::unique_ptr<CLI::App> build_command() {
  auto app = std::make_unique<CLI::App>(kAbout, kCommandName);
  app->formatter(std::make_shared<BeaconFormatter>());
  // Help and version are added again after the six options so they are
  // listed last.
  app->set_help_flag();

  CLI::Option* input = app->add_option("-i,--input-path", kInputHelp)
                           ->type_name("<INPUT_PATH>")
                           ->check(non_empty_path());
  app->add_option("--target-platform", kTargetHelp)
      ->type_name("<TARGET_PLATFORM>")
      ->default_str("both")
      ->check(target_platform_validator());
  app->add_option("-o,--output-path", kOutputHelp)
      ->type_name("<OUTPUT_PATH>")
      ->required()
      ->check(non_empty_path());
  CLI::Option* start = app->add_flag("--start-server", kStartServerHelp);
  app->add_option("--port", kPortHelp)
      ->type_name("<PORT>")
      ->default_str("8000")
      ->check(port_validator())
      ->needs(start);
  CLI::Option* skip = app->add_flag("--skip-conversion", kSkipHelp);
  // --input-path and --skip-conversion cannot be used together.
  input->excludes(skip);

  app->set_help_flag("-h,--help", "Print help");
  app->set_version_flag("-V,--version", std::string(kCommandName) + " " + kVersion,
                        "Print version");
  return app;
}

std::vector<std::string> target_platform_values() {
  std::vector<std::string> names;
  for (const PlatformName& p : kPlatforms) names.emplace_back(p.name);
  return names;
}

// On failure the message lists every value. It adds a tip when some value's Jaro score is strictly
// above 0.7. For example, "andriod" against "android" scores about 0.95, so the tip suggests
// 'android'.
std::variant<TargetPlatform, std::string> parse_target_platform(std::string_view text,
                                                                 bool ignore_case) {
  // Text that is not valid UTF-8 never matches. It is shown in the message with lossy decoding.
  if (platform::is_utf8(text)) {
    for (const PlatformName& p : kPlatforms) {
      if (ignore_case ? ascii_equal_ignore_case(text, p.name) : text == p.name) return p.value;
    }
  }
  std::string shown = platform::utf8_lossy(text);
  std::string message = "invalid value '" + shown +
                        "' for '--target-platform <TARGET_PLATFORM>' [possible values: ";
  std::vector<std::string> names = target_platform_values();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) message += ", ";
    message += names[i];
  }
  message += "]";
  double best = 0.7;
  const std::string* suggestion = nullptr;
  for (const std::string& name : names) {
    double similarity = jaro_similarity(shown, name);
    if (similarity > best) {
      best = similarity;
      suggestion = &name;
    }
  }
  if (suggestion != nullptr) message += "\n\n  tip: a similar value exists: '" + *suggestion + "'";
  return message;
}

// Works on decoded code points, so a multi-byte UTF-8 character counts as one unit.
double jaro_similarity(std::string_view a_text, std::string_view b_text) {
  std::u32string a = platform::decode_utf8_lossy(a_text);
  std::u32string b = platform::decode_utf8_lossy(b_text);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  if (a.size() == 1 && b.size() == 1) return a[0] == b[0] ? 1.0 : 0.0;
  // The match window is max(len)/2 − 1, floored at 0. For two 7-character texts: 7/2 = 3, so the
  // window is 2.
  std::size_t window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_matched(a.size(), false);
  std::vector<bool> b_matched(b.size(), false);
  std::size_t matches = 0;
  // Each character of a greedily takes the first unmatched equal character of b within the window.
  // Each b character is used at most once.
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t lo = i > window ? i - window : 0;
    std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  double m = static_cast<double>(matches);
  // Integer halving: for "andriod"/"android", the out-of-order i/o pair gives 2 mismatches, so t =
  // 1. The score is then (7/7 + 7/7 + 6/7) / 3 ≈ 0.952.
  double t = static_cast<double>(transpositions / 2);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) /
         3.0;
}

std::variant<Args, CommandLineExit> parse_command_line(const std::vector<std::string>& arguments) {
  std::unique_ptr<CLI::App> app = build_command();
  std::string program = kCommandName;
  // The usage and error texts use the file name of arguments[0], e.g. "/usr/bin/mb" becomes "mb".
  // If that is empty, kCommandName is used instead.
  if (!arguments.empty() && !arguments[0].empty()) {
    std::string name = std::filesystem::path(arguments[0]).filename().string();
    if (!name.empty()) program = name;
  }
  app->name(program);
  try {
    check_raw_arguments(arguments);
    // CLI11 takes the arguments in reverse order, without the program path.
    std::vector<std::string> rest(arguments.rbegin(), arguments.rend());
    if (!rest.empty()) rest.pop_back();
    app->parse(rest);
    // CLI11 would accept repeats such as "--port 1 --port 2", so each option is limited to one use
    // here.
    for (const CLI::Option* option : app->get_options()) {
      if (option->count() > 1) {
        throw CLI::ArgumentMismatch(option->get_name() +
                                    ": given more than once, but it may appear at most once");
      }
    }
    // The input path is required only when conversion is not skipped, so CLI11's own required()
    // cannot express this rule.
    if (app->get_option("--input-path")->count() == 0 &&
        app->get_option("--skip-conversion")->count() == 0) {
      throw CLI::RequiredError("--input-path <INPUT_PATH>");
    }
    return extract(*app);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out;
    std::ostringstream err;
    // CLI11 writes the help, version or error text into the two streams. Status 0 (help and
    // version) stays 0; every other status becomes 2.
    int status = app->exit(error, out, err);
    return CommandLineExit{status == 0 ? 0 : 2, out.str(), err.str()};
  }
}

Args parse_args(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  // A negative argc reserves nothing and the loop below runs no times.
  arguments.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  auto result = parse_command_line(arguments);
  if (auto* args = std::get_if<Args>(&result)) return std::move(*args);
  const CommandLineExit& exit = std::get<CommandLineExit>(result);
  std::fwrite(exit.out.data(), 1, exit.out.size(), stdout);
  std::fwrite(exit.err.data(), 1, exit.err.size(), stderr);
  std::fflush(stdout);
  // std::exit does not return, so after an error, help or version no Args is ever produced.
  std::exit(exit.status);
}

}  // namespace model_beacon
