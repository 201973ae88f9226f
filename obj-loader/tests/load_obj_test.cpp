// load_obj_models: a table of OBJ texts and the models (or the failure) they
// give, then the material libraries and the limits.

#include <algorithm>
#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "load_limits.hpp"
#include "obj_loader/load_obj.hpp"
#include "platform_testing/colliding_names.hpp"

namespace {

using namespace obj_loader;

template <class Values>
std::string list(const char* label, const Values& values) {
  if (values.empty()) return "";
  std::string out = std::string(" ") + label + "=";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    char digits[64];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, values[i]).ptr);
  }
  return out;
}

// "name: p=… c=… t=… n=… i=… s=… ti=… ni=… m=…", empty lists left out.
std::string describe(const ObjModel& model) {
  const ObjMesh& m = model.mesh;
  std::string out = model.name.str() + ":" + list("p", m.positions) + list("c", m.colors) +
                    list("t", m.tex_coords) + list("n", m.normals) + list("i", m.indices) +
                    list("s", m.face_sizes) + list("ti", m.tex_coord_indices) +
                    list("ni", m.normal_indices);
  if (m.material) out += " m=" + std::to_string(*m.material);
  return out;
}

// Libraries by name, each an MTL text; any other name does not open.
MaterialLibraryLoader libraries(std::map<std::string, std::string> texts,
                                std::vector<std::string>* asked = nullptr) {
  return [texts = std::move(texts), asked](std::string_view name) -> MtlParseResult {
    if (asked) asked->emplace_back(name);
    const auto found = texts.find(std::string(name));
    if (found == texts.end()) return ObjLoadFailure{ObjLoadError::OpenFileFailed, 0};
    MemoryInput input(found->second);
    return parse_mtl(input);
  };
}

// `read` with each library it reads given its name as identity, as a loader
// that knows its files does.
MaterialLibraryLoader with_identities(MaterialLibraryLoader read) {
  return [read = std::move(read)](std::string_view name) -> MtlParseResult {
    MtlParseResult result = read(name);
    if (auto* library = std::get_if<MaterialLibrary>(&result)) library->identity = name;
    return result;
  };
}

const std::map<std::string, std::string> kColours = {
    {"colours.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n"}};

// The models one per line, or "<variant>@<line>".
std::string outcome(const ObjLoadResult& result) {
  if (const auto* f = std::get_if<ObjLoadFailure>(&result)) {
    return std::string(debug_name(f->error)) + "@" + std::to_string(f->line);
  }
  std::string out;
  for (const ObjModel& model : std::get<ObjLoadSuccess>(result).models) {
    if (!out.empty()) out += "\n";
    out += describe(model);
  }
  return out;
}

std::string load(std::string_view text, const ObjLoadOptions& options,
                 const std::map<std::string, std::string>& mtl = kColours) {
  MemoryInput input(text);
  return outcome(load_obj_models(input, options, libraries(mtl)));
}

const ObjLoadOptions kTriangles{std::nullopt, true, true, false, false};  // the OBJ reader's
const ObjLoadOptions kPolygons{std::nullopt, true, false, false, false};
const ObjLoadOptions kSeparate{std::nullopt, false, false, false, false};

