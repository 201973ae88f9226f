/*
 * Tests parse_command_line through two helpers. parse puts a program path before the given
 * arguments, and parse_ok records a failure and returns default Args when the parse exits instead.
 * The cases fix the defaults, the spellings of options and values that are accepted, and the
 * inputs that end with status 2 and an error text only. They also check the suggestion for a
 * misspelled platform, the help and version texts, and the Jaro similarity behind the suggestion.
 */
#include "cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace model_beacon {
namespace {

std::variant<Args, CommandLineExit> parse(std::vector<std::string> rest) {
  // The first element stands where the program's path stands in argv.
  rest.insert(rest.begin(), "/usr/local/bin/model_beacon");
  return parse_command_line(rest);
}

Args parse_ok(std::vector<std::string> rest) {
  auto result = parse(rest);
  if (auto* exit = std::get_if<CommandLineExit>(&result)) {
    ADD_FAILURE() << "unexpected exit " << exit->status << ": " << exit->err;
    // Default Args let the field checks that follow still run and report.
    return {};
  }
  return std::get<Args>(result);
}

TEST(CommandLine, SkipConversionWithOutputOnlyTakesDefaults) {
  Args args = parse_ok({"-o", "out", "--skip-conversion"});
  // With --skip-conversion, -o alone is enough: no input path, platform both, no server, port
  // 8000.
  EXPECT_FALSE(args.input_path.has_value());
  EXPECT_EQ(args.target_platform, TargetPlatform::Both);
  EXPECT_EQ(args.output_path, "out");
  EXPECT_FALSE(args.start_server);
  EXPECT_EQ(args.port, 8000);
  EXPECT_TRUE(args.skip_conversion);
}

TEST(CommandLine, InputAndOutputTakeDefaults) {
  Args args = parse_ok({"-i", "in", "-o", "out"});
  ASSERT_TRUE(args.input_path.has_value());
  EXPECT_EQ(*args.input_path, "in");
  EXPECT_EQ(args.output_path, "out");
  EXPECT_FALSE(args.skip_conversion);
  EXPECT_EQ(args.port, 8000);
}

TEST(CommandLine, AcceptedValueForms) {
  struct Case {
    std::vector<std::string> rest;
    TargetPlatform platform;
    std::int64_t port;
  };
  // The port is read as a signed 64-bit decimal with no port range check, so negative, zero, above
  // 65535, a leading zero or plus sign and both int64 limits all parse. Options take their value
  // attached, after '=', or as the next argument, in any order.
  const Case cases[] = {
      {{"-i", "in", "-o", "out", "--start-server", "--port", "80"}, TargetPlatform::Both, 80},
      {{"-i", "in", "-o", "out", "--start-server", "--port=-1"}, TargetPlatform::Both, -1},
      {{"-i", "in", "-o", "out", "--start-server", "--port", "0"}, TargetPlatform::Both, 0},
      {{"-i", "in", "-o", "out", "--start-server", "--port", "70000"}, TargetPlatform::Both, 70000},
      {{"-i", "in", "-o", "out", "--start-server", "--port", "010"}, TargetPlatform::Both, 10},
      {{"-i", "in", "-o", "out", "--start-server", "--port=+8"}, TargetPlatform::Both, 8},
      {{"-i", "in", "-o", "out", "--start-server", "--port", "9223372036854775807"},
       TargetPlatform::Both, INT64_MAX},
      {{"-i", "in", "-o", "out", "--start-server", "--port=-9223372036854775808"},
       TargetPlatform::Both, INT64_MIN},
      {{"-iin", "-oout", "--target-platform", "ios"}, TargetPlatform::Ios, 8000},
      {{"--input-path=in", "--output-path=out", "--target-platform=android"},
       TargetPlatform::Android, 8000},
      {{"-o", "out", "-i", "in", "--target-platform", "both"}, TargetPlatform::Both, 8000},
  };
  for (const Case& c : cases) {
    // The last argument names the case when a check fails.
    SCOPED_TRACE(c.rest.back());
    Args args = parse_ok(c.rest);
    EXPECT_EQ(args.target_platform, c.platform);
    EXPECT_EQ(args.port, c.port);
  }
}

TEST(CommandLine, ErrorsExitWithStatus2OnStandardError) {
  // Each case must exit with status 2, nothing on standard output and a message on standard error.
  // Note "--port -1" fails while "--port=-1" parses, and "-o -x" fails: a separate value starting
  // with '-' is not taken as a value. Other cases include flags given a value or given twice,
  // platforms not spelled exactly in lower case, and ports that are not plain decimal or overflow
  // int64. Empty paths, stray or unknown arguments, and --help or --version with a value fail as
  // well.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-o", "out"},
      {"-i", "in"},
      {"-i", "in", "-o", "out", "--skip-conversion"},
      {"-i", "in", "-o", "out", "--port", "80"},
      {"-i", "in", "-o", "out", "--start-server", "true"},
      {"-i", "in", "-o", "out", "--start-server=true"},
      {"-i", "in", "-o", "out", "--start-server", "--start-server"},
      {"-o", "out", "--skip-conversion", "--skip-conversion"},
      {"-i", "in", "-o", "out", "--target-platform", "iOS"},
      {"-i", "in", "-o", "out", "--target-platform", "IOS"},
      {"-i", "in", "-o", "out", "--target-platform", " ios"},
      {"-i", "in", "-o", "out", "--target-platform", "and"},
      {"-i", "in", "-o", "out", "--target-platform", "ios", "--target-platform", "ios"},
      {"-i", "in", "-o", "out", "--start-server", "--port", "-1"},
      {"-i", "in", "-o", "out", "--start-server", "--port", "8a"},
      {"-i", "in", "-o", "out", "--start-server", "--port", " 8"},
      {"-i", "in", "-o", "out", "--start-server", "--port", "0x10"},
      {"-i", "in", "-o", "out", "--start-server", "--port="},
      {"-i", "in", "-o", "out", "--start-server", "--port", "9223372036854775808"},
      {"-i", "in", "-o", "out", "--start-server", "--port=-9223372036854775809"},
      {"-i", "in", "-o", ""},
      {"-i", "", "-o", "out"},
      {"-i", "in", "-o", "out", "-o", "out"},
      {"-i", "in", "--input", "out"},
      {"-i", "in", "-o"},
      {"-i", "in", "-o", "-x"},
      {"-i", "in", "-o", "out", "extra"},
      {"-i", "in", "-o", "out", "--unknown"},
      {"-i", "in", "-o", "out", "--help=x"},
      {"-i", "in", "-o", "out", "--version=yes"},
  };
  for (const auto& rest : cases) {
    std::string shown;
    // Brackets show where each argument begins and ends, so empty and space-led ones are visible
    // in the trace.
    for (const auto& a : rest) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    auto result = parse(rest);
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(result));
    const auto& exit = std::get<CommandLineExit>(result);
    EXPECT_EQ(exit.status, 2);
    EXPECT_TRUE(exit.out.empty());
    EXPECT_FALSE(exit.err.empty());
  }
}

