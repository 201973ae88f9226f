#include "obj_loader/load_obj.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "line_reader.hpp"
#include "load_limits.hpp"
#include "vertex_index_map.hpp"

namespace obj_loader {
namespace {

constexpr std::int64_t kNone = -1;

// A vertex reference: 0-based position, texture coordinate and normal
// numbers, kNone for none (other negative numbers are out of bounds).
struct Ref {
  std::int64_t p = kNone;
  std::int64_t t = kNone;
  std::int64_t n = kNone;
};

using Error = std::optional<ObjLoadError>;

// Whether `number` names one of `count` elements.
bool in_bounds(std::int64_t number, std::size_t count) noexcept {
  return number >= 0 && static_cast<std::uint64_t>(number) < count;
}

class Loader {
 public:
  Loader(ByteInput& input, const ObjLoadOptions& options, const MaterialLibraryLoader& libraries,
         std::uint64_t index_limit, std::uint64_t entered_again_always)
      : reader_(input),
        options_(options),
        libraries_(libraries),
        index_limit_(index_limit),
        entered_again_always_(entered_again_always) {}

  ObjLoadResult run();

 private:
  // A material name's slot (see material_slots_) and the material a library
  // gives it.
  struct NamedMaterial {
    std::size_t slot;
    std::size_t position;  // in materials_
  };

  ObjLoadFailure failure(ObjLoadError error) const { return {error, reader_.line_number()}; }

  Error handle_line(std::string_view text, std::optional<ObjLoadFailure>& close_failure);
  Error read_position(const char* p, const char* end);
  Error read_tex_coord(const char* p, const char* end);
  Error read_normal(const char* p, const char* end);
  Error read_face(const char* p, const char* end);
  bool read_plain_refs(const char* p, const char* end, const std::int64_t (&counts)[3]);
  Error load_library(std::string_view argument);
  bool load_one_library(std::string_view name, Error& error);
  std::vector<NamedMaterial> add_library(MaterialLibrary& library);
  Error enter_again(std::size_t library);

  bool ready_now(std::span<const Ref> refs) const noexcept;
  std::optional<ObjLoadFailure> close_model();
  void fill_models();
  Error add_face(std::span<const Ref> refs);
  Error add_vertex(const Ref& r) {
    return options_.shared_index ? add_shared_vertex(r) : add_separate_vertex(r);
  }
  Error add_shared_vertex(const Ref& r);
  Error add_separate_vertex(const Ref& r);
  Error add_separate_attribute(std::int64_t number, const PodBuffer<double>& values,
                               std::size_t width, VertexIndexMap& map, PodBuffer<double>& out_values,
                               PodBuffer<std::uint32_t>& out_indices, ObjLoadError bounds_error);
  Error backfill_colors();
  Error next_index(std::size_t entries, std::uint32_t& index) const {
    if (entries >= index_limit_) return ObjLoadError::TooManyVertices;
    index = static_cast<std::uint32_t>(entries);
    return std::nullopt;
  }

  LineReader reader_;
  const ObjLoadOptions& options_;
  const MaterialLibraryLoader& libraries_;
  const std::uint64_t index_limit_;
  const std::uint64_t entered_again_always_;
  std::string scratch_;

  // File-wide values, in file order, never cleared during the load.
  PodBuffer<double> positions_;
  PodBuffer<double> colors_;
  PodBuffer<double> tex_coords_;
  PodBuffer<double> normals_;  // empty with skip_normals
  std::size_t normal_count_ = 0;

  // With a shared index, the vertices of a model take their values only
  // when the input has ended: until then each model keeps its vertices'
  // reference numbers, whether it takes their texture coordinates and
  // normals, and the highest numbers it takes, so that the file-wide lists
  // can be cut back behind the models filled from them.
  struct Reach {
    std::int64_t p = kNone;
    std::int64_t t = kNone;
    std::int64_t n = kNone;
  };
  struct Unfilled {
    VertexKeys keys;
    bool tex_coords = false;
    bool normals = false;
    Reach reach;
  };
  void fill_model(ObjMesh& mesh, const Unfilled& unfilled) const;
  std::vector<Unfilled> unfilled_;  // per model
  // The highest numbers the model under construction refers to (texture
  // and normal numbers: of the vertices that have one).
  Reach model_reach_;

