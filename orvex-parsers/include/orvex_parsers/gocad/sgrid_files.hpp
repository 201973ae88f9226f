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

// Words per range of read_node_flags_at.
inline constexpr std::uint64_t kFlagRangeWords = std::uint64_t{1} << 18;

// As read_node_flags, the file read in ranges of `range_words` words at the
// same time on the thread pool, each range by reads at its own offsets
// straight into its part of the list. The ranges cover what `size_hint`
// promises; the rest of the file is read after them, in turn. Flags and
// reports are those of read_node_flags: the file ends at the first read, in
// file order, that finds no more bytes.
void read_node_flags_at(orvex_geometry::SGridGeometry& grid, PositionalSource& file,
                        std::uint64_t node_count, std::uint64_t size_hint,
                        std::uint64_t range_words = kFlagRangeWords);

// As read_node_flags_at, keeping the words of the grid's nodes only (the
// first `node_count`; what a conversion to a mesh reads). The words past
// them are checked as reading them would check them, with the same reports
// (a partial word at the end: "Corrupt node flags file."; a read that fails:
// its report), but not kept, and the file is not read through: its last
// byte and its end as the size on record (`size_hint`) gives them are read
// (all of it when those reads do not agree with that size). A small grid
// costs as little whatever the size of the file it names.
void read_node_flags_of_nodes_at(orvex_geometry::SGridGeometry& grid, PositionalSource& file,
                                 std::uint64_t node_count, std::uint64_t size_hint,
                                 std::uint64_t range_words = kFlagRangeWords);

// Appends the file's points to the grid, z times `z_factor`. A file whose
// size is not a whole number of records fails with "Corrupt point file.";
// one holding another number of points than `node_count` with "Point file
// size mismatch for the given sgrid: Expected <nodes> points, but got
// <points> points". Memory is taken for what the file holds (`size_hint`
// bytes, 0 when not known), never for more than `node_count` points.
void read_sgrid_points(orvex_geometry::SGridGeometry& grid, ByteSource& file,
                       bool double_precision, double z_factor, std::uint64_t node_count,
                       std::uint64_t size_hint);

// Records per range of read_sgrid_points_at.
inline constexpr std::uint64_t kPointRangeRecords = std::uint64_t{1} << 18;

// As read_sgrid_points, the file read in ranges of `range_records` records
// at the same time on the thread pool, each range by reads at its own
// offsets, decoded straight into its part of the points (memory: one block
// per range being read). The ranges cover what `size_hint` promises; the
// rest of the file is read after them, in turn. Points and reports are those
// of read_sgrid_points: the file ends at the first read, in file order, that
// finds no more bytes.
void read_sgrid_points_at(orvex_geometry::SGridGeometry& grid, PositionalSource& file,
                          bool double_precision, double z_factor, std::uint64_t node_count,
                          std::uint64_t size_hint,
                          std::uint64_t range_records = kPointRangeRecords);

}  // namespace orvex_parsers