TEST(CommandLine, MisspelledPlatformSuggestsTheNearestValue) {
  auto result = parse({"-i", "in", "-o", "out", "--target-platform", "andriod"});
  ASSERT_TRUE(std::holds_alternative<CommandLineExit>(result));
  const std::string& err = std::get<CommandLineExit>(result).err;
  // The message quotes the bad value, lists the allowed ones and names the nearest.
  EXPECT_NE(err.find("'andriod'"), std::string::npos);
  EXPECT_NE(err.find("android, ios, both"), std::string::npos);
  EXPECT_NE(err.find("a similar value exists: 'android'"), std::string::npos);

  // A value near none of the three gets no suggestion line.
  result = parse({"-i", "in", "-o", "out", "--target-platform", "xyz"});
  EXPECT_EQ(std::get<CommandLineExit>(result).err.find("similar"), std::string::npos);
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  auto short_help = std::get<CommandLineExit>(parse({"-h"}));
  auto long_help = std::get<CommandLineExit>(parse({"--help"}));
  EXPECT_EQ(short_help.status, 0);
  EXPECT_TRUE(short_help.err.empty());
  EXPECT_EQ(short_help.out, long_help.out);
  const std::string& help = short_help.out;
  EXPECT_NE(help.find("A standalone tool to convert and host ORVEX[AR] compatible 3D models."),
            std::string::npos);
  EXPECT_NE(help.find("Usage: model_beacon [OPTIONS] --output-path <OUTPUT_PATH>"),
            std::string::npos);
  // The six options in order, then help and version.
  std::size_t at = 0;
  // Each search starts where the previous option was found, so the options must appear in this
  // order.
  for (const char* option : {"--input-path", "--target-platform", "--output-path",
                             "--start-server", "--port", "--skip-conversion", "--help",
                             "--version"}) {
    std::size_t found = help.find(option, at);
    ASSERT_NE(found, std::string::npos) << option;
    at = found;
  }
  // The defaults appear in the help as =both and =8000.
  EXPECT_NE(help.find("=both"), std::string::npos);
  EXPECT_NE(help.find("=8000"), std::string::npos);

  for (const char* flag : {"-V", "--version"}) {
    auto version = std::get<CommandLineExit>(parse({flag}));
    EXPECT_EQ(version.status, 0);
    // Both spellings print the program name and version with a line break and exit 0.
    EXPECT_EQ(version.out, "model_beacon 3.18.1\n");
  }
}

