#pragma once
// The GOCAD pre-scan: splits a file into its objects and reads the header of
// every object of the asked kind into a GeometryInfo record.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "orvex_parsers/byte_source.hpp"
#include "orvex_parsers/geometry_info.hpp"
#include "orvex_parsers/gocad/body_lines.hpp"

namespace orvex_parsers {

class RootFolder;

// The byte range of one object: its "GOCAD" line up to just past its "END"
// line and that line's line feed; and the number of its "GOCAD" line.
struct GocadObjectRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t first_line = 1;
  bool operator==(const GocadObjectRange&) const = default;
};

// Pass 1: the objects of a GOCAD text in file order. Outside an object, a
// line whose first five bytes are "GOCAD" opens one; inside, a line that is
// "END" alone or "END" followed by a blank, tab or carriage return closes it.
// An object still open at the end fails with "Gocad file ends with
// incomplete geometry.".
std::vector<GocadObjectRange> find_gocad_objects(ByteSource& source);

// The feature class of an object type (VSet 1, PLine 2, TSurf 3, TSolid 4,
// Voxet 5, SGrid 6, GSurf 8).
FeatureClass feature_class_of(GocadObjectType type) noexcept;

// Whether a scan asked for `wanted` keeps objects of `type`: 2 PLine,
// 3 TSurf, 4 TSolid and LightTSolid, 5 Voxet, 6 SGrid; nothing else (VSet
// and GSurf are never kept).
bool scan_keeps(FeatureClass wanted, GocadObjectType type) noexcept;

// Opens `file` below `root` (open_in_root, once for the split and all the
// objects), splits it into objects, and returns one record per object of the
// asked class, in file order: name, colour, region colours, header
// properties, declared property columns, byte range, temporal z axis and
// class. Only each object's header lines are read. Any failure ends the
// whole scan with its report; a failure on one line (the grammar's, or a
// header line's) names it with line_cause.
std::vector<GeometryInfo> scan_gocad_file(const RootFolder& root,
                                          const std::filesystem::path& file,
                                          FeatureClass feature_class);
// The same below `root` opened here.
std::vector<GeometryInfo> scan_gocad_file(std::filesystem::path root,
                                          const std::filesystem::path& file,
                                          FeatureClass feature_class);

}  // namespace orvex_parsers
