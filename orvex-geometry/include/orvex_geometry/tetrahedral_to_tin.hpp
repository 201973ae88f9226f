#pragma once
// Turning a tetrahedral solid into the triangle mesh of its tetrahedra's faces.

#include <optional>

#include "orvex_geometry/geometry_header.hpp"
#include "orvex_geometry/primitives.hpp"

namespace orvex_geometry {

// Tolerance of the flatness tests: the 64-bit machine epsilon, absolute.
inline constexpr double kPlaneEpsilon = 2.220446049250313e-16;

// A plane: unit normal n and offset d; n·x + d is the signed distance of x.
struct Plane {
  Vec3 normal;
  double d = 0.0;
  bool operator==(const Plane&) const = default;
};

// The plane through p, q and r, or none when the cross product of q − p and
// r − p has no component that is clearly non-zero (collinear or equal points).
std::optional<Plane> triangle_plane(const Point& p, const Point& q, const Point& r);

// The triangle mesh of a solid:
// 1. vertices at the same position (0.0 equals −0.0; a NaN coordinate matches
//    nothing) whose values agree in every Points column are joined into the
//    first of them;
// 2. tetrahedra that then have fewer than four distinct vertices, or whose
//    vertices lie in one plane, are dropped (this search runs on the TBB
//    worker pool; the result does not depend on how the work is split);
// 3. each kept tetrahedron (A, B, C, D), in index order, gives the faces
//    (C, B, A), (B, C, D), (A, B, D), (C, A, D): outward for a positively
//    oriented tetrahedron. Faces shared by two tetrahedra appear twice.
// Mesh vertices are made on first use and carry the Points column values;
// every triangle carries its tetrahedron's Cells column values. The mesh takes
// the solid's name and keyed properties, origin (0, 0, 0) and flag 0.
//
// An element that refers to a vertex past the vertex count, or a column with
// fewer values than its vertices or tetrahedra, is refused with an error
// report before anything is read.
TinGeometry tetrahedral_to_tin(TetrahedralGeometry solid);

}  // namespace orvex_geometry