TEST(TargetPlatform, ExactMatchAndIgnoreCase) {
  EXPECT_EQ(std::get<TargetPlatform>(parse_target_platform("android", false)),
            TargetPlatform::Android);
  EXPECT_EQ(std::get<TargetPlatform>(parse_target_platform("ios", false)), TargetPlatform::Ios);
  EXPECT_EQ(std::get<TargetPlatform>(parse_target_platform("both", false)), TargetPlatform::Both);
  // Case is ignored only when the second argument asks for it, and a prefix such as "bot" is
  // refused either way.
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_target_platform("Both", false)));
  EXPECT_EQ(std::get<TargetPlatform>(parse_target_platform("Both", true)), TargetPlatform::Both);
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_target_platform("bot", true)));
  // Not valid UTF-8: rejected, shown with a replacement character.
  auto bad = parse_target_platform("io\xff", false);
  ASSERT_TRUE(std::holds_alternative<std::string>(bad));
  // \xef\xbf\xbd is U+FFFD in UTF-8: the rejected value is shown through the lossy conversion.
  EXPECT_NE(std::get<std::string>(bad).find("io\xef\xbf\xbd"), std::string::npos);
  // The allowed values, in the order the error message lists them.
  EXPECT_EQ(target_platform_values(), (std::vector<std::string>{"android", "ios", "both"}));
}

TEST(JaroSimilarity, KnownValues) {
  // Two empty strings count as equal, and one empty against a non-empty one as wholly different.
  EXPECT_DOUBLE_EQ(jaro_similarity("", ""), 1.0);
  EXPECT_DOUBLE_EQ(jaro_similarity("abc", ""), 0.0);
  EXPECT_DOUBLE_EQ(jaro_similarity("ios", "ios"), 1.0);
  // Here all 6 letters match and TH/HT are one transposition: (6/6 + 6/6 + 5/6) / 3 = 0.944444.
  EXPECT_NEAR(jaro_similarity("MARTHA", "MARHTA"), 0.944444, 1e-6);
  // Here D, I, O and N match with none out of order: (4/5 + 4/8 + 4/4) / 3 = 0.766667.
  EXPECT_NEAR(jaro_similarity("DIXON", "DICKSONX"), 0.766667, 1e-6);
  // Here all 7 letters match and IO/OI is one transposition: (7/7 + 7/7 + 6/7) / 3 = 0.952381.
  EXPECT_NEAR(jaro_similarity("andriod", "android"), 0.952381, 1e-6);
  EXPECT_DOUBLE_EQ(jaro_similarity("abc", "xyz"), 0.0);
  // Multi-byte characters count once.
  EXPECT_DOUBLE_EQ(jaro_similarity("\xc3\xa9", "\xc3\xa9"), 1.0);
  // The é and the e are one code point each and do not match, so the result is 0.
  EXPECT_DOUBLE_EQ(jaro_similarity("\xc3\xa9", "e"), 0.0);
}

}  // namespace
}  // namespace model_beacon
