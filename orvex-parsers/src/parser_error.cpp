/*
 * Builds the user-facing and debugging texts for each ParserError alternative, and turns an error
 * into an ErrorReport. message() gives the text a report carries; debug_form() spells out the
 * alternative's name and fields. Both visit the variant with one lambda per alternative and format
 * every number through the same helper.
 */
#include "orvex_parsers/parser_error.hpp"

#include "platform/number_text.hpp"
#include "platform/overloaded.hpp"
#include "platform/text.hpp"

namespace orvex_parsers {

namespace {

using platform::Overloaded;

// Numbers go through one helper, so messages and debugging forms print them alike.
std::string num(double v) { return platform::number_text(v); }

}  // namespace

std::string ParserError::message() const {
  using E = ParserError;
  // std::visit requires a lambda for every alternative, so adding an alternative without adding a
  // text here fails to compile.
  return std::visit(
      Overloaded{
          [](const E::InvalidSyntax& e) { return "invalid syntax: '" + e.t + "' "; },
          [](const E::InvalidFile& e) { return "invalid file : '" + e.filename + "'"; },
          [](const E::InvalidGeometry& e) {
            // Example: f_type "OBJ" and msg "X" give "File (type: OBJ) cannot be parsed into a
            // valid geometry: X.".
            return "File (type: " + e.f_type + ") cannot be parsed into a valid geometry: " +
                   e.msg + ".";
          },
          [](const E::IncompleteFile&) { return std::string("The file is incomplete"); },
          [](const E::VoxetNotOrthogonal&) {
            // Field-less alternatives wrap their literal in std::string so that every lambda
            // returns the same type, which std::visit needs.
            return std::string(
                "Voxet axes are not orthogonal! Non-Orthogonal Voxets are not supported "
                "currently.");
          },
          [](const E::OneDimensionalVoxet&) {
            return std::string("One dimensional grids are not yet supported.");
          },
          [](const E::BrokenGSurf& e) { return "GSurf is broken: " + e.msg; },
          [](const E::IncompatibleProperties& e) { return "Incompatible properties: " + e.msg; },
          [](const E::IncompatibleZAxis& e) {
            return "Z-axis type is incompatible with geometry, parsing options or feature "
                   "class: " +
                   e.msg + ".";
          },
          [](const E::InvalidTimestamp& e) {
            // The expected format is shown in backticks; the timestamp that was received is shown
            // bare.
            return "Expected timestamp in the `" + e.format + "`, got " + e.timestamp;
          },
          [](const E::NonLocalPath& e) {
            // The message names the child first and then the root, while the debugging form lists
            // root before child.
            return "Requested a non-local path: " + e.child + " is not a subdirectory of " +
                   e.root;
          },
          [](const E::ProfilePointOutsideOfPositionLine& e) {
            return "Point outside of tolerated line length (Max len = " +
                   num(e.max_accepted_length) + ", point length = " + num(e.point_length) + ")";
          },
          [](const E::ProfilePointOutsideOfEpsilonDistance& e) {
            return "Point located outside of epsilon distance. Distance: " +
                   num(e.point_distance) + ", Accepted distance: " + num(e.epsilon_distance);
          },
          [](const E::ProfileInputBoxTooShifted& e) {
            // The shift appears without a label, and the tolerated distance follows it.
            return "Bounding Box origin outside of tolerated margin. " +
                   num(e.translation_length) +
                   ", Tolerated distance: " + num(e.accepted_distance);
          },
          [](const E::ProfileInputBoxTooLarge& e) {
            // box_scaling's first value is reported as x and its second as y.
            return "Bounding Box size outside of tolerated margin. x: " +
                   num(e.box_scaling.first) + ", y: " + num(e.box_scaling.second) +
                   ", Tolerated scale: " + num(e.margin);
          },
      },
      value);
}

// String fields are wrapped by platform::debug_quoted and numbers by num, giving forms such as
// "InvalidSyntax { t: <quoted t> }".
std::string ParserError::debug_form() const {
  using E = ParserError;
  // Only the lambdas that format string fields capture this helper; the others capture nothing.
  auto s = [](const std::string& t) { return platform::debug_quoted(t); };
  return std::visit(
      Overloaded{
          [&](const E::InvalidSyntax& e) { return "InvalidSyntax { t: " + s(e.t) + " }"; },
          [&](const E::InvalidFile& e) {
            return "InvalidFile { filename: " + s(e.filename) + " }";
          },
          [&](const E::InvalidGeometry& e) {
            return "InvalidGeometry { f_type: " + s(e.f_type) + ", msg: " + s(e.msg) + " }";
          },
          [](const E::IncompleteFile&) { return std::string("IncompleteFile"); },
          [](const E::VoxetNotOrthogonal&) { return std::string("VoxetNotOrthogonal"); },
          [](const E::OneDimensionalVoxet&) { return std::string("OneDimensionalVoxet"); },
          [&](const E::BrokenGSurf& e) { return "BrokenGSurf { msg: " + s(e.msg) + " }"; },
          [&](const E::IncompatibleProperties& e) {
            return "IncompatibleProperties { msg: " + s(e.msg) + " }";
          },
          [&](const E::IncompatibleZAxis& e) {
            return "IncompatibleZAxis { msg: " + s(e.msg) + " }";
          },
          [&](const E::InvalidTimestamp& e) {
            return "InvalidTimestamp { format: " + s(e.format) + ", timestamp: " +
                   s(e.timestamp) + " }";
          },
          [&](const E::NonLocalPath& e) {
            return "NonLocalPath { root: " + s(e.root) + ", child: " + s(e.child) + " }";
          },
          [](const E::ProfilePointOutsideOfPositionLine& e) {
            return "ProfilePointOutsideOfPositionLine { max_accepted_length: " +
                   num(e.max_accepted_length) + ", point_length: " + num(e.point_length) + " }";
          },
          [](const E::ProfilePointOutsideOfEpsilonDistance& e) {
            return "ProfilePointOutsideOfEpsilonDistance { epsilon_distance: " +
                   num(e.epsilon_distance) + ", point_distance: " + num(e.point_distance) +
                   " }";
          },
          [](const E::ProfileInputBoxTooShifted& e) {
            return "ProfileInputBoxTooShifted { translation_length: " +
                   num(e.translation_length) + ", accepted_distance: " +
                   num(e.accepted_distance) + " }";
          },
          [](const E::ProfileInputBoxTooLarge& e) {
            return "ProfileInputBoxTooLarge { box_scaling: (" + num(e.box_scaling.first) +
                   ", " + num(e.box_scaling.second) + "), margin: " + num(e.margin) + " }";
          },
      },
      value);
}

// The report carries message(), not debug_form().
platform::ErrorReport to_report(const ParserError& error, std::source_location loc) {
  return platform::ErrorReport(error.message(), loc);
}

// Always throws, so control never returns to the caller.
void raise(const ParserError& error, std::source_location loc) { throw to_report(error, loc); }

std::string line_cause(std::uint64_t line) { return "at line " + std::to_string(line); }

}  // namespace orvex_parsers