const char* const kQuad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST(LoadObj, StatementsAndTheirModels) {
  struct Case {
    std::string text;
    ObjLoadOptions options;
    std::string expected;
  };
  const std::string quad = kQuad;
  const Case cases[] = {
      // Every load yields a model; unnamed models count up.
      {"", kTriangles, "unnamed_object_0:"},
      {"", {"dir/cube", true, true, false, false}, "dir/cube_0:"},
      {"v 0 0 0\nf 1 1 1\ng\nf 1 1 1\n", {"c", true, true, false, false},
       "c_0: p=0,0,0 i=0,0,0\nc_1: p=0,0,0 i=0,0,0"},
      // Two names without faces between them: one model with the second;
      // a name stays for the models after it; blanks around it go.
      {"o a\no b\nv 0 0 0\nf 1 1 1\n", kTriangles, "b: p=0,0,0 i=0,0,0"},
      {"  g\t one two  \nv 0 0 0\nf 1 1 1\n", kTriangles, "one two: p=0,0,0 i=0,0,0"},
      // Positions: w divides, three more values are a colour.
      {"v 1 2 3 2\nf 1 1 1\n", kTriangles, "unnamed_object_0: p=0.5,1,1.5 i=0,0,0"},
      {"v 1 2 3 0.5 0 1\nf 1 1 1\n", kTriangles,
       "unnamed_object_0: p=1,2,3 c=0.5,0,1 i=0,0,0"},
      {"v 1 2 3 0\n", kTriangles, "ScalingByZeroError@1"},
      {"\nv 1 2 3 4 5\n", kTriangles, "ColorParseError@2"},
      {"v 1 2 3 4 5 6 7\n", kTriangles, "ColorParseError@1"},
      {"v 1 2 3 a b c\n", kTriangles, "ColorParseError@1"},
      {"v 1 2 3 w\n", kTriangles, "PositionParseError@1"},
      {"v 1 2\n", kTriangles, "PositionParseError@1"},
      {"v 1 2 0x3\n", kTriangles, "PositionParseError@1"},
      // Texture coordinates: u v, u v w (w dropped), a lone u (v = 0).
      {"v 0 0 0\nvt 0.5 0.25 0\nvt 0.75\nf 1/1 1/2 1/2\n", kTriangles,
       "unnamed_object_0: p=0,0,0,0,0,0 t=0.5,0.25,0.75,0 i=0,1,1"},
      {"vt\n", kTriangles, "TexcoordParseError@1"},
      {"vt 1 2 3 4\n", kTriangles, "TexcoordParseError@1"},
      {"vt 1 x\n", kTriangles, "TexcoordParseError@1"},
      // Normals: three numbers, the rest ignored.
      {"v 0 0 0\nvn 0 0 1 9\nf 1//1 1//1 1//1\n", kTriangles,
       "unnamed_object_0: p=0,0,0 n=0,0,1 i=0,0,0"},
      {"vn 0 0\n", kTriangles, "NormalParseError@1"},
      // Fans from the first vertex.
      {quad + "f 1 2 3 4\n", kTriangles,
       "unnamed_object_0: p=0,0,0,1,0,0,1,1,0,0,1,0 i=0,1,2,0,2,3"},
      {quad + "v 2 2 2\nf 1 2 3 4 5\n", kTriangles,
       "unnamed_object_0: p=0,0,0,1,0,0,1,1,0,0,1,0,2,2,2 i=0,1,2,0,2,3,0,3,4"},
      {"v 0 0 0\nv 1 1 1\nf 1\nl 1 2\n", kTriangles,
       "unnamed_object_0: p=0,0,0,1,1,1 i=0,0,0,0,1,1"},
      {"f\n", kTriangles, "InvalidPolygon@1"},
      // Without triangulation: face sizes, unless every face is a triangle;
      // points and lines dropped on request.
      {quad + "f 1 2 3 4\nf 1 2 3\n", kPolygons,
       "unnamed_object_0: p=0,0,0,1,0,0,1,1,0,0,1,0 i=0,1,2,3,0,1,2 s=4,3"},
      {quad + "f 1 2 3\n", kPolygons, "unnamed_object_0: p=0,0,0,1,0,0,1,1,0 i=0,1,2"},
      {quad + "f 1\nl 1 2\nf 2 3 4\n", {std::nullopt, true, false, true, true},
       "unnamed_object_0: p=1,0,0,1,1,0,0,1,0 i=0,1,2"},
      {quad + "f 1\nl 1 2\n", kPolygons, "unnamed_object_0: p=0,0,0,1,0,0 i=0,0,1 s=1,2"},
      // Relative references count back from the last value read so far.
      {"v 1 0 0\nv 2 0 0\nv 3 0 0\nf -1 -2 -3\n", kTriangles,
       "unnamed_object_0: p=3,0,0,2,0,0,1,0,0 i=0,1,2"},
      // References are checked when the model closes: a vertex defined later
      // is fine, a bad one fails on its face's line after earlier-line errors.
      {"f 1 2 3\nv 0 0 0\nv 1 1 1\nv 2 2 2\n", kTriangles,
       "unnamed_object_0: p=0,0,0,1,1,1,2,2,2 i=0,1,2"},
      {"v 0 0 0\nf 1 1 1\nf 2 2 2\nv 1 1 1\nf 1 2 2\n", kTriangles,
       "unnamed_object_0: p=0,0,0,1,1,1 i=0,0,0,1,1,1,0,1,1"},
      {"v 0 0 0\nf 0 1 1\n", kTriangles, "FaceVertexOutOfBounds@2"},
      {"v 0 0 0\nf -2 1 1\n", kTriangles, "FaceVertexOutOfBounds@2"},
      {"v 0 0 0\nf 0 1 1\nvt x\n", kTriangles, "TexcoordParseError@3"},
      {"v 0 0 0\nvt 0 0\nf 1/2 1 1\n", kTriangles, "FaceTexCoordOutOfBounds@3"},
      {"v 0 0 0\nvn 0 0 1\nf 1//2 1 1\n", kTriangles, "FaceNormalOutOfBounds@3"},
      // A texture reference in a file without texture coordinates is ignored.
      {"v 0 0 0\nf 1/5 1/5 1/5\n", kTriangles, "unnamed_object_0: p=0,0,0 i=0,0,0"},
      {"f 1/2/3/4\n", kTriangles, "FaceParseError@1"},
      {"f 1/2/3/\nv 0 0 0\nvt 0 0\nvt 1 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n", kTriangles,
       "unnamed_object_0: p=0,0,0 t=1,1 n=0,0,1 i=0,0,0"},
      {"f a\n", kTriangles, "FaceParseError@1"},
      {"f 99999999999999999999\n", kTriangles, "FaceParseError@1"},
      // One index per distinct triple.
      {quad + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\nf 1/2 3/3 4/4\n",
       kTriangles,
       "unnamed_object_0: p=0,0,0,1,0,0,1,1,0,0,1,0,0,0,0 t=0,0,1,0,1,1,0,1,1,0 "
       "i=0,1,2,0,2,3,4,2,3"},
      // Vertex colours belong to positions by number; colours that arrive
      // after the faces still count, and too few fail.
      {"v 0 0 0\nf 1 1 1\nv 1 1 1 1 0 0\n", kTriangles,
       "unnamed_object_0: p=0,0,0 c=1,0,0 i=0,0,0"},
      {"v 0 0 0\nv 1 1 1\nf 1 2 2\nv 2 2 2 1 0 0\n", kTriangles, "FaceColorOutOfBounds@3"},
      // Separate index lists: a vertex without a texture coordinate repeats
      // the last one, or takes the file's first.
      {"v 0 0 0\nv 1 0 0\nvt 0.5 0.5\nvt 1 1\nf 1 2/2 2\n", kSeparate,
       "unnamed_object_0: p=0,0,0,1,0,0 t=0.5,0.5,1,1 i=0,1,1 ti=0,1,1"},
      {"v 0 0 0 1 0 0\nvn 0 0 1\nf 1//1 1//1 1\n", kSeparate,
       "unnamed_object_0: p=0,0,0 c=1,0,0 n=0,0,1 i=0,0,0 ni=0,0,0"},
      // Materials: a change closes the model, the name stays; an unknown
      // name clears the material; one already current changes nothing.
      {"mtllib colours.mtl\nv 0 0 0\no a\nusemtl red\nf 1 1 1\nusemtl red\nf 1 1 1\n"
       "usemtl blue\nf 1 1 1\nusemtl nothing\nf 1 1 1\nusemtl nothing\n",
       kTriangles,
       "a: p=0,0,0 i=0,0,0,0,0,0 m=0\na: p=0,0,0 i=0,0,0 m=1\na: p=0,0,0 i=0,0,0"},
      {"usemtl red\nmtllib colours.mtl\nv 0 0 0\nf 1 1 1\n", kTriangles,
       "unnamed_object_0: p=0,0,0 i=0,0,0"},
      {"usemtl  \n", kTriangles, "MaterialParseError@1"},
      // A name that is not UTF-8 is read as Latin-1; comments and unknown
      // statements are passed over.
      {"# c\ns 1\nt a b\no Terraind\xe6k\n", kTriangles, "Terraind\xc3\xa6k:"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.text, c.options), c.expected) << c.text;
}

