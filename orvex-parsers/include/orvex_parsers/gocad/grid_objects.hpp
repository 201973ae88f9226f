#pragma once
// GOCAD regular-grid objects: Voxet (a 3D grid) and GSurf (a 2D grid whose
// node elevations come from a property file).

#include <filesystem>
#include <span>

#include "orvex_geometry/geometry.hpp"
#include "orvex_parsers/geometry_parser.hpp"
#include "orvex_parsers/gocad/body_lines.hpp"
#include "orvex_parsers/gocad/grid_header.hpp"

namespace orvex_parsers {

class RootFolder;

// Reads a Voxet or GSurf object from its header lines into a collection with
// one member: a Voxet, or an ElevationGrid for a GSurf. Origin, axes, index
// bounds and steps come from AXIS_O (ORIGIN for GSurf), AXIS_U/V/W,
// AXIS_MIN/MAX and AXIS_N; a voxet with one flat axis gets a third axis
// normal to the other two; property columns, region flags and, for GSurf,
// the elevation file (property "W" or "Z") are read from companion files
// below `root`. Failures: those of the header, property and region steps,
// OneDimensionalVoxet, InvalidGridOrientation for a flat voxet with parallel
// axes, BrokenGSurf without a height property, "No elevation file found",
// "Elevation data no data value should be float.", "Failed to read
// elevation data", and file errors.
orvex_geometry::GeometryCollection read_grid_object(GocadObjectType type,
                                                    std::span<const GocadLine> header_lines,
                                                    std::span<const PropertyRequest> requests,
                                                    ZAxisRequirement temporal_z_axis,
                                                    const RootFolder& root);

}  // namespace orvex_parsers
