#pragma once
// ObjLoadError: the error enumeration of the OBJ and MTL loader, each variant
// with a fixed message, and ObjLoadFailure: such an error with the line where
// it was found. The loader knows nothing of error reports; its caller turns a
// failure into one.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace obj_loader {

enum class ObjLoadError : std::uint8_t {
  OpenFileFailed = 0,
  ReadError = 1,
  UnrecognizedCharacter = 2,  // never raised
  PositionParseError = 3,
  ScalingByZeroError = 4,
  ColorParseError = 5,
  NormalParseError = 6,
  TexcoordParseError = 7,
  FaceParseError = 8,
  MaterialParseError = 9,
  InvalidObjectName = 10,
  InvalidPolygon = 11,
  FaceVertexOutOfBounds = 12,
  FaceTexCoordOutOfBounds = 13,
  FaceNormalOutOfBounds = 14,
  FaceColorOutOfBounds = 15,
  InvalidLoadOptionConfig = 16,  // never raised
  GenericFailure = 17,           // never raised
  // A model has more distinct vertices (or, with separate index lists, more
  // distinct positions, texture coordinates or normals) than a 32-bit index
  // can number.
  TooManyVertices = 18,
  // Material libraries are named again, each after another one, so often
  // that making their names select their materials again would take far
  // longer than reading the lines of the file.
  TooManyLibrarySwitches = 19,
};

// The fixed message ("face parse error", ...).
std::string_view message(ObjLoadError error) noexcept;
// The debugging form: the variant name alone ("FaceParseError").
std::string_view debug_name(ObjLoadError error) noexcept;

// A failed load or library parse.
struct ObjLoadFailure {
  ObjLoadFailure() = default;
  ObjLoadFailure(ObjLoadError error, std::uint64_t line, std::string library = {},
                 std::uint64_t library_line = 0)
      : error(error), line(line), library(std::move(library)), library_line(library_line) {}

  ObjLoadError error = ObjLoadError::GenericFailure;
  // 1-based line of the text being read where the failure was found, 0 when
  // it belongs to no line. For a failure found when a model is closed, the
  // line of the face that failed.
  std::uint64_t line = 0;
  // For a failure of a material library remembered by load_obj_models: the
  // library as the "mtllib" line names it, and the line of the library's own
  // text (0 when the library did not open). `line` is then the "mtllib" line.
  std::string library;
  std::uint64_t library_line = 0;

  bool operator==(const ObjLoadFailure&) const = default;
};

}  // namespace obj_loader