ObjLoadSuccess load_ok(std::string_view text, const std::map<std::string, std::string>& mtl,
                       std::vector<std::string>* asked = nullptr) {
  MemoryInput input(text);
  ObjLoadResult result = load_obj_models(input, kTriangles, libraries(mtl, asked));
  EXPECT_TRUE(std::holds_alternative<ObjLoadSuccess>(result)) << outcome(result);
  return std::get<ObjLoadSuccess>(std::move(result));
}

TEST(LoadObj, MaterialLibraries) {
  const std::map<std::string, std::string> mtl = {
      {"a.mtl", "newmtl x\nKd 1 0 0\nnewmtl y\nKd 0 1 0\n"},
      {"b.mtl", "newmtl x\nKd 0 0 1\n"},
      {"my lib.mtl", "newmtl z\n"},
      {"bad.mtl", "newmtl w\nKd 1\n"}};

  // Later libraries append; a name defined again points at the later one.
  ObjLoadSuccess two = load_ok("mtllib a.mtl\nmtllib b.mtl\nusemtl x\nv 0 0 0\nf 1 1 1\n", mtl);
  ASSERT_EQ(std::get<0>(two.materials).size(), 3u);
  EXPECT_EQ(two.models[0].mesh.material, 2u);

  // A name with blanks that opens is one library; one that does not is a
  // list, each entry loaded in turn, the failures passed over.
  std::vector<std::string> asked;
  ObjLoadSuccess spaced = load_ok("mtllib  my lib.mtl \n", mtl, &asked);
  EXPECT_EQ(std::get<0>(spaced.materials).at(0).name, "z");
  EXPECT_EQ(asked, std::vector<std::string>{"my lib.mtl"});
  asked.clear();
  ObjLoadSuccess listed = load_ok("mtllib none.mtl b.mtl other.mtl\n", mtl, &asked);
  EXPECT_EQ(std::get<0>(listed.materials).size(), 1u);
  EXPECT_EQ(asked, (std::vector<std::string>{"none.mtl b.mtl other.mtl", "none.mtl", "b.mtl",
                                             "other.mtl"}));

  // Without any material loaded, the last failure is the material result;
  // no library at all gives an empty list.
  ObjLoadSuccess failed = load_ok("\nmtllib bad.mtl\nmtllib none.mtl\n", mtl);
  EXPECT_EQ(std::get<1>(failed.materials),
            (ObjLoadFailure{ObjLoadError::OpenFileFailed, 3, "none.mtl", 0}));
  ObjLoadSuccess bad = load_ok("mtllib none.mtl\nmtllib bad.mtl\n", mtl);
  EXPECT_EQ(std::get<1>(bad.materials),
            (ObjLoadFailure{ObjLoadError::MaterialParseError, 2, "bad.mtl", 2}));
  ObjLoadSuccess mixed = load_ok("mtllib none.mtl\nmtllib a.mtl\n", mtl);
  EXPECT_EQ(std::get<0>(mixed.materials).size(), 2u);
  EXPECT_TRUE(std::get<0>(load_ok("v 0 0 0\n", mtl).materials).empty());
}

