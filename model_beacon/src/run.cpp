/*
 * Runs the program in a fixed order: it makes <output>/api, converts the input tree and writes the
 * feature index unless conversion is skipped, then hosts the output folder when asked.
 * program_main wraps the whole run. An ErrorReport, an allocation failure or any other
 * std::exception is printed to standard error and gives exit status 1.
 */
#include "run.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "driver_error.hpp"
#include "feature_index.hpp"
#include "hosting.hpp"
#include "input_walk.hpp"
#include "platform/folders.hpp"

namespace model_beacon {
namespace {

int host(const Args& args) { return host_output_folder(args.output_path, args.port) ? 0 : 1; }

}  // namespace

int run(const Args& args) {
  // Only the api folder is created here, before conversion, so that the index written at
  // api/features has its folder. The features folder is passed on to the conversion.
  const std::filesystem::path features_folder = args.output_path / "featurefiles" / "0";
  const std::filesystem::path api_folder = args.output_path / "api";
  if (const std::error_code error = platform::create_folder_with_parents(api_folder)) raise_fs_error(error);
  const std::filesystem::path index_path = api_folder / "features";

  if (!args.skip_conversion) {
    // The records and the geometry count the conversion returns are all the index needs.
    ConversionResult result = convert_input_tree(*args.input_path, args.output_path,
                                                 features_folder, args.target_platform);
    write_feature_index(result.records, index_path, result.geometry_count);
  }
  // Without --start-server the run ends with status 0 once conversion and index are done.
  if (!args.start_server) return 0;
  return host(args);
}

int run_main(int argc, const char* const* argv) {
  Args args = parse_args(argc, argv);
  return run(args);
}

void print_error_report(const platform::ErrorReport& report) {
  // Standard output is flushed first so that text still pending there comes before the error line.
  std::fflush(stdout);
  std::string text = "Error: " + report.long_form() + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int program_main(int argc, const char* const* argv) {
  try {
    return run_main(argc, argv);
  } catch (const platform::ErrorReport& report) {
    print_error_report(report);
  } catch (const std::bad_alloc&) {
    print_error_report(platform::ErrorReport("memory allocation failed"));
  } catch (const std::exception& failure) {
    print_error_report(platform::ErrorReport(failure.what()));
  }
  // Reached only after one of the handlers above has printed its report.
  return 1;
}

}  // namespace model_beacon