  // The model under construction. Faces are turned into the mesh at once
  // while every reference already names a value read and nothing is
  // pending (shared index only); otherwise they wait for the model's close.
  ObjMesh mesh_;
  SharedVertexMap shared_map_;
  VertexIndexMap position_map_;
  VertexIndexMap tex_map_;
  VertexIndexMap normal_map_;
  PodBuffer<Ref> pending_refs_;
  PodBuffer<std::size_t> pending_sizes_;
  PodBuffer<std::uint64_t> pending_lines_;
  std::uint64_t model_faces_ = 0;
  std::uint64_t first_face_line_ = 0;
  bool non_triangle_ = false;
  // A vertex was added while the file had no vertex colours yet.
  bool colour_gap_ = false;
  PodBuffer<Ref> face_;

  // Shared by every model closed under it.
  std::optional<platform::SharedText> current_name_;
  std::optional<std::size_t> current_material_;
  std::uint64_t generated_names_ = 0;
  std::vector<ObjModel> models_;
  std::vector<ObjMaterial> materials_;
  // What each material name selects, kept up to date at every "mtllib", so
  // that a "usemtl" costs one lookup whatever the number of libraries that
  // define its name. A name has a slot from the first library that defines
  // it on; selected_[slot] is its material in the library entered last among
  // those that define it. A library is entered when it is read, and entered
  // again when an "mtllib" names it after another library was entered: its
  // names then select its materials again, as a library read anew would
  // make them do.
  platform::KeyedTextMap<std::size_t> material_slots_;
  std::vector<std::size_t> selected_;
  // The names of every library read once with an identity (so that it can
  // be entered again), by library number.
  std::vector<std::vector<NamedMaterial>> library_names_;
  platform::KeyedTextMap<std::size_t> library_by_identity_;
  // The library entered last, when it has a number.
  std::optional<std::size_t> entered_last_;
  // Names entered again so far, which may not outgrow the input's lines.
  std::uint64_t entered_again_ = 0;
  std::optional<ObjLoadFailure> library_failure_;
  // What each name given to the library loader gave, when the answer is one
  // a second "mtllib" of that name takes as it is: a library with an
  // identity (its number) or a failure (the failure with the library's
  // line). A name given again, on any number of lines, is then not given to
  // the library loader again.
  platform::KeyedTextMap<std::variant<std::size_t, ObjLoadFailure>> library_by_name_;

