/*
 * Parses MTL text from a ByteInput into a MaterialLibrary. MtlParser pulls lines through a
 * LineReader, turns each into UTF-8 text, trims it and dispatches on its first token. material_
 * collects statements until the next "newmtl" or the end of input, when close_material() appends
 * it to library_. The first failing statement ends the parse with that line's number, and keywords
 * it does not know are kept as text in extra_params.
 */
#include "obj_loader/parse_mtl.hpp"

#include <string>

#include "line_reader.hpp"

namespace obj_loader {
namespace {

using Error = std::optional<ObjLoadError>;

// Fills a local Rgb first and assigns the field only when every component parses, so a failing
// line never leaves the field half-written. For example, "Kd 1" runs out of tokens and fails with
// MaterialParseError. Tokens after the last component are ignored.
Error read_rgb(Tokens& tokens, std::optional<Rgb>& field) {
  Rgb rgb;
  for (double& value : rgb) {
    std::string_view token;
    if (!tokens.next(token) || !parse_number(token, value)) return ObjLoadError::MaterialParseError;
  }
  field = rgb;
  return std::nullopt;
}

// Only the first token is read; anything after it on the line is ignored.
Error read_scalar(Tokens& tokens, std::optional<double>& field) {
  std::string_view token;
  double value;
  if (!tokens.next(token) || !parse_number(token, value)) return ObjLoadError::MaterialParseError;
  field = value;
  return std::nullopt;
}

// Takes the whole trimmed rest of the line rather than one token, so a map path containing blanks
// is kept whole; an empty rest fails.
Error read_map(std::string_view text, std::optional<std::string>& field) {
  if (text.empty()) return ObjLoadError::MaterialParseError;
  field = std::string(text);
  return std::nullopt;
}

class MtlParser {
 public:
  // The LineReader gets a window of 1 << 14 = 16384 bytes.
  explicit MtlParser(ByteInput& input) : reader_(input, 1 << 14) {}

  MtlParseResult run() {
    std::string_view raw;
    while (reader_.next(raw)) {
      // line_text may build its result in scratch_, so the view handed to handle_line is only
      // valid until the next line is read.
      if (Error e = handle_line(trim(line_text(raw, scratch_)))) {
        return ObjLoadFailure{*e, reader_.line_number()};
      }
    }
    // A failed read is reported one past the last line delivered, and the material in progress is
    // not kept.
    if (reader_.failed()) return ObjLoadFailure{ObjLoadError::ReadError, reader_.line_number() + 1};
    // The last material has no "newmtl" after it to close it, so it is closed here.
    close_material();
    return std::move(library_);
  }

 private:
  Error handle_line(std::string_view line) {
    Tokens tokens(line);
    std::string_view keyword;
    // A blank or all-white-space line has no keyword and is skipped.
    if (!tokens.next(keyword)) return std::nullopt;
    // The value of text statements: the line after the keyword, trimmed.
    const std::string_view text = trim(tokens.rest());
    // Statements seen before any "newmtl" fill a nameless material, which close_material() then
    // drops.
    ObjMaterial& m = material_;

    if (keyword == "newmtl") {
      // The previous material is closed before the new name is checked, so it is kept even when
      // this "newmtl" fails.
      close_material();
      if (text.empty()) return ObjLoadError::InvalidObjectName;
      material_.name = std::string(text);
      return std::nullopt;
    }
    if (keyword == "Ka") return read_rgb(tokens, m.ambient);
    if (keyword == "Kd") return read_rgb(tokens, m.diffuse);
    if (keyword == "Ks") return read_rgb(tokens, m.specular);
    if (keyword == "Ke") return read_rgb(tokens, m.emissive);
    if (keyword == "Ns") return read_scalar(tokens, m.shininess);
    if (keyword == "d") return read_scalar(tokens, m.dissolve);
    if (keyword == "Ni") return read_scalar(tokens, m.optical_density);
    if (keyword == "illum") {
      std::string_view token;
      std::uint8_t value;
      // parse_u8 limits the value to 0..255, so "illum 256" fails.
      if (!tokens.next(token) || !parse_u8(token, value)) return ObjLoadError::MaterialParseError;
      m.illumination = value;
      return std::nullopt;
    }
    if (keyword == "map_Ka") return read_map(text, m.ambient_map);
    if (keyword == "map_Kd") return read_map(text, m.diffuse_map);
    if (keyword == "map_Ks") return read_map(text, m.specular_map);
    if (keyword == "map_Ns" || keyword == "map_ns" || keyword == "map_NS") {
      return read_map(text, m.shininess_map);
    }
    if (keyword == "map_d") return read_map(text, m.dissolve_map);
    if (keyword == "map_Bump" || keyword == "map_bump" || keyword == "bump") {
      return read_map(text, m.normal_map);
    }
    // Only a "#" standing alone as a token is passed over here; a token such as "#x" reaches
    // extra_params.
    if (keyword == "#") return std::nullopt;
    // A repeated unknown keyword keeps only its last value.
    m.extra_params.insert_or_assign(std::string(keyword), std::string(text));
    return std::nullopt;
  }

  // A material with a name enters the list (and the map, replacing an
  // earlier entry of that name); one without is dropped.
  void close_material() {
    if (!material_.name.empty()) {
      // size() before the push_back is the index the new material gets. For example, the third
      // named material maps to 2.
      library_.names.insert_or_assign(material_.name, library_.materials.size());
      library_.materials.push_back(std::move(material_));
    }
    // Resets the moved-from member, so the next material starts from default values.
    material_ = ObjMaterial{};
  }

  LineReader reader_;
  std::string scratch_;
  ObjMaterial material_;
  MaterialLibrary library_;
};

}  // namespace

MtlParseResult parse_mtl(ByteInput& input) {
  MtlParser parser(input);
  return parser.run();
}

}  // namespace obj_loader
