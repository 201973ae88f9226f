#pragma once
// Grid property descriptors of GOCAD grids (voxets, grid surfaces,
// stratigraphic grids), the columns made from them, the property data files
// and region flags files they name, and the numeric header vectors (AXIS_O,
// AXIS_N, ...).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvex_geometry/grids.hpp"
#include "orvex_geometry/property.hpp"
#include "orvex_parsers/byte_source.hpp"
#include "orvex_parsers/geometry_parser.hpp"
#include "orvex_parsers/gocad/body_lines.hpp"
#include "orvex_parsers/gocad/header.hpp"

namespace orvex_parsers {

class RootFolder;

// A descriptor's no-data value: none, a float (PROP_NO_DATA_VALUE), or an
// integer (set for descriptors that get an Int64 column).
using GridNoData = std::variant<std::monostate, double, std::int64_t>;

// One "PROPERTY" line and the "PROP_" lines that follow it.
struct GridPropertyDescriptor {
  std::optional<std::int64_t> prop_signed;  // PROP_SIGNED
  std::optional<std::int64_t> esize;        // PROP_ESIZE, bytes per value
  GridNoData no_data;
  std::optional<std::string> name;           // PROPERTY
  std::optional<std::string> file;           // PROP_FILE
  std::optional<std::string> etype;          // PROP_ETYPE, PROP_TYPE
  std::optional<std::string> format;         // PROP_FORMAT
  std::optional<std::string> storage_type;   // PROP_STORAGE_TYPE
  std::optional<std::string> interpolation;  // INTERPOLATION_METHOD
  std::uint8_t alignment = 2;                // 0 POINTS, 1 CELLS, 2 not given

  // Signed 16-bit big-endian integers: signed 1, esize 2, storage "short",
  // interpolation "block" (texts in any letter case).
  bool is_short_integer() const noexcept;
  // Named, with a file, and either a 16-bit integer property or a 32-bit
  // IEEE float one (esize 4, etype "ieee", format absent or "raw", storage
  // absent or not "short").
  bool is_valid() const noexcept;
};

// Whether a grid-surface descriptor is its elevation property ("W" or "Z").
bool is_elevation_property(const GridPropertyDescriptor& descriptor) noexcept;

// Whether `descriptor` gets a column in a grid of `type`: valid, and not the
// elevation property of a GSurf.
bool has_grid_column(const GridPropertyDescriptor& descriptor, GocadObjectType type) noexcept;

// Applies one header item to the descriptor list: "PROPERTY" starts a
// descriptor, the "PROP_" keywords and "INTERPOLATION_METHOD" fill the last
// one. Property maps and other entries are ignored; any other item fails with
// "Voxet did not expect <item>".
void parse_grid_property_header(const GocadLine& item,
                                std::vector<GridPropertyDescriptor>& descriptors);

// parse_grid_property_header over all items; no descriptor at the end fails
// with "No Property-Headers found".
std::vector<GridPropertyDescriptor> read_grid_property_headers(std::span<const GocadLine> items);

// One column per descriptor that has_grid_column, in order: typed by a
// property request of the same name, else Int64 for 16-bit integer data and
// Float32 for float data; aligned to cells when `prop_alignment` is 0
// (CELLS), else to points. A descriptor given an Int64 column gets an
// integer no-data value (none: -9999; a float: truncated, saturating, NaN 0).
std::vector<orvex_geometry::Property> collect_grid_properties(
    std::vector<GridPropertyDescriptor>& descriptors, std::span<const PropertyRequest> requests,
    std::uint8_t prop_alignment, GocadObjectType type);

// Fills the columns (as made by collect_grid_properties) from the property
// files below `root`, each value marked no-data when it equals the
// descriptor's no-data value (floats within 2.220446049250313e-12).
// Failures: "Failed to open file: <why>", "Failed to read property <file>"
// for data that are not whole values, and read errors. Without
// `keep_values` the files are opened and their lengths checked (the last
// byte read, nothing after it), with the same failures in the same order as
// reading them through, and the columns receive nothing.
void read_grid_property_data(std::vector<GridPropertyDescriptor>& descriptors,
                             std::vector<orvex_geometry::Property>& columns,
                             const RootFolder& root, GocadObjectType type,
                             bool keep_values = true);
// The same below `root` opened here.
void read_grid_property_data(std::vector<GridPropertyDescriptor>& descriptors,
                             std::vector<orvex_geometry::Property>& columns,
                             const std::filesystem::path& root, GocadObjectType type,
                             bool keep_values = true);

// The region flags of a grid whose header has_regions: the regions sorted by
// id (as unsigned numbers), flags_esize * flags_array_length bytes from
// flags_offset on (fewer when the file ends first, padded with zeros to whole
// elements), and the sizes. An element size of 0, below 0 or above 1 MiB, a
// negative array length, or missing sizes are refused with the geometry
// error InvalidRegionFlags.
orvex_geometry::RegionFlags read_region_flags(const GocadGeomInfo& info, FileSource& file);

// The checks and failures of read_region_flags, in the same order, without
// the flags: the sizes, the offset, and the reads of the bytes wanted, which
// are not read through: the last of them and the file's end as the size on
// record (`size_hint`) gives them are read (all of them when those reads do
// not agree with that size).
void check_region_flags(const GocadGeomInfo& info, FileSource& file, std::uint64_t size_hint);

// The first property entry `keyword` with exactly `n` values (n = 2 or 3)
// whose first three values (for n = 2: the two and 1.0) are all numbers, if
// any.
std::optional<std::array<double, 3>> find_header_vector(std::string_view keyword,
                                                        std::span<const GocadLine> items,
                                                        std::size_t n);

// The first property entry `keyword` with exactly `n` values (n = 2 or 3)
// whose first three values (for n = 2: the two and 1.0) are all numbers;
// none fails with "No valid <keyword> entry found".
std::array<double, 3> read_header_vector(std::string_view keyword,
                                         std::span<const GocadLine> items, std::size_t n);

// The bytes as 32-bit big-endian words; none for fewer than 4 bytes or a
// partial word at the end.
std::optional<std::vector<std::uint32_t>> read_be_words(std::string_view bytes);

}  // namespace orvex_parsers