  std::optional<std::size_t> find_material(std::string_view name) const;
};

ObjLoadResult Loader::run() {
  std::string_view raw;
  while (reader_.next(raw)) {
    std::optional<ObjLoadFailure> close_failure;
    if (Error e = handle_line(line_text(raw, scratch_), close_failure)) return failure(*e);
    if (close_failure) return *std::move(close_failure);
  }
  if (reader_.failed()) return ObjLoadFailure{ObjLoadError::ReadError, reader_.line_number() + 1};
  if (std::optional<ObjLoadFailure> f = close_model()) return *std::move(f);
  if (options_.shared_index) fill_models();

  ObjLoadSuccess success;
  success.models = std::move(models_);
  if (!materials_.empty()) {
    success.materials = std::move(materials_);
  } else if (library_failure_) {
    success.materials = *std::move(library_failure_);
  }
  return success;
}

Error Loader::handle_line(std::string_view text, std::optional<ObjLoadFailure>& close_failure) {
  const char* end = text.data() + text.size();
  const char* p = skip_space(text.data(), end);
  if (p == end) return std::nullopt;
  // The statements of nearly every line, when a blank follows the keyword.
  if (end - p >= 2 && (p[1] == ' ' || p[1] == '\t')) {
    if (p[0] == 'v') return read_position(p + 1, end);
    if (p[0] == 'f') return read_face(p + 1, end);
  } else if (end - p >= 3 && p[0] == 'v' && (p[2] == ' ' || p[2] == '\t')) {
    if (p[1] == 't') return read_tex_coord(p + 2, end);
    if (p[1] == 'n') return read_normal(p + 2, end);
  }
  const char* keyword_end = token_end(p, end);
  const std::string_view keyword(p, static_cast<std::size_t>(keyword_end - p));
  // The argument of the name statements: the rest of the line, trimmed.
  auto argument = [&] {
    return trim(std::string_view(keyword_end, static_cast<std::size_t>(end - keyword_end)));
  };

  if (keyword == "v") return read_position(keyword_end, end);
  if (keyword == "f" || keyword == "l") return read_face(keyword_end, end);
  if (keyword == "vt") return read_tex_coord(keyword_end, end);
  if (keyword == "vn") return read_normal(keyword_end, end);
  if (keyword == "o" || keyword == "g") {
    if (model_faces_ > 0) close_failure = close_model();
    const std::string_view name = argument();
    if (name.empty()) {
      current_name_.reset();
    } else {
      current_name_ = platform::SharedText(name);
    }
    return std::nullopt;
  }
  if (keyword == "mtllib") return load_library(argument());
  if (keyword == "usemtl") {
    const std::string_view name = argument();
    if (name.empty()) return ObjLoadError::MaterialParseError;
    const std::optional<std::size_t> wanted = find_material(name);
    if (!wanted && !current_material_) {
      return std::nullopt;
    }
    if (wanted == current_material_) return std::nullopt;
    if (model_faces_ > 0) close_failure = close_model();
    current_material_ = wanted;
    return std::nullopt;
  }
  return std::nullopt;  // comments and every other statement
}

// Gathers up to N tokens after p; returns how many there were (N + 1 when
// there were more).
template <std::size_t N>
std::size_t gather(const char* p, const char* end, std::array<std::string_view, N>& out) {
  Tokens tokens(std::string_view(p, static_cast<std::size_t>(end - p)));
  std::size_t count = 0;
  std::string_view token;
  while (tokens.next(token)) {
    if (count == N) return N + 1;
    out[count++] = token;
  }
  return count;
}

Error Loader::read_position(const char* p, const char* end) {
  double xyz[3];
  for (double& value : xyz) {
    p = skip_space(p, end);
    if (p == end) return ObjLoadError::PositionParseError;
    p = parse_number(p, end, value);
    if (p == nullptr) return ObjLoadError::PositionParseError;
  }
  std::array<std::string_view, 3> more;
  switch (gather(p, end, more)) {
    case 0:
      break;
    case 1: {
      double w;
      if (!parse_number(more[0], w)) return ObjLoadError::PositionParseError;
      if (w == 0.0) return ObjLoadError::ScalingByZeroError;
      for (double& value : xyz) value /= w;
      break;
    }
    case 3: {
      double rgb[3];
      for (int i = 0; i < 3; ++i) {
        if (!parse_number(more[i], rgb[i])) return ObjLoadError::ColorParseError;
      }
      colors_.append(rgb, rgb + 3);
      break;
    }
    default:
      return ObjLoadError::ColorParseError;
  }
  positions_.append_n<3>(xyz);
  return std::nullopt;
}

Error Loader::read_tex_coord(const char* p, const char* end) {
  // u, u v or u v w; w is dropped and a lone u has v = 0. Each token is one
  // number: a number read ends at the end of the line or at white space.
  double uvw[3] = {0.0, 0.0, 0.0};
  std::size_t count = 0;
  for (;;) {
    p = skip_space(p, end);
    if (p == end) break;
    if (count == 3) return ObjLoadError::TexcoordParseError;
    p = parse_number(p, end, uvw[count++]);
    if (p == nullptr) return ObjLoadError::TexcoordParseError;
  }
  if (count == 0) return ObjLoadError::TexcoordParseError;
  tex_coords_.append_n<2>(uvw);
  return std::nullopt;
}

Error Loader::read_normal(const char* p, const char* end) {
  double xyz[3];
  for (double& value : xyz) {
    p = skip_space(p, end);
    if (p == end) return ObjLoadError::NormalParseError;
    p = parse_number(p, end, value);
    if (p == nullptr) return ObjLoadError::NormalParseError;
  }
  if (!options_.skip_normals) normals_.append_n<3>(xyz);
  ++normal_count_;
  return std::nullopt;
}

Error Loader::read_face(const char* p, const char* end) {
  const std::int64_t counts[3] = {static_cast<std::int64_t>(positions_.size() / 3),
                                  static_cast<std::int64_t>(tex_coords_.size() / 2),
                                  static_cast<std::int64_t>(normal_count_)};
  face_.clear();
  if (!read_plain_refs(p, end, counts)) {
    face_.clear();
    for (;;) {
      p = skip_space(p, end);
      if (p == end) break;
      const char* stop = token_end(p, end);
      Ref ref;
      std::int64_t* parts[3] = {&ref.p, &ref.t, &ref.n};
      std::size_t component = 0;
      for (const char* c = p;; ++component) {
        const void* slash = std::memchr(c, '/', static_cast<std::size_t>(stop - c));
        const char* part_end = slash ? static_cast<const char*>(slash) : stop;
        if (part_end > c) {
          std::int64_t k;
          if (component >= 3 ||
              !parse_reference(std::string_view(c, static_cast<std::size_t>(part_end - c)), k)) {
            return ObjLoadError::FaceParseError;
          }
          // 1-based, 0 for none, negative counting back from the last value read.
          *parts[component] = k >= 1 ? k - 1 : k == 0 ? kNone : k + counts[component];
        }
        if (part_end == stop) break;
        c = part_end + 1;
      }
      face_.push_back(ref);
      p = stop;
    }
  }

  if (model_faces_++ == 0) first_face_line_ = reader_.line_number();
  if (ready_now(face_)) return add_face(face_);
  pending_refs_.append(face_.begin(), face_.end());
  pending_sizes_.push_back(face_.size());
  pending_lines_.push_back(reader_.line_number());
  return std::nullopt;
}

// References in their common form (blanks between them, each of signed
// decimal numbers of at most 18 digits joined by "/") into face_; false, with
// face_ holding some of them, at anything else, which the general reading
// then takes.
bool Loader::read_plain_refs(const char* p, const char* end, const std::int64_t (&counts)[3]) {
  for (;;) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end) return true;
    Ref ref;
    std::int64_t* parts[3] = {&ref.p, &ref.t, &ref.n};
    for (std::size_t component = 0;; ++component) {
      if (p < end && *p != '/') {
        if (component >= 3) return false;
        const bool negative = *p == '-';
        if (negative || *p == '+') ++p;
        const char* digits = p;
        std::int64_t k = 0;
        for (; p < end; ++p) {
          const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
          if (digit > 9) break;
          if (p - digits == 18) return false;
          k = 10 * k + static_cast<std::int64_t>(digit);
        }
        if (p == digits) return false;
        if (negative) k = -k;
        *parts[component] = k >= 1 ? k - 1 : k == 0 ? kNone : k + counts[component];
      }
      if (p == end || *p == ' ' || *p == '\t') break;
      if (*p != '/') return false;
      ++p;
    }
    face_.push_back(ref);
  }
}

