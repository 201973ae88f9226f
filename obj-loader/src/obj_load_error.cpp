/*
 * Maps each ObjLoadError to two texts, a short debug name and a readable message, through one
 * lookup shared by message() and debug_name(). The enum's numeric value indexes kTexts directly,
 * so the rows must stay in the enum's declaration order. Out-of-range values are not rejected;
 * they get the GenericFailure row.
 */
#include "obj_loader/obj_load_error.hpp"

#include <array>

namespace obj_loader {
namespace {

struct ErrorText {
  std::string_view name;
  std::string_view message;
};

// Row i holds the texts of the enumerator whose value is i, so a row added, dropped or moved out
// of order shifts every later error onto the wrong text.
constexpr std::array<ErrorText, 20> kTexts{{
    {"OpenFileFailed", "open file failed"},
    {"ReadError", "read error"},
    {"UnrecognizedCharacter", "unrecognized character"},
    {"PositionParseError", "position parse error"},
    {"ScalingByZeroError", "scaling (w) by zero"},
    {"ColorParseError", "color parse error (too many or too few components)"},
    {"NormalParseError", "normal parse error"},
    {"TexcoordParseError", "texcoord parse error"},
    {"FaceParseError", "face parse error"},
    {"MaterialParseError", "material parse error"},
    {"InvalidObjectName", "invalid object name"},
    {"InvalidPolygon", "invalid polygon"},
    {"FaceVertexOutOfBounds", "face vertex index out of bounds"},
    {"FaceTexCoordOutOfBounds", "face texcoord index out of bounds"},
    {"FaceNormalOutOfBounds", "face normal index out of bounds"},
    {"FaceColorOutOfBounds", "face vertex color index out of bounds"},
    {"InvalidLoadOptionConfig", "mutually exclusive load options"},
    {"GenericFailure", "generic failure"},
    {"TooManyVertices", "too many distinct vertices for 32-bit indices"},
    {"TooManyLibrarySwitches", "material libraries named again too often for the size of the file"},
}};

const ErrorText& text_of(ObjLoadError error) noexcept {
  const auto i = static_cast<std::size_t>(error);
  // A value cast from an integer outside the 20 rows falls back to the GenericFailure row instead
  // of reading past the array, which keeps the lookup noexcept.
  return kTexts[i < kTexts.size() ? i : static_cast<std::size_t>(ObjLoadError::GenericFailure)];
}

}  // namespace

std::string_view message(ObjLoadError error) noexcept { return text_of(error).message; }
std::string_view debug_name(ObjLoadError error) noexcept { return text_of(error).name; }

}  // namespace obj_loader
