#pragma once
// The run sequence: output preparation, conversion, index, hosting.

#include "cli.hpp"
#include "platform/error_report.hpp"

namespace model_beacon {

// Creates `<output>/api`, converts the input tree and writes the index
// (unless the conversion is skipped) and hosts the output folder when asked.
// Returns the exit status: 0, or 1 when the server could not start (it has
// printed why). Failures of the conversion or the index are thrown as
// ErrorReport.
int run(const Args& args);

// Reads the command line (which ends the process itself on errors, help and
// version), then runs.
int run_main(int argc, const char* const* argv);

// Writes "Error: " + the report's long form + a line break to standard error.
void print_error_report(const platform::ErrorReport& report);

// The process entry: run_main, with every report printed and status 1.
int program_main(int argc, const char* const* argv);

}  // namespace model_beacon