Error Loader::load_library(std::string_view argument) {
  // The failure remembered so far is set aside, not copied (its library's
  // name may be a long line of its own), and comes back unless a failure
  // of this line replaces it.
  std::optional<ObjLoadFailure> earlier = std::exchange(library_failure_, std::nullopt);
  Error error;
  if (load_one_library(argument, error) || error) {
    if (!library_failure_) library_failure_ = std::move(earlier);
    return error;
  }
  if (library_failure_->error != ObjLoadError::OpenFileFailed) return std::nullopt;
  // No file of that name: the argument may list several libraries, each
  // loaded (or failing) on its own.
  Tokens tokens(argument);
  std::string_view name;
  if (!tokens.next(name) || name.size() == argument.size()) return std::nullopt;
  library_failure_ = std::move(earlier);
  do {
    load_one_library(name, error);
  } while (!error && tokens.next(name));
  return error;
}

// Loads (or takes again) the library of one name: false when it failed, and
// `error` set when the load must end.
bool Loader::load_one_library(std::string_view name, Error& error) {
  auto known = library_by_name_.find(name);
  if (known == library_by_name_.end()) {
    MtlParseResult result = libraries_(name);
    std::variant<std::size_t, ObjLoadFailure> answer;
    if (const ObjLoadFailure* f = std::get_if<ObjLoadFailure>(&result)) {
      answer = ObjLoadFailure{f->error, f->line};
    } else {
      MaterialLibrary& library = std::get<MaterialLibrary>(result);
      if (library.identity.empty()) {
        // Not known again: a later "mtllib" of this name reads it again.
        add_library(library);
        entered_last_.reset();
        return true;
      }
      const auto [by_identity, first] =
          library_by_identity_.try_emplace(std::move(library.identity), library_names_.size());
      if (first) {
        library_names_.push_back(add_library(library));
        entered_last_ = by_identity->second;
      }
      answer = by_identity->second;
    }
    known = library_by_name_.emplace(std::string(name), std::move(answer)).first;
  }
  if (const ObjLoadFailure* f = std::get_if<ObjLoadFailure>(&known->second)) {
    library_failure_ = ObjLoadFailure{f->error, reader_.line_number(), std::string(name), f->line};
    return false;
  }
  error = enter_again(std::get<std::size_t>(known->second));
  return true;
}