TEST(LoadObj, LibraryNamedAgainIsReadOnce) {
  // A library loader that knows its files hands a library named again back
  // by its identity alone; what a name means still follows the library
  // named last.
  const std::map<std::string, std::string> texts = {{"a.mtl", "newmtl x\nKd 1 0 0\n"},
                                                    {"b.mtl", "newmtl x\nKd 0 0 1\n"}};
  std::vector<std::string> read;
  const MaterialLibraryLoader known = [&](std::string_view name) -> MtlParseResult {
    const std::string file(name);
    MaterialLibrary library;
    if (std::find(read.begin(), read.end(), file) == read.end()) {
      read.push_back(file);
      MemoryInput input(texts.at(file));
      library = std::get<MaterialLibrary>(parse_mtl(input));
    }
    library.identity = file;
    return library;
  };
  const struct {
    std::string_view libraries;
    std::size_t material;  // the position "usemtl x" selects
  } cases[] = {
      {"mtllib a.mtl\nmtllib b.mtl\nmtllib a.mtl\n", 0},
      {"mtllib a.mtl\nmtllib b.mtl\nmtllib a.mtl\nmtllib b.mtl\n", 1},
      {"mtllib a.mtl\nmtllib a.mtl\nmtllib a.mtl\n", 0},
  };
  for (const auto& c : cases) {
    read.clear();
    ObjLoadOptions options;
    const std::string text = std::string(c.libraries) + "usemtl x\nv 0 0 0\nf 1 1 1\n";
    MemoryInput input(text);
    const ObjLoadResult result = load_obj_models(input, options, known);
    const ObjLoadSuccess& loaded = std::get<ObjLoadSuccess>(result);
    EXPECT_EQ(loaded.models.at(0).mesh.material, c.material) << c.libraries;
    EXPECT_EQ(std::get<0>(loaded.materials).size(), read.size()) << c.libraries;
  }
}

TEST(LoadObj, MaterialSelectedAmongManyLibraries) {
  // Random files of "mtllib", "usemtl" and faces over libraries that define
  // overlapping names, against the rule followed literally: every "mtllib"
  // appends the library's materials and points each of its names at them,
  // and a "usemtl" takes what its name points at when the line is read.
  // Each (library, name) has a colour of its own, and every face must get
  // the colour the rule gives, whether the library loader reads a library
  // named again anew or hands it back by its identity.
  std::mt19937 random(31);
  for (int round = 0; round < 40; ++round) {
    const int library_count = 2 + static_cast<int>(random() % 12);
    const int name_count = 1 + static_cast<int>(random() % 6);
    std::map<std::string, std::string> texts;
    std::map<std::string, std::vector<std::pair<std::string, Rgb>>> defined;
    for (int k = 0; k < library_count; ++k) {
      const std::string file = "l" + std::to_string(k) + ".mtl";
      if (k > 0 && random() % 6 == 0) continue;  // a library that does not open
      std::string text;
      for (int j = 0; j < name_count; ++j) {
        if (random() % 3 == 0) continue;
        const std::string name = "n" + std::to_string(j);
        const Rgb kd{static_cast<double>(k), static_cast<double>(j), 0.0};
        text += "newmtl " + name + "\nKd " + std::to_string(k) + " " + std::to_string(j) + " 0\n";
        defined[file].emplace_back(name, kd);
      }
      texts[file] = text;
    }
    std::string obj = "v 0 0 0\n";
    std::map<std::string, Rgb> points_at;
    std::optional<Rgb> current;
    std::vector<std::optional<Rgb>> expected;  // per face
    for (int op = 0; op < 300; ++op) {
      const unsigned kind = random() % 10;
      if (kind < 3) {
        // Often the library named last, or one of two, so that names go
        // back and forth.
        const int k = static_cast<int>(random() % (random() % 2 ? 2 : library_count));
        const std::string file = "l" + std::to_string(k) + ".mtl";
        obj += "mtllib " + file + "\n";
        for (const auto& [name, kd] : defined[file]) points_at[name] = kd;
      } else if (kind < 7) {
        const std::string name = "n" + std::to_string(random() % (name_count + 1));
        obj += "usemtl " + name + "\n";
        const auto found = points_at.find(name);
        current = found == points_at.end() ? std::nullopt : std::optional<Rgb>(found->second);
      } else {
        obj += "f 1 1 1\n";
        expected.push_back(current);
      }
    }
    for (const bool identities : {false, true}) {
      const MaterialLibraryLoader read = libraries(texts);
      const ObjLoadSuccess loaded = [&] {
        MemoryInput input(obj);
        ObjLoadResult result =
            load_obj_models(input, kTriangles, identities ? with_identities(read) : read);
        return std::get<ObjLoadSuccess>(std::move(result));
      }();
      const std::vector<ObjMaterial>* materials =
          std::get_if<std::vector<ObjMaterial>>(&loaded.materials);
      std::vector<std::optional<Rgb>> got;
      for (const ObjModel& model : loaded.models) {
        std::optional<Rgb> colour;
        if (model.mesh.material) colour = materials->at(*model.mesh.material).diffuse;
        got.insert(got.end(), model.mesh.indices.size() / 3, colour);
      }
      EXPECT_EQ(got, expected) << "round " << round << (identities ? " (identities)" : "")
                               << "\n" << obj;
    }
  }
}

