#pragma once
// The binary companion files of a stratigraphic grid: node flags (four bytes
// per node, kept as the file gives them) and node points (three big-endian
// 32-bit or 64-bit floats per node, i fastest, then j, then k).

#include <cstdint>

#include "orvex_geometry/s_grids.hpp"
#include "orvex_parsers/byte_source.hpp"

namespace orvex_parsers {

// Appends the file's flag bytes to the grid's node flags (the grid must keep
// node flags). A file whose size is not a multiple of 4, or that holds fewer
// words than the grid has nodes, fails with "Corrupt node flags file.".
// Memory is taken at once for `size_hint` bytes (the file's size; 0 when not
// known: the list then grows as the file is read).
void read_node_flags(orvex_geometry::SGridGeometry& grid, ByteSource& file,
                     std::uint64_t node_count, std::uint64_t size_hint = 0);

// Appends the file's points to the grid, z times `z_factor`. A file whose
// size is not a whole number of records fails with "Corrupt point file.";
// one holding another number of points than `node_count` with "Point file
// size mismatch for the given sgrid: Expected <nodes> points, but got
// <points> points". Memory is taken for what the file holds (`size_hint`
// bytes, 0 when not known), never for more than `node_count` points.
void read_sgrid_points(orvex_geometry::SGridGeometry& grid, ByteSource& file,
                       bool double_precision, double z_factor, std::uint64_t node_count,
                       std::uint64_t size_hint);

}  // namespace orvex_parsers