// Appends the materials of a library just read and enters its names; gives
// the names with their slots.
std::vector<Loader::NamedMaterial> Loader::add_library(MaterialLibrary& library) {
  std::vector<NamedMaterial> names;
  names.reserve(library.names.size());
  const std::size_t base = materials_.size();
  // In the table's order, which decides nothing: a library gives each name
  // one material.
  for (auto& [material_name, position] : library.names) {
    const auto [slot, added] = material_slots_.try_emplace(material_name, selected_.size());
    if (added) selected_.push_back(0);
    selected_[slot->second] = base + position;
    names.push_back({slot->second, base + position});
  }
  if (materials_.empty()) {
    // The first library's list becomes the load's, without moving each
    // material into a list of its own.
    materials_ = std::move(library.materials);
  } else {
    for (ObjMaterial& material : library.materials) materials_.push_back(std::move(material));
  }
  return names;
}

// Enters a library read before again, unless it was the one entered last.
// What that costs is bounded by the input read so far: a file that names
// libraries again far more often than its lines can account for fails.
Error Loader::enter_again(std::size_t library) {
  if (entered_last_ == library) return std::nullopt;
  const std::vector<NamedMaterial>& names = library_names_[library];
  entered_again_ += names.size();
  const std::uint64_t allowed =
      entered_again_always_ + detail::kEnteredAgainPerLine * reader_.line_number();
  if (entered_again_ > allowed) {
    return ObjLoadError::TooManyLibrarySwitches;
  }
  for (const NamedMaterial& named : names) selected_[named.slot] = named.position;
  entered_last_ = library;
  return std::nullopt;
}

std::optional<std::size_t> Loader::find_material(std::string_view name) const {
  const auto found = material_slots_.find(name);
  if (found == material_slots_.end()) return std::nullopt;
  return selected_[found->second];
}

// Whether a face can be turned into the mesh now with the result its turn
// at the model's close would give: every reference names a value already
// read, no earlier face waits, and no vertex colours arrived after vertices
// without them.
bool Loader::ready_now(std::span<const Ref> refs) const noexcept {
  if (!options_.shared_index || !pending_sizes_.empty()) return false;
  if (colour_gap_ && !colors_.empty()) return false;
  if (refs.empty() && options_.fan_triangulate) return false;
  const std::size_t positions = positions_.size() / 3;
  const std::size_t tex_coords = tex_coords_.size() / 2;
  const std::size_t normals = normal_count_;
  const std::size_t colors = colors_.empty() ? positions : colors_.size() / 3;
  for (const Ref& r : refs) {
    if (!in_bounds(r.p, positions) || !in_bounds(r.p, colors)) return false;
    if (r.t != kNone && !in_bounds(r.t, tex_coords)) return false;
    if (r.n != kNone && !in_bounds(r.n, normals)) return false;
  }
  return true;
}

