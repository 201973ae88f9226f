/*
 * Builds a Voxet or a GSurf elevation grid from a GOCAD object's header lines and the binary files
 * they name. read_grid_object reads the header info, origin, axes and counts, derives per-step
 * axis vectors with z scaled by the z factor, and creates the geometry part with its property
 * columns. Region flags are read before the grid is built and property files are read into its
 * columns afterwards. A GSurf's height file comes last, read as elevations with no-data gaps.
 */
#include "orvex_parsers/gocad/grid_objects.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "orvex_geometry/collection.hpp"
#include "orvex_geometry/geometry_error.hpp"
#include "orvex_geometry/grid_builders.hpp"
#include "orvex_parsers/binary_blocks.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/gocad/grammar.hpp"
#include "orvex_parsers/gocad/grid_properties.hpp"
#include "orvex_parsers/parser_error.hpp"
#include "platform/fatal.hpp"

namespace orvex_parsers {

namespace og = orvex_geometry;

namespace {

// Elevations are read in 1 MiB blocks; a shorter block marks the end of the file.
constexpr std::size_t kElevationBlock = 1048576;
// Cross-product components below this count as zero; kNoDataTolerance is the half-width of the
// band around no_data that reads as missing.
constexpr double kParallelTolerance = 2.220446049250313e-16;
constexpr double kNoDataTolerance = 2.220446049250313e-12;

using Axis = std::array<double, 3>;

og::Vec3 vec(const Axis& a) { return og::Vec3{a[0], a[1], a[2]}; }

// Rounded to the nearest integer (halves away from zero), saturating, NaN 0.
std::int64_t rounded_index(double v) noexcept {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// The smaller step; the first when it is smaller or NaN.
double min_step(double a, double b) noexcept { return (a < b || std::isnan(a)) ? a : b; }

// a x b divided by its length; parallel vectors are refused.
og::Vec3 unit_normal(const og::Vec3& a, const og::Vec3& b, const og::Vec3& c) {
  // Only the direction of a x b is kept; c, the axis being replaced, goes only into the error.
  const og::Vec3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  if (std::abs(n.x) < kParallelTolerance && std::abs(n.y) < kParallelTolerance &&
      std::abs(n.z) < kParallelTolerance) {
    og::raise(og::GeometryError::InvalidGridOrientation{{a, b, c}});
  }
  const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  return og::Vec3{n.x / length, n.y / length, n.z / length};
}

og::Vec3 scaled(const og::Vec3& v, double s) { return og::Vec3{v.x * s, v.y * s, v.z * s}; }

// The stored axis: the vector divided by (1 / step), then its z times zf.
og::Vec3 stored_axis(const og::Vec3& v, double step, double zf) {
  // Dividing by the reciprocal gives v times step: (0, 0, 10) with step 0.5 and zf -1 becomes (0,
  // 0, -5).
  const double d = 1.0 / step;
  return og::Vec3{v.x / d, v.y / d, (v.z / d) * zf};
}

// Reads the elevation file into the grid's elevation data.
void read_elevations(og::RegularGrid& grid, FileSource& file, std::uint64_t size_hint,
                     double no_data, double zf, double raw_w_z) {
  if (grid.elevation) {
    grid.elevation->values.reserve(size_hint / 4);
    grid.elevation->no_data.reserve(size_hint / 4);
  }
  auto block = std::make_unique<char[]>(kElevationBlock);
  for (;;) {
    const std::size_t got = read_block(file, std::span<char>(block.get(), kElevationBlock));
    if (got == 0) return;
    // Values are 4-byte big-endian floats, so only a final short block whose length is not a
    // multiple of 4 can fail here.
    if (got % 4 != 0) throw gocad_error("Failed to read elevation data");
    for (std::size_t i = 0; i < got; i += 4) {
      const double v = load_be_f32(block.get() + i);
      if (v - no_data + kNoDataTolerance > 0 && no_data - v + kNoDataTolerance > 0) {
        og::push_elevation_value(std::nullopt, grid.elevation);
        continue;
      }
      double stored;
      // The sign follows zf and the z of W as read. With zf -1 and W pointing down the value is
      // kept, and with zf 1 and W down it is negated. A W with non-negative z multiplies the value
      // by zf.
      if (zf < 0) {
        stored = raw_w_z < 0 ? v : v * zf;
      } else {
        stored = raw_w_z < 0 ? -v : v * zf;
      }
      og::push_elevation_value(stored, grid.elevation);
    }
    if (got < kElevationBlock) return;
  }
}

}  // namespace

og::GeometryCollection read_grid_object(GocadObjectType type,
                                        std::span<const GocadLine> header_lines,
                                        std::span<const PropertyRequest> requests,
                                        ZAxisRequirement temporal_z_axis,
                                        const RootFolder& root) {
  const bool voxet = type == GocadObjectType::Voxet;
  if (!voxet && type != GocadObjectType::GSurf) platform::unreachable("Voxets only beyond this point!");

  GocadGeomInfo info = read_grid_header(header_lines, temporal_z_axis, type);
  const double zf = info.effective_z_factor();

  const Axis origin = read_header_vector(voxet ? "AXIS_O" : "ORIGIN", header_lines, 3);
  og::Vec3 axes[3] = {vec(read_header_vector("AXIS_U", header_lines, 3)),
                      vec(read_header_vector("AXIS_V", header_lines, 3)),
                      vec(read_header_vector("AXIS_W", header_lines, 3))};
  const Axis min = read_header_vector("AXIS_MIN", header_lines, 3);
  const Axis max = read_header_vector("AXIS_MAX", header_lines, 3);
  // A GSurf gives two counts and the third stays 1, so its third step is the whole span from
  // AXIS_MIN to AXIS_MAX.
  const Axis n = read_header_vector("AXIS_N", header_lines, voxet ? 3 : 2);

  double step[3];
  og::GridBound bounds;
  std::int64_t* lower[3] = {&bounds.lower.x, &bounds.lower.y, &bounds.lower.z};
  std::int64_t* upper[3] = {&bounds.upper.x, &bounds.upper.y, &bounds.upper.z};
  // Example: min 0, max 10 and count 5 give step 2, lower bound 0 and upper bound 5.
  for (int a = 0; a < 3; ++a) {
    step[a] = (max[a] - min[a]) / n[a];
    *lower[a] = rounded_index(min[a] / step[a]);
    *upper[a] = rounded_index(max[a] / step[a]);
  }

  if (voxet) {
    // Two or more flat axes are refused; a single flat axis is replaced by the unit normal of the
    // other two, scaled by their smaller step.
    const int flat = (n[0] == 1.0) + (n[1] == 1.0) + (n[2] == 1.0);
    if (flat >= 2) raise(ParserError::OneDimensionalVoxet{});
    og::Vec3& u = axes[0];
    og::Vec3& v = axes[1];
    og::Vec3& w = axes[2];
    if (n[2] == 1.0) {
      w = scaled(unit_normal(u, v, w), min_step(step[0], step[1]));
    } else if (n[1] == 1.0) {
      v = scaled(unit_normal(u, w, v), min_step(step[0], step[2]));
    } else if (n[0] == 1.0) {
      u = scaled(unit_normal(v, w, u), min_step(step[1], step[2]));
    }
  }
  // Taken after a flat W is replaced and before scaling; read_elevations uses its sign.
  const double raw_w_z = axes[2].z;
  const og::Vec3 u = stored_axis(axes[0], step[0], zf);
  const og::Vec3 v = stored_axis(axes[1], step[1], zf);
  const og::Vec3 w = stored_axis(axes[2], step[2], zf);
  info.origin = og::Point{origin[0], origin[1], origin[2] * zf};

  std::vector<GridPropertyDescriptor> descriptors = read_grid_property_headers(header_lines);
  const GridPropertyDescriptor* height = nullptr;
  // A GSurf needs a property named W or Z: it supplies the height file and gets no column.
  if (!voxet) {
    const auto found = std::find_if(descriptors.begin(), descriptors.end(),
                                    [](const auto& d) { return is_elevation_property(d); });
    if (found == descriptors.end()) {
      raise(ParserError::BrokenGSurf{"GSurf is missing height property."});
    }
    height = &*found;
  }
  std::vector<og::Property> columns =
      collect_grid_properties(descriptors, requests, info.prop_alignment, type);
  og::GeometryCollection collection = og::new_geometry_part(
      info.name, info.properties, info.origin, info.temporal_z ? 1 : 0, std::move(columns));

  // Read before the grid is built because the builders take them.
  std::optional<og::RegionFlags> region_flags;
  if (info.has_regions()) {
    FileSource flags_file = open_in_root(root, *info.region_flags_file);
    region_flags = read_region_flags(info, flags_file);
  }

  std::unique_ptr<FileSource> elevation_file;
  std::uint64_t elevation_size = 0;
  // No-data stays -9999 unless the height property gives a float; an integer one is rejected only
  // after the property files have been read.
  double no_data = -9999.0;
  bool integer_no_data = false;
  if (height) {
    if (!height->file) throw gocad_error("No elevation file found");
    elevation_file = std::make_unique<FileSource>(open_in_root(root, *height->file));
    elevation_size = file_size_hint(root, *height->file);
    if (const double* f = std::get_if<double>(&height->no_data)) no_data = *f;
    integer_no_data = std::holds_alternative<std::int64_t>(height->no_data);
  }

  // The reference points into collection; read_grid_property_data fills the columns held there.
  og::RegularGrid& grid =
      voxet ? og::build_voxet(collection, bounds, u, v, w, std::move(region_flags), std::nullopt)
            : og::build_elevation_grid(collection, bounds, u, v, w, std::move(region_flags),
                                       og::ElevationData{});
  read_grid_property_data(descriptors, grid.header.columns, root, type);

  if (elevation_file) {
    if (integer_no_data) throw gocad_error("Elevation data no data value should be float.");
    read_elevations(grid, *elevation_file, elevation_size, no_data, zf, raw_w_z);
  }
  return collection;
}

}  // namespace orvex_parsers
