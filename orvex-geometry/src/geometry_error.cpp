/*
 * Renders GeometryError values as text and throws them. geometry_error_message gives the
 * user-facing sentence for each alternative. geometry_error_debug gives a struct-like form that
 * names the alternative and its fields, with strings quoted by debug_quoted. raise builds an
 * ErrorReport from the message and the caller's source location and throws it. Both renderers
 * visit error.value through Overloaded with one lambda per alternative, so an alternative without
 * a lambda in each one fails to compile.
 */
#include "orvex_geometry/geometry_error.hpp"

#include <string_view>

#include "platform/number_text.hpp"
#include "platform/overloaded.hpp"
#include "platform/text.hpp"

namespace orvex_geometry {

namespace {

using platform::debug_quoted;
using platform::Overloaded;

using E = GeometryError;

// Writes a point as "Name { x: …, y: …, z: … }". type_name lets the same layout be labelled Vec3
// for grid axes.
void append_point(std::string& out, std::string_view type_name, const Point& p) {
  out += type_name;
  out += " { x: ";
  platform::append_number(out, p.x);
  out += ", y: ";
  platform::append_number(out, p.y);
  out += ", z: ";
  platform::append_number(out, p.z);
  out += " }";
}

// The three vertex indices are printed in their stored order.
std::string triangle_debug(const Triangle& t) {
  return "Triangle { vertices: [" + std::to_string(t.vertices[0]) + ", " +
         std::to_string(t.vertices[1]) + ", " + std::to_string(t.vertices[2]) + "] }";
}

// Joins the N points with ", " inside square brackets, each labelled with type_name.
template <std::size_t N>
std::string points_debug(const std::array<Point, N>& points, std::string_view type_name) {
  std::string out = "[";
  for (std::size_t i = 0; i < N; ++i) {
    if (i != 0) out += ", ";
    append_point(out, type_name, points[i]);
  }
  out += ']';
  return out;
}

}  // namespace

// Only alternatives with fields put them into the sentence; the others give a fixed text.
std::string geometry_error_message(const GeometryError& error) {
  return std::visit(
      Overloaded{
          [](const E::PropertyTypeMismatch&) -> std::string {
            return "Mismatch between property type and values";
          },
          [](const E::StreamExhausted&) -> std::string {
            return "Try to pull an already exhausted stream again";
          },
          [](const E::NotEnoughPointsForConcaveHull&) -> std::string {
            return "Cannot calculate the concave hull for less than 3 vertices";
          },
          [](const E::PropertyNotFound&) -> std::string { return "Desired property was not found"; },
          [](const E::NamedPropertyNotFound& e) -> std::string {
            return "Property by the name of \"" + e.name + "\" not found.";
          },
          [](const E::BrokenConcaveHull&) -> std::string {
            return "Was not able to calculate the geometry hull of this object.";
          },
          [](const E::NoPartsForCollection& e) -> std::string {
            // The closing quote wraps the name and id together. Example: name a and id 7 end the
            // text with geometry "a (7)".
            return "At least one tile is required to create the collection from parts for "
                   "geometry \"" +
                   e.feature_name + " (" + std::to_string(e.feature_id) + ")\".";
          },
          [](const E::EmptyCollection&) -> std::string { return "The collection is empty."; },
          [](const E::InvalidRegionFlags&) -> std::string {
            return "Voxet Region Flags data is corrupt.";
          },
          [](const E::InvalidGridOrientation&) -> std::string {
            return "Parallel vectors are not valid to describe a Grid.";
          },
          [](const E::InvalidSGrid& e) -> std::string { return "Invalid SGrid: " + e.msg; },
          [](const E::InvalidSGridPropertyOutputType&) -> std::string {
            return "It is currently not possible to create this output for point-based "
                   "properties.";
          },
          [](const E::InvalidElevationGrid& e) -> std::string {
            return "Voxet is not a valid elevation grid (" + e.msg + ")";
          },
          [](const E::InvalidHex& e) -> std::string { return "Invalid hex code: " + e.hex; },
          [](const E::InvalidGeologicalProfile& e) -> std::string {
            return "Invalid geological profile line " + std::to_string(e.line_idx) + ": " + e.msg;
          },
          [](const E::NormalizedZeroNormal&) -> std::string {
            return "Tried to normalize a zero normal. This might indicate that a geometry "
                   "contains alternating normals";
          },
          [](const E::DegeneratedTriangle& e) -> std::string {
            // The broken triangle's indices come first, then its vertex positions after a newline
            // and tab.
            return "Encountered a degenerated triangle: " + triangle_debug(e.broken) + "\n\t " +
                   points_debug(e.vertices, "Point");
          },
      },
      error.value);
}

// Mirrors each alternative as its name followed by its fields in braces, with string fields
// quoted. Example: NamedPropertyNotFound { name: <quoted name> }.
std::string geometry_error_debug(const GeometryError& error) {
  return std::visit(
      Overloaded{
          [](const E::PropertyTypeMismatch&) -> std::string { return "PropertyTypeMismatch"; },
          [](const E::StreamExhausted&) -> std::string { return "StreamExhausted"; },
          [](const E::NotEnoughPointsForConcaveHull&) -> std::string {
            return "NotEnoughPointsForConcaveHull";
          },
          [](const E::PropertyNotFound&) -> std::string { return "PropertyNotFound"; },
          [](const E::NamedPropertyNotFound& e) -> std::string {
            return "NamedPropertyNotFound { name: " + debug_quoted(e.name) + " }";
          },
          [](const E::BrokenConcaveHull&) -> std::string { return "BrokenConcaveHull"; },
          [](const E::NoPartsForCollection& e) -> std::string {
            return "NoPartsForCollection { feature_name: " + debug_quoted(e.feature_name) +
                   ", feature_id: " + std::to_string(e.feature_id) + " }";
          },
          [](const E::EmptyCollection&) -> std::string { return "EmptyCollection"; },
          [](const E::InvalidRegionFlags&) -> std::string { return "InvalidRegionFlags"; },
          [](const E::InvalidGridOrientation& e) -> std::string {
            std::string out = "InvalidGridOrientation { axis: (";
            // Each axis vector is printed in Vec3 form, and the vectors are joined with commas
            // inside parentheses.
            for (std::size_t i = 0; i < e.axis.size(); ++i) {
              if (i != 0) out += ", ";
              append_point(out, "Vec3", e.axis[i]);
            }
            return out + ") }";
          },
          [](const E::InvalidSGrid& e) -> std::string {
            return "InvalidSGrid { msg: " + debug_quoted(e.msg) + " }";
          },
          [](const E::InvalidSGridPropertyOutputType&) -> std::string {
            return "InvalidSGridPropertyOutputType";
          },
          [](const E::InvalidElevationGrid& e) -> std::string {
            return "InvalidElevationGrid { msg: " + debug_quoted(e.msg) + " }";
          },
          [](const E::InvalidHex& e) -> std::string {
            return "InvalidHex { hex: " + debug_quoted(e.hex) + " }";
          },
          [](const E::InvalidGeologicalProfile& e) -> std::string {
            return "InvalidGeologicalProfile { line_idx: " + std::to_string(e.line_idx) +
                   ", msg: " + debug_quoted(e.msg) + " }";
          },
          [](const E::NormalizedZeroNormal&) -> std::string { return "NormalizedZeroNormal"; },
          [](const E::DegeneratedTriangle& e) -> std::string {
            return "DegeneratedTriangle { broken: " + triangle_debug(e.broken) +
                   ", vertices: " + points_debug(e.vertices, "Point") + " }";
          },
      },
      error.value);
}

platform::ErrorReport geometry_error_report(const GeometryError& error,
                                            std::source_location location) {
  // The report carries the user-facing message, not the debug form.
  return platform::ErrorReport(geometry_error_message(error), location);
}

void raise(const GeometryError& error, std::source_location location) {
  // raise always throws, so control never returns to its caller.
  throw geometry_error_report(error, location);
}

}  // namespace orvex_geometry