std::optional<ObjLoadFailure> Loader::close_model() {
  ObjModel model;
  if (current_name_) {
    model.name = *current_name_;
  } else {
    std::string name = options_.unnamed_prefix ? *options_.unnamed_prefix + "_" : "unnamed_object_";
    name += std::to_string(generated_names_++);
    model.name = std::move(name);
  }
  mesh_.material = current_material_;

  if (colour_gap_ && !colors_.empty()) {
    if (Error e = backfill_colors()) return ObjLoadFailure{*e, first_face_line_};
  }
  std::size_t offset = 0;
  for (std::size_t i = 0; i < pending_sizes_.size(); ++i) {
    const std::size_t size = pending_sizes_[i];
    if (Error e = add_face(std::span<const Ref>(pending_refs_.data() + offset, size))) {
      return ObjLoadFailure{*e, pending_lines_[i]};
    }
    offset += size;
  }
  if (!non_triangle_) mesh_.face_sizes.clear();
  model.mesh = std::move(mesh_);
  models_.push_back(std::move(model));
  if (options_.shared_index) {
    // A vertex takes its texture coordinate (normal) when it names one and
    // the file had some when the vertex was made. A vertex naming one is
    // made only once the file has some, or when the model closes: so the
    // file has some now exactly when each vertex naming one took it (and
    // its number was then checked).
    Unfilled unfilled{shared_map_.take_keys(), !tex_coords_.empty(),
                      normal_count_ > 0 && !options_.skip_normals, model_reach_};
    if (!unfilled.tex_coords) unfilled.reach.t = kNone;
    if (!unfilled.normals) unfilled.reach.n = kNone;
    unfilled_.push_back(std::move(unfilled));
    model_reach_ = Reach{};
  }

  mesh_ = ObjMesh{};
  position_map_.clear();
  tex_map_.clear();
  normal_map_.clear();
  pending_refs_.clear();
  pending_sizes_.clear();
  pending_lines_.clear();
  model_faces_ = 0;
  non_triangle_ = false;
  colour_gap_ = false;
  return std::nullopt;
}

Error Loader::add_face(std::span<const Ref> refs) {
  const std::size_t n = refs.size();
  const bool fan = options_.fan_triangulate;
  auto add = [&](std::initializer_list<std::size_t> corners) -> Error {
    for (std::size_t i : corners) {
      if (Error e = add_vertex(refs[i])) return e;
    }
    return std::nullopt;
  };
  auto record_size = [&](bool triangle) -> Error {
    if (fan) return std::nullopt;
    if (n > std::numeric_limits<std::uint32_t>::max()) return ObjLoadError::TooManyVertices;
    mesh_.face_sizes.push_back(static_cast<std::uint32_t>(n));
    if (!triangle) non_triangle_ = true;
    return std::nullopt;
  };

  switch (n) {
    case 1:
      if (options_.skip_points) return std::nullopt;
      if (Error e = fan ? add({0, 0, 0}) : add({0})) return e;
      return record_size(false);
    case 2:
      if (options_.skip_lines) return std::nullopt;
      if (Error e = fan ? add({0, 1, 1}) : add({0, 1})) return e;
      return record_size(false);
    case 3:
      if (Error e = add({0, 1, 2})) return e;
      return record_size(true);
    case 4:
      if (Error e = fan ? add({0, 1, 2, 0, 2, 3}) : add({0, 1, 2, 3})) return e;
      return record_size(false);
    default:
      if (fan) {
        if (n < 2) return ObjLoadError::InvalidPolygon;
        for (std::size_t i = 2; i < n; ++i) {
          if (Error e = add({0, i - 1, i})) return e;
        }
        return std::nullopt;
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (Error e = add_vertex(refs[i])) return e;
      }
      return record_size(false);
  }
}

