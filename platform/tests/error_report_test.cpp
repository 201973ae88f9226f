/*
 * Checks ErrorReport's text forms. The short form and what() are the bare message. The long form
 * adds a "Caused by" section when there are causes and always a "Location" section naming the
 * statement that built the report. It also checks that causes and wrapping keep their order, and
 * pins os_error_message's "text (os error N)" form.
 */
#include "platform/error_report.hpp"

#include <gtest/gtest.h>

#include <ios>

namespace {

using platform::ErrorReport;

// The report is built here, so its location is this line; the long-form test reads it back with
// location() rather than hard-coding it.
ErrorReport made_here(std::vector<std::string> causes) {
  return ErrorReport("top message", std::move(causes));
}

TEST(ErrorReport, ShortFormIsTheMessage) {
  ErrorReport report("something failed");
  EXPECT_EQ(report.short_form(), "something failed");
  EXPECT_STREQ(report.what(), "something failed");
}

TEST(ErrorReport, LongFormByNumberOfCauses) {
  struct Case {
    std::vector<std::string> causes;
    std::string middle;
  };
  // One cause is indented four spaces with no index; several are numbered from 0 behind a
  // right-aligned index; none leaves out the whole section.
  const Case cases[] = {
      {{}, ""},
      {{"first"}, "\n\nCaused by:\n    first"},
      {{"first", "second", "third"},
       "\n\nCaused by:\n   0: first\n   1: second\n   2: third"},
  };
  for (const auto& c : cases) {
    ErrorReport report = made_here(c.causes);
    const auto& loc = report.location();
    std::string expected = "top message" + c.middle + "\n\nLocation:\n    " + loc.file + ":" +
                           std::to_string(loc.line) + ":" + std::to_string(loc.column);
    EXPECT_EQ(report.long_form(), expected);
  }
}

TEST(ErrorReport, LocationIsTheRaisingStatementRelativeToTheSourceRoot) {
  ErrorReport report("x");
  // Must stay directly below the construction, since __LINE__ - 1 names that line.
  const unsigned line = __LINE__ - 1;
  EXPECT_EQ(report.location().file, "platform/tests/error_report_test.cpp");
  EXPECT_EQ(report.location().line, line);
  EXPECT_GT(report.location().column, 0u);
}

TEST(ErrorReport, CausesAppendInOrder) {
  ErrorReport report("m");
  report.caused_by("a").caused_by("b");
  EXPECT_EQ(report.causes(), (std::vector<std::string>{"a", "b"}));
}

TEST(ErrorReport, WrappedInPutsTheMessageInFrontAndKeepsTheLocation) {
  ErrorReport report("inner", {"detail"});
  const auto loc = report.location();
  // The report is consumed as an rvalue; the location carried over is the inner report's.
  ErrorReport wrapped = std::move(report).wrapped_in("outer");
  EXPECT_EQ(wrapped.message(), "outer");
  EXPECT_EQ(wrapped.causes(), (std::vector<std::string>{"inner", "detail"}));
  EXPECT_EQ(wrapped.location().file, loc.file);
  EXPECT_EQ(wrapped.location().line, loc.line);
}

TEST(ErrorReport, OsErrorMessage) {
  EXPECT_EQ(platform::os_error_message(2), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::os_error_message(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory (os error 2)");
  EXPECT_EQ(platform::os_error_message(std::error_code(2, std::system_category())),
            "No such file or directory (os error 2)");
  // A code outside the generic and system categories falls back to its own message, with no "(os
  // error" suffix.
  const std::error_code other = std::make_error_code(std::io_errc::stream);
  EXPECT_EQ(platform::os_error_message(other), other.message());
}

}  // namespace
