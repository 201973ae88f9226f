#pragma once
// Split nodes ("SPLIT" lines) and split-face sets ("FACE_SET" and
// "SIDED_FACE_SET" blocks) of a stratigraphic grid: their grammar, as line
// alternatives of the stratigraphic grid reader, and their hand-over to the
// grid member.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex_geometry/grid_builders.hpp"
#include "orvex_geometry/s_grids.hpp"
#include "orvex_parsers/gocad/body_lines.hpp"
#include "orvex_parsers/gocad/grammar.hpp"
#include "platform/keyed_hash.hpp"

namespace orvex_parsers {

// "SPLIT", three node indices, three coordinates, a number and eight cell
// flags, then the line ending: a SplitNodeData item. A line that does not
// fit is no match.
Parsed<GocadLine> parse_split_node_line(std::string_view w, std::size_t pos);

// "FACE_SET" or "SIDED_FACE_SET", a name, a declared count and the line
// ending, then the pairs: the longest run of blanks, line endings, signs and
// digits, which must end within the window. A SplitFace or SidedSplitFace
// item whose texts are views into the window.
Parsed<GocadLine> parse_face_set_block(std::string_view w, std::size_t pos);

// A face-set block kept past its window.
struct FaceSetBlock {
  std::string name;  // as written, not yet checked for UTF-8
  std::int64_t declared_count = 0;
  std::string pairs;
  bool sided = false;
};

// The grid builder's face-set declarations of "SIDED_FACE_SET" blocks: one
// per distinct name, in the order of the names' first blocks, each from the
// last block of its name (its declared count; sided 1); unsided blocks are
// passed over. With `set_of_block`, also the position of each block's set
// in the grid's list when the sided blocks are read in order into a grid
// that holds no set before (the position of its name's declaration;
// SIZE_MAX for an unsided block), one per block.
std::vector<orvex_geometry::SplitFaceSetDeclaration> sided_face_set_declarations(
    std::span<const FaceSetBlock> blocks, std::vector<std::size_t>* set_of_block = nullptr);

// Hands the split-node lines inside the grid's bounds to the grid, in order:
// node number i fastest, then j, then k; z times `z_factor`. Lines outside
// the bounds are passed over.
void push_split_node_lines(orvex_geometry::SGridGeometry& grid,
                           std::span<const GocadLine::SplitNodeData> lines, double z_factor);

// Where the split-face sets of one grid stand in its list, by name and
// sidedness (names a file chooses: hashed with the run's key): the first set
// of each, as a search of the list from its start finds it. Sets appended
// to the list by others since the last search are entered at the next one,
// so one index follows a list that only grows; a list that got shorter is
// entered again from its start.
class SplitFaceSetIndex {
 public:
  // The position in `sets` of the first set named `name` whose `sided` is
  // `sided`, if any.
  std::optional<std::size_t> find(const std::vector<orvex_geometry::SplitFaceSet>& sets,
                                  std::string_view name, std::uint8_t sided);
  // The same; when there is none, the set that `make()` returns (of that
  // name and sidedness) is appended to `sets` and its position returned.
  template <class Make>
  std::size_t find_or_add(std::vector<orvex_geometry::SplitFaceSet>& sets,
                          std::string_view name, std::uint8_t sided, Make&& make) {
    enter(sets);
    std::size_t& first = entry(name)[sided != 0 ? 1 : 0];
    if (first == kNone) {
      sets.push_back(make());
      first = sets.size() - 1;
      entered_ = sets.size();
    }
    return first;
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  // Enters the sets appended since the last call (all of them when the list
  // got shorter).
  void enter(const std::vector<orvex_geometry::SplitFaceSet>& sets);
  // The positions of `name`'s first plain and sided sets (kNone: none),
  // made when missing.
  std::array<std::size_t, 2>& entry(std::string_view name);
  // Per name, the positions of its first plain (0) and first sided (1) set.
  platform::KeyedTextMap<std::array<std::size_t, 2>> first_;
  std::size_t entered_ = 0;
};

// Appends the (cell, face) pairs of one block to the grid's set of that name
// and sidedness, made when there is none (with room for the declared count,
// at most what the pairs text can hold); `index` finds the set (one index
// for all blocks of the grid). Failures: the UTF-8 error of the name,
// "Failed to parse int" for a cell that is no integer, "Invalid Split
// Face:name=<name>, length=<count>, data=<pairs>" for a cell without a face,
// "Invalid Face number: <token>" for a face other than 0, 1, 2, 0+ ... 2-.
void read_split_faces(std::string_view name, std::int64_t declared_count, std::string_view pairs,
                      orvex_geometry::SGridGeometry& grid, bool sided, SplitFaceSetIndex& index);

// As read_split_faces, the block's set being the one at `set` in the grid's
// list, which the caller found (the first of the block's name and
// sidedness), or a new one appended when `set` is the list's length.
void read_split_faces_at(std::string_view name, std::int64_t declared_count,
                         std::string_view pairs, orvex_geometry::SGridGeometry& grid, bool sided,
                         std::size_t set);

}  // namespace orvex_parsers