TEST(LoadObj, LibrariesNamedAgainInTurnsAreBoundedByTheLines) {
  // Two libraries of 50 names named in turns: each turn enters 50 names
  // again, which the lines read must account for (here 100 names beyond 16
  // per line); naming one library again and again enters nothing.
  std::string a, b;
  for (int i = 0; i < 50; ++i) {
    a += "newmtl m" + std::to_string(i) + "\nKd 1 0 0\n";
    b += "newmtl m" + std::to_string(i) + "\nKd 0 1 0\n";
  }
  const MaterialLibraryLoader read = with_identities(libraries({{"a.mtl", a}, {"b.mtl", b}}));
  auto run = [&](const std::string& text) {
    MemoryInput input(text);
    return outcome(detail::load_obj_models(input, kTriangles, read, detail::kIndexLimit, 100));
  };
  std::string turns = "mtllib a.mtl\nmtllib b.mtl\n";
  for (int i = 0; i < 3; ++i) turns += "mtllib a.mtl\nmtllib b.mtl\n";
  EXPECT_EQ(run(turns + "usemtl m1\n"), "TooManyLibrarySwitches@6");
  // The same turns with lines between them that pay for them.
  std::string paid;
  for (int i = 0; i < 40; ++i) {
    paid += "mtllib a.mtl\n" + std::string(4, '\n') + "mtllib b.mtl\n" + std::string(4, '\n');
  }
  EXPECT_EQ(run(paid + "usemtl m1\nv 0 0 0\nf 1 1 1\n"), "unnamed_object_0: p=0,0,0 i=0,0,0 m=51")
      << "the material of b.mtl";
  std::string same;
  for (int i = 0; i < 1000; ++i) same += "mtllib a.mtl\n";
  EXPECT_EQ(run("mtllib b.mtl\n" + same + "usemtl m1\nv 0 0 0\nf 1 1 1\n"),
            "unnamed_object_0: p=0,0,0 i=0,0,0 m=51");
}

TEST(LoadObj, ModelsOfOneNameShareIt) {
  // The models that material switches close under one "o" line share its
  // text; another line with the same name makes a text of its own, and
  // generated names are each their own.
  const std::string text =
      "mtllib colours.mtl\nv 0 0 0\no long name\nusemtl red\nf 1 1 1\nusemtl blue\nf 1 1 1\n"
      "usemtl red\nf 1 1 1\no long name\nf 1 1 1\ng\nf 1 1 1\nusemtl blue\nf 1 1 1\n";
  const ObjLoadSuccess loaded = load_ok(text, kColours);
  const std::vector<ObjModel>& models = loaded.models;
  ASSERT_EQ(models.size(), 6u);
  EXPECT_TRUE(models[1].name.shares_with(models[0].name));
  EXPECT_TRUE(models[2].name.shares_with(models[0].name));
  EXPECT_EQ(models[3].name, models[0].name);
  EXPECT_FALSE(models[3].name.shares_with(models[0].name));
  EXPECT_EQ(models[4].name, "unnamed_object_0");
  EXPECT_EQ(models[5].name, "unnamed_object_1");
}

