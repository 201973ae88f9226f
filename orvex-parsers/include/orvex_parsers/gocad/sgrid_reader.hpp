#pragma once
// The stratigraphic grid reader: one GOCAD "SGrid" object with its binary
// companion files into a collection with one SGrid member.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "orvex_geometry/geometry.hpp"
#include "orvex_parsers/byte_source.hpp"
#include "orvex_parsers/geometry_parser.hpp"
#include "orvex_parsers/gocad/body_lines.hpp"
#include "orvex_parsers/gocad/grammar.hpp"
#include "orvex_parsers/gocad/grid_header.hpp"

namespace orvex_parsers {

class RootFolder;
class SGridDataShare;

// One line of stratigraphic grid text: END, a split-node line, a face-set
// block, then the ordinary GOCAD line alternatives.
Parsed<GocadLine> parse_sgrid_line(std::string_view w, std::size_t pos);

// Opens `file` below `root` and reads the object from `range_start` (or the
// file's start) up to, not including, `range_end` (or the file's end): the
// text in chunks of 8 MiB, each line once, gathering the header facts,
// property descriptors, split nodes and face sets across chunks; then the
// grid (bounds from AXIS_N, node count at most 2,400,000,000), its property
// columns and region flags, the SGrid member, its split nodes and sided face
// sets, node flags, points and property values, each companion file opened
// below `root`. "FACE_SET" blocks are parsed and passed over: only sided
// face sets are read. Failures: "No Header found", "No points file/AXIS_N
// found for SGrid", "Unsupported sgrid with GridBound { ... }", "SGrid header
// file should contain PROP_ALIGNMENT but it was not found.", the grammar's
// report, and those of the header, property, builder and companion steps.
// Without `property_values` (for a caller that converts the grid to a mesh,
// which takes no property column, no region flags and one node-flag word
// per node) the property files, the region flags and the node-flag words
// past the node count are checked with the failures of reading them, in the
// same order, and not kept: the grid has no property column and no region
// flags, and its node flags hold one word per node. A file so checked is
// read at its last byte and its end as its size on record gives them, and
// read through only when those reads do not agree with that size.
// With `share` (the plan of the model file's objects, read one after the
// other, this one's turn begun), a points or node-flags file that an earlier
// object decoded the same way is not read again: the grid shares that list.
orvex_geometry::GeometryCollection read_sgrid(const std::filesystem::path& file,
                                              const RootFolder& root,
                                              std::optional<std::uint64_t> range_start,
                                              std::optional<std::uint64_t> range_end,
                                              std::span<const PropertyRequest> requests,
                                              ZAxisRequirement temporal_z_axis,
                                              bool property_values = true,
                                              SGridDataShare* share = nullptr);

// Where read_sgrid reads one object's text: from `start` up to `end`
// (exclusive), as its range_start and range_end.
struct SGridTextRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The share of data files for the stratigraphic grids at `objects` of a
// model file (opened as `opened`), in the order they will be read. The plan
// looks only at the lines of each object's text that name a points or
// node-flags file, takes the names the reader takes (the first points file,
// the last node-flags file), and opens nothing: the share learns which files
// the names reach as the grids read them. It reads the text a block of 1 MiB
// at a time and passes over a line that runs on more than 64 KiB past a
// block. A line that the plan misreads costs a read, never a wrong grid: the
// share serves only what a grid decoded from the very same file. Nothing for
// one object or none.
std::unique_ptr<SGridDataShare> plan_sgrid_data_share(FileSource& opened,
                                                      std::span<const SGridTextRange> objects);

}  // namespace orvex_parsers