Error Loader::add_shared_vertex(const Ref& r) {
  const VertexKey key{r.p, r.t, r.n};
  const SharedVertexMap::Slot slot = shared_map_.find(key, positions_.size() / 3);
  if (slot.found) {
    mesh_.indices.push_back(shared_map_.value_at(slot));
    return std::nullopt;
  }
  if (!in_bounds(r.p, positions_.size() / 3)) return ObjLoadError::FaceVertexOutOfBounds;
  if (!tex_coords_.empty() && r.t != kNone && !in_bounds(r.t, tex_coords_.size() / 2)) {
    return ObjLoadError::FaceTexCoordOutOfBounds;
  }
  if (normal_count_ > 0 && r.n != kNone && !in_bounds(r.n, normal_count_)) {
    return ObjLoadError::FaceNormalOutOfBounds;
  }
  // Texture and normal numbers count only when the model's close finds
  // them taken (see close_model).
  model_reach_.p = std::max(model_reach_.p, r.p);
  model_reach_.t = std::max(model_reach_.t, r.t);
  model_reach_.n = std::max(model_reach_.n, r.n);
  if (!colors_.empty()) {
    if (!in_bounds(r.p, colors_.size() / 3)) return ObjLoadError::FaceColorOutOfBounds;
    const double* rgb = colors_.data() + 3 * r.p;
    mesh_.colors.append(rgb, rgb + 3);
  } else {
    colour_gap_ = true;
  }
  std::uint32_t index;
  if (Error e = next_index(shared_map_.size(), index)) return e;
  mesh_.indices.push_back(index);
  shared_map_.insert_at(slot, key);
  return std::nullopt;
}

// Every model of a shared index takes its values, the models that reach
// furthest into the file-wide lists first; behind each, the lists are cut
// back to what the models still to fill reach, so that the values move from
// the file-wide lists into the models instead of being held twice.
void Loader::fill_models() {
  shared_map_.release();
  pending_refs_.release();
  pending_sizes_.release();
  pending_lines_.release();
  std::vector<std::size_t> order(models_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return unfilled_[a].reach.p > unfilled_[b].reach.p;
  });
  // still[k]: how far the models from order[k] on reach.
  std::vector<Reach> still(order.size() + 1);
  for (std::size_t k = order.size(); k-- > 0;) {
    const Reach& r = unfilled_[order[k]].reach;
    still[k] = Reach{std::max(r.p, still[k + 1].p), std::max(r.t, still[k + 1].t),
                     std::max(r.n, still[k + 1].n)};
  }
  for (std::size_t k = 0; k < order.size(); ++k) {
    Unfilled& unfilled = unfilled_[order[k]];
    fill_model(models_[order[k]].mesh, unfilled);
    unfilled.keys.release();
    const Reach& left = still[k + 1];
    positions_.shrink_to(3 * static_cast<std::size_t>(left.p + 1));
    tex_coords_.shrink_to(2 * static_cast<std::size_t>(left.t + 1));
    normals_.shrink_to(3 * static_cast<std::size_t>(left.n + 1));
  }
}

void Loader::fill_model(ObjMesh& mesh, const Unfilled& unfilled) const {
  const VertexKeys& keys = unfilled.keys;
  // Room for every vertex's values at once: what stays unused of it is never
  // touched.
  mesh.positions.reserve(3 * keys.size());
  if (unfilled.tex_coords) mesh.tex_coords.reserve(2 * keys.size());
  if (unfilled.normals) mesh.normals.reserve(3 * keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const VertexKey key = keys[i];
    mesh.positions.append_n<3>(positions_.data() + 3 * key.p);
    if (unfilled.tex_coords && key.t != kNone) {
      mesh.tex_coords.append_n<2>(tex_coords_.data() + 2 * key.t);
    }
    if (unfilled.normals && key.n != kNone) mesh.normals.append_n<3>(normals_.data() + 3 * key.n);
  }
}