TEST(LoadObj, NameGivenAgainTakesItsFirstAnswer) {
  // A name whose library failed, or came with an identity, is not given to
  // the library loader again, however many lines name it (found by fuzzing:
  // 980 lines naming a 58 KB library that fails at its end read it 980
  // times); a library without an identity is read again.
  const std::map<std::string, std::string> texts = {{"a.mtl", "newmtl x\nKd 1 0 0\n"},
                                                    {"bad.mtl", "newmtl w\nKd 1\n"}};
  std::string bad_everywhere;
  for (int i = 0; i < 1000; ++i) bad_everywhere += "mtllib bad.mtl\n";
  const struct {
    std::string text;
    bool identities;
    std::vector<std::string> asked;
    std::string materials;  // "<count>, x=<position>" or the failure
  } cases[] = {
      {bad_everywhere, false, {"bad.mtl"}, "MaterialParseError@1000 bad.mtl:2"},
      {bad_everywhere, true, {"bad.mtl"}, "MaterialParseError@1000 bad.mtl:2"},
      {"mtllib none.mtl\nmtllib none.mtl\nmtllib none.mtl a.mtl\nmtllib none.mtl a.mtl\n", false,
       {"none.mtl", "none.mtl a.mtl", "a.mtl", "a.mtl"}, "2, x=1"},
      {"mtllib none.mtl\nmtllib none.mtl\nmtllib none.mtl a.mtl\nmtllib none.mtl a.mtl\n", true,
       {"none.mtl", "none.mtl a.mtl", "a.mtl"}, "1, x=0"},
      {"mtllib a.mtl\nmtllib bad.mtl\nmtllib a.mtl\nmtllib bad.mtl\n", true, {"a.mtl", "bad.mtl"},
       "1, x=0"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    const MaterialLibraryLoader read = libraries(texts, &asked);
    const std::string text = c.text + "usemtl x\nv 0 0 0\nf 1 1 1\n";
    MemoryInput input(text);
    const ObjLoadResult result =
        load_obj_models(input, kTriangles, c.identities ? with_identities(read) : read);
    const ObjLoadSuccess& loaded = std::get<ObjLoadSuccess>(result);
    std::string materials;
    if (const auto* f = std::get_if<ObjLoadFailure>(&loaded.materials)) {
      materials = std::string(debug_name(f->error)) + "@" + std::to_string(f->line) + " " +
                  f->library + ":" + std::to_string(f->library_line);
    } else {
      materials = std::to_string(std::get<0>(loaded.materials).size()) +
                  ", x=" + std::to_string(loaded.models.at(0).mesh.material.value_or(99));
    }
    EXPECT_EQ(asked, c.asked) << c.text.substr(0, 80);
    EXPECT_EQ(materials, c.materials) << c.text.substr(0, 80);
  }
}

TEST(LoadObj, NamesWhoseLibraryHashesCollide) {
  // Material and library names a file can choose so that the library's
  // string hash gives them all one value: each "usemtl" still selects its
  // own material, from the library named last that defines it, and each
  // library name its own library (or failure), asked for once.
  const std::vector<std::string> names = platform_testing::colliding_names(200);
  const std::size_t n = names.size();
  std::map<std::string, std::string> texts;
  for (std::size_t i = 0; i < n; ++i) texts["a.mtl"] += "newmtl " + names[i] + "\n";
  for (std::size_t i = 0; i < n; i += 2) texts["b.mtl"] += "newmtl " + names[i] + "\n";
  // Libraries named by the colliding names: the even ones open.
  for (std::size_t k = 0; k < n; k += 2) texts[names[k]] = "newmtl m\n";

  // Each line's material: the materials of a.mtl come first, then those of
  // b.mtl (the even names), then one "m" per library of a colliding name.
  std::string text = "v 0 0 0\n";
  std::vector<std::size_t> expected;
  const auto use_each = [&](bool b_last) {
    for (std::size_t i = 0; i < n; ++i) {
      text += "usemtl " + names[i] + "\ng\nf 1 1 1\n";
      expected.push_back(b_last && i % 2 == 0 ? n + i / 2 : i);
    }
  };
  text += "mtllib a.mtl\nmtllib b.mtl\n";
  use_each(true);
  text += "mtllib a.mtl\n";
  use_each(false);
  const std::size_t libraries_base = n + n / 2;
  const auto use_library = [&](std::size_t k, std::size_t opened) {
    text += "mtllib " + names[k] + "\nusemtl m\ng\nf 1 1 1\n";
    expected.push_back(libraries_base + opened / 2);
  };
  for (std::size_t k = 0; k < n; ++k) use_library(k, k - k % 2);
  // Named again, last to first: each takes its library again, a missing
  // one leaves the library named before it deciding.
  for (std::size_t k = n; k-- > 0;) use_library(k, k % 2 == 0 ? k : std::min(k + 1, n - 2));

  std::vector<std::string> asked;
  MemoryInput input(text);
  const ObjLoadResult result =
      load_obj_models(input, kTriangles, with_identities(libraries(texts, &asked)));
  ASSERT_TRUE(std::holds_alternative<ObjLoadSuccess>(result)) << outcome(result);
  const ObjLoadSuccess& loaded = std::get<ObjLoadSuccess>(result);
  std::vector<std::size_t> materials;
  for (const ObjModel& model : loaded.models) materials.push_back(model.mesh.material.value_or(SIZE_MAX));
  EXPECT_EQ(materials, expected);
  ASSERT_EQ(std::get<0>(loaded.materials).size(), libraries_base + n / 2);
  std::vector<std::string> once = {"a.mtl", "b.mtl"};
  once.insert(once.end(), names.begin(), names.end());
  EXPECT_EQ(asked, once);
}

TEST(LoadObj, ManyTriplesOfOnePosition) {
  // Long probe runs in the index table: every triple still keeps its index.
  std::string text = "v 0 0 0\n";
  for (int i = 0; i < 300; ++i) text += "vt " + std::to_string(i) + " 0\n";
  for (int i = 1; i <= 300; i += 3) {
    text += "f 1/" + std::to_string(i) + " 1/" + std::to_string(i + 1) + " 1/" +
            std::to_string(i + 2) + "\n";
  }
  text += "f 1/1 1/150 1/300\n";
  MemoryInput input(text);
  const ObjLoadResult result = load_obj_models(input, kTriangles, libraries({}));
  const ObjMesh& mesh = std::get<ObjLoadSuccess>(result).models.at(0).mesh;
  ASSERT_EQ(mesh.indices.size(), 303u);
  for (std::uint32_t i = 0; i < 300; ++i) {
    ASSERT_EQ(mesh.indices[i], i);
    ASSERT_EQ(mesh.tex_coords[2 * i], i);
  }
  EXPECT_EQ(mesh.indices[300], 0u);
  EXPECT_EQ(mesh.indices[301], 149u);
  EXPECT_EQ(mesh.indices[302], 299u);
}

TEST(LoadObj, VerticesWithoutTextureCoordinatesPastTheIndexListsCapacity) {
  // Found by fuzzing: each vertex without a texture coordinate repeats the
  // last index of the list, read from the list itself while it grows.
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.25\n";
  for (int i = 0; i < 6; ++i) text += "f 1/1 2 3\n";
  MemoryInput input(text);
  const ObjLoadResult result = load_obj_models(input, kSeparate, libraries({}));
  const ObjMesh& mesh = std::get<ObjLoadSuccess>(result).models.at(0).mesh;
  ASSERT_EQ(mesh.tex_coord_indices.size(), 18u);
  for (const std::uint32_t index : mesh.tex_coord_indices) EXPECT_EQ(index, 0u);
}

TEST(LoadObj, IndexTableAcrossModelsAndUnusualNumbers) {
  struct Case {
    std::string text;
    ObjLoadOptions options;
    std::string expected;
  };
  const Case cases[] = {
      // Models after one another use the same positions with indices of their own.
      {"v 0 0 0\nv 1 1 1\nf 1 2 2\no b\nf 2 1 1\no c\nf 1 1 1\n", kTriangles,
       "unnamed_object_0: p=0,0,0,1,1,1 i=0,1,1\nb: p=1,1,1,0,0,0 i=0,1,1\nc: p=0,0,0 i=0,0,0"},
      // A model's vertices take texture coordinates and normals only when the
      // file had some by the model's close, whatever follows.
      {"v 0 0 0\nf 1/1/1 1/1/1 1/1/1\no b\nvt 0.5 0.5\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1\n",
       kTriangles, "unnamed_object_0: p=0,0,0 i=0,0,0\nb: p=0,0,0 t=0.5,0.5 n=0,0,1 i=0,0,0"},
      // Texture numbers far beyond 32 bits, and negative ones, in a file
      // without texture coordinates: each still its own triple.
      {"v 0 0 0\nf 1/99999999999 1/99999999999 1/-5\nf 1/-5 1/4294967296 1/4294967295\n",
       kTriangles, "unnamed_object_0: p=0,0,0,0,0,0,0,0,0,0,0,0 i=0,0,1,1,2,3"},
      {"v 0 0 0\nvn 0 0 1\nf 1//4294967297 1 1\n", kTriangles, "FaceNormalOutOfBounds@3"},
      // Colours arriving after the faces reach triples of both kinds.
      {"v 0 0 0\nvt 0 0\nvt 1 1\nf 1/1 1/2 1/1\nv 1 1 1 1 0 0\n", kTriangles,
       "unnamed_object_0: p=0,0,0,0,0,0 c=1,0,0,1,0,0 t=0,0,1,1 i=0,1,0"},
      // Plain numbers and those that take the general reading.
      {"v 9007199254740993 -0.1000000000000000055511151231257827 1e1\nf 1 1 1\n", kTriangles,
       "unnamed_object_0: p=9007199254740992,-0.1,10 i=0,0,0"},
      {"v 0 0 0\nf\t1 \t+1\v1\n", kTriangles, "unnamed_object_0: p=0,0,0 i=0,0,0"},
      {"v 0 0 0\nf 1 1 1\r\n", kTriangles, "unnamed_object_0: p=0,0,0 i=0,0,0"},
      {"v 0 0 0\nf 1 1 1\xc2\xa0\n", kTriangles, "unnamed_object_0: p=0,0,0 i=0,0,0"},
      {"v 0 0 0\nf 1 1 1x\n", kTriangles, "FaceParseError@2"},
      {"v 0 0 0\nf 1 1 +-1\n", kTriangles, "FaceParseError@2"},
      {"v 0 0 0\nf 1 1 1/+\n", kTriangles, "FaceParseError@2"},
      {"v 0 0 0\nf 1 1 0000000000000000000000001\n", kTriangles,
       "unnamed_object_0: p=0,0,0 i=0,0,0"},
      {"v 0 0 0.\nvt .5\nf 1/1 1/1 1/1\n", kTriangles,
       "unnamed_object_0: p=0,0,0 t=0.5,0 i=0,0,0"},
      {"v 0 0 0.5.\n", kTriangles, "PositionParseError@1"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.text, c.options), c.expected) << c.text;
}

// The outcome without normal values and normal index lists.
std::string without_normals(std::string outcome) {
  for (const char* label : {" n=", " ni="}) {
    for (std::size_t at; (at = outcome.find(label)) != std::string::npos;) {
      const std::size_t stop = outcome.find_first_of(" \n", at + 1);
      outcome.erase(at, stop == std::string::npos ? std::string::npos : stop - at);
    }
  }
  return outcome;
}

TEST(LoadObj, SkippedNormalsAreCheckedButNotKept) {
  const std::string texts[] = {
      "v 0 0 0\nvn 0 0 1 9\nf 1//1 1//1 1//1\n",
      "vn 0 0\n",
      "vn 0 0 x\n",
      "v 0 0 0\nvn 0 0 1\nf 1//2 1 1\n",
      "v 0 0 0\nvn 0 0 1\nf 1//-2 1 1\n",
      "v 0 0 0\nf 1//2 1 1\n",
      "f 1/2/3/\nv 0 0 0\nvt 0 0\nvt 1 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n",
      "v 0 0 0 1 0 0\nvn 0 0 1\nvn 1 0 0\nf 1//1 1//2 1\nf 1//2 1//3 1\n",
      "v 0 0 0\nv 1 0 0\nvt 0.5 0.5\nvn 0 1 0\nf 1/1/1 2//1 2/1\nvn 1 1 1\n",
      std::string(kQuad) + "vn 0 0 1\nvn 0 1 0\nf 1//1 2//2 3//1 4//2\no b\nf 4//2 3//2 2//1\n",
  };
  for (ObjLoadOptions options : {kTriangles, kPolygons, kSeparate}) {
    for (const std::string& text : texts) {
      const std::string kept = load(text, options);
      options.skip_normals = true;
      EXPECT_EQ(load(text, options), without_normals(kept)) << text;
      options.skip_normals = false;
    }
  }
}

TEST(LoadObj, ModelsTakeTheirValuesWhereverTheyReach) {
  // Models reaching into the file-wide lists in every order and pattern, the
  // lists large enough to be cut back in pages behind the models filled.
  constexpr int kValues = 100'000;
  std::string text;
  for (int q = 1; q <= kValues; ++q) {
    text += "v " + std::to_string(q) + " " + std::to_string(2 * q) + " 0.5\n";
  }
  for (int q = 1; q <= kValues; ++q) text += "vt " + std::to_string(q) + " -1\n";
  struct Reached {
    std::string name;
    std::vector<int> positions;  // each once, in the order the faces take them
    std::vector<int> tex;        // 0 for none
  };
  std::vector<Reached> models(4);
  models[0].name = "low";
  for (int q = 1; q <= 30'000; ++q) models[0].positions.push_back(q);
  models[0].tex = models[0].positions;
  models[1].name = "middle_backwards";
  for (int q = 60'000; q > 30'000; --q) models[1].positions.push_back(q);
  for (int q : models[1].positions) models[1].tex.push_back(kValues + 1 - q);
  models[2].name = "high_without_tex";
  for (int q = 60'001; q < kValues; ++q) models[2].positions.push_back(q);
  models[2].tex.assign(models[2].positions.size(), 0);
  models[3].name = "sparse";
  for (int q = 1; q + 7 <= kValues; q += 7) models[3].positions.push_back(q);
  models[3].positions.resize(models[3].positions.size() / 3 * 3);
  for (int q : models[3].positions) models[3].tex.push_back(q % 2 ? q : 0);
  for (const Reached& m : models) {
    text += "o " + m.name + "\n";
    for (std::size_t i = 0; i < m.positions.size(); i += 3) {
      text += "f";
      for (std::size_t k = i; k < i + 3; ++k) {
        text += " " + std::to_string(m.positions[k]);
        if (m.tex[k] != 0) text += "/" + std::to_string(m.tex[k]);
      }
      text += "\n";
    }
  }
  MemoryInput input(text);
  const ObjLoadResult result = load_obj_models(input, kTriangles, libraries({}));
  const auto& loaded = std::get<ObjLoadSuccess>(result).models;
  ASSERT_EQ(loaded.size(), models.size());
  for (std::size_t m = 0; m < models.size(); ++m) {
    const ObjMesh& mesh = loaded[m].mesh;
    const Reached& want = models[m];
    EXPECT_EQ(loaded[m].name, want.name);
    ASSERT_EQ(mesh.positions.size(), 3 * want.positions.size()) << want.name;
    std::vector<double> tex;
    for (std::size_t k = 0; k < want.positions.size(); ++k) {
      ASSERT_EQ(mesh.positions[3 * k], want.positions[k]) << want.name << " " << k;
      ASSERT_EQ(mesh.positions[3 * k + 1], 2.0 * want.positions[k]) << want.name << " " << k;
      ASSERT_EQ(mesh.positions[3 * k + 2], 0.5) << want.name << " " << k;
      ASSERT_EQ(mesh.indices[k], k) << want.name;
      if (want.tex[k] != 0) {
        tex.push_back(want.tex[k]);
        tex.push_back(-1);
      }
    }
    ASSERT_EQ(std::vector<double>(mesh.tex_coords.begin(), mesh.tex_coords.end()), tex)
        << want.name;
  }
}

TEST(LoadObj, IndexLimitAndReadFailure) {
  const std::string text = std::string(kQuad) + "f 1 2 3\n";
  for (bool shared : {true, false}) {
    MemoryInput input(text);
    const ObjLoadResult result = detail::load_obj_models(
        input, {std::nullopt, shared, true, false, false}, libraries({}), 2);
    EXPECT_EQ(outcome(result), "TooManyVertices@" + std::to_string(5)) << shared;
  }

  class Failing final : public ByteInput {
   public:
    std::optional<std::size_t> read(std::span<char> out) override {
      if (done_) return std::nullopt;
      done_ = true;
      const std::string_view text = "v 0 0 0\nv 1";
      text.copy(out.data(), std::min(out.size(), text.size()));
      return std::min(out.size(), text.size());
    }

   private:
    bool done_ = false;
  } failing;
  EXPECT_EQ(outcome(load_obj_models(failing, kTriangles, libraries({}))), "ReadError@2");
}

}  // namespace
