#pragma once
// Split nodes ("SPLIT" lines) and split-face sets ("FACE_SET" and
// "SIDED_FACE_SET" blocks) of a stratigraphic grid: their grammar, as line
// alternatives of the stratigraphic grid reader, and their hand-over to the
// grid member.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orvex_geometry/s_grids.hpp"
#include "orvex_parsers/gocad/body_lines.hpp"
#include "orvex_parsers/gocad/grammar.hpp"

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

// Hands the split-node lines inside the grid's bounds to the grid, in order:
// node number i fastest, then j, then k; z times `z_factor`. Lines outside
// the bounds are passed over.
void push_split_node_lines(orvex_geometry::SGridGeometry& grid,
                           std::span<const GocadLine::SplitNodeData> lines, double z_factor);

// Appends the (cell, face) pairs of one block to the grid's set of that name
// and sidedness, made when there is none (with room for the declared count,
// at most what the pairs text can hold). Failures: the UTF-8 error of the
// name, "Failed to parse int" for a cell that is no integer, "Invalid Split
// Face:name=<name>, length=<count>, data=<pairs>" for a cell without a face,
// "Invalid Face number: <token>" for a face other than 0, 1, 2, 0+ ... 2-.
void read_split_faces(std::string_view name, std::int64_t declared_count, std::string_view pairs,
                      orvex_geometry::SGridGeometry& grid, bool sided);

}  // namespace orvex_parsers