Error Loader::add_separate_vertex(const Ref& r) {
  const VertexKey key{r.p, 0, 0};
  const VertexIndexMap::Slot slot = position_map_.find(key);
  if (slot.found) {
    mesh_.indices.push_back(position_map_.value_at(slot));
  } else {
    if (!in_bounds(r.p, positions_.size() / 3)) return ObjLoadError::FaceVertexOutOfBounds;
    const double* position = positions_.data() + 3 * r.p;
    mesh_.positions.append(position, position + 3);
    std::uint32_t index;
    if (Error e = next_index(position_map_.size(), index)) return e;
    mesh_.indices.push_back(index);
    position_map_.insert_at(slot, key, index);
    if (!colors_.empty()) {
      if (!in_bounds(r.p, colors_.size() / 3)) return ObjLoadError::FaceColorOutOfBounds;
      const double* rgb = colors_.data() + 3 * r.p;
      mesh_.colors.append(rgb, rgb + 3);
    }
  }
  if (!tex_coords_.empty()) {
    if (Error e = add_separate_attribute(r.t, tex_coords_, 2, tex_map_, mesh_.tex_coords,
                                         mesh_.tex_coord_indices,
                                         ObjLoadError::FaceTexCoordOutOfBounds)) {
      return e;
    }
  }
  if (normal_count_ > 0 && options_.skip_normals) {
    // What the normal's own list would check, nothing kept.
    if (r.n != kNone && !in_bounds(r.n, normal_count_)) return ObjLoadError::FaceNormalOutOfBounds;
  } else if (normal_count_ > 0) {
    if (Error e = add_separate_attribute(r.n, normals_, 3, normal_map_, mesh_.normals,
                                         mesh_.normal_indices,
                                         ObjLoadError::FaceNormalOutOfBounds)) {
      return e;
    }
  }
  return std::nullopt;
}

// A texture coordinate or normal with its own index list. A vertex without
// one repeats the previous index, or, for the first vertex, takes the
// file's first value.
Error Loader::add_separate_attribute(std::int64_t number, const PodBuffer<double>& values,
                                     std::size_t width, VertexIndexMap& map,
                                     PodBuffer<double>& out_values,
                                     PodBuffer<std::uint32_t>& out_indices,
                                     ObjLoadError bounds_error) {
  if (number == kNone) {
    if (!out_indices.empty()) {
      out_indices.push_back(out_indices.back());
      return std::nullopt;
    }
    out_values.append(values.begin(), values.begin() + width);
    out_indices.push_back(0);
    const VertexKey key{0, 0, 0};
    const VertexIndexMap::Slot slot = map.find(key);
    if (!slot.found) map.insert_at(slot, key, 0);
    return std::nullopt;
  }
  const VertexKey key{number, 0, 0};
  const VertexIndexMap::Slot slot = number >= 0 ? map.find(key) : VertexIndexMap::Slot{0, false};
  if (slot.found) {
    out_indices.push_back(map.value_at(slot));
    return std::nullopt;
  }
  if (!in_bounds(number, values.size() / width)) return bounds_error;
  const double* value = values.data() + width * static_cast<std::size_t>(number);
  out_values.append(value, value + width);
  std::uint32_t index;
  if (Error e = next_index(map.size(), index)) return e;
  out_indices.push_back(index);
  map.insert_at(slot, key, index);
  return std::nullopt;
}

// Vertex colours arrived after vertices of this model were made without
// them: every vertex gets its position's colour now, as if the model had
// been built at its close.
Error Loader::backfill_colors() {
  const std::size_t colors = colors_.size() / 3;
  const VertexKeys& keys = shared_map_.keys();
  mesh_.colors.clear();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::int64_t p = keys[i].p;
    if (!in_bounds(p, colors)) return ObjLoadError::FaceColorOutOfBounds;
    mesh_.colors.append_n<3>(colors_.data() + 3 * p);
  }
  colour_gap_ = false;
  return std::nullopt;
}

}  // namespace

namespace detail {

ObjLoadResult load_obj_models(ByteInput& input, const ObjLoadOptions& options,
                              const MaterialLibraryLoader& library_loader,
                              std::uint64_t index_limit, std::uint64_t entered_again_always) {
  Loader loader(input, options, library_loader, index_limit, entered_again_always);
  return loader.run();
}

}  // namespace detail

ObjLoadResult load_obj_models(ByteInput& input, const ObjLoadOptions& options,
                              const MaterialLibraryLoader& library_loader) {
  return detail::load_obj_models(input, options, library_loader, detail::kIndexLimit);
}

}  // namespace obj_loader
