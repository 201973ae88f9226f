#pragma once
// Building a triangle mesh from the cell faces of a stratigraphic grid.
//
// MeshBuilder collects vertices and triangles; a vertex is keyed by its face
// number and position, so that a position met again on a face of the same
// face number reuses its vertex. convert_to_mesh_with_matcher walks the cells
// of a grid and asks a matcher, for every face of every included cell,
// whether (and how often) the face is part of the mesh.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvex_geometry/geometry_header.hpp"
#include "orvex_geometry/primitives.hpp"
#include "orvex_geometry/s_grids.hpp"
#include "platform/keyed_hash.hpp"

namespace orvex_algorithms::segmentation {

// A vertex of the mesh under construction: the face number (0 to 5) and the
// position. Coordinates compare as floating-point numbers: 0.0 equals -0.0,
// and a key holding NaN equals no key, itself included.
struct VertexKey {
  std::uint8_t face = 0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  friend bool operator==(const VertexKey& a, const VertexKey& b) {
    return a.face == b.face && a.x == b.x && a.y == b.y && a.z == b.z;
  }
};

// A key as four words: the face number, then x, y and z as their canonical
// bit patterns (both zeros as 0, every NaN as 0x7ff8000000000000), so that
// equal keys give equal words.
struct VertexKeyWords {
  std::array<std::uint64_t, 4> operator()(const VertexKey& key) const noexcept;
};

// The positions come from the grid's files: keys are hashed with the run's
// key, so that no file can make them collide.
using VertexKeyHash = platform::KeyedWordsHash<VertexKey, VertexKeyWords>;

struct MeshBuilder {
  orvex_geometry::TinGeometry mesh;
  std::unordered_map<VertexKey, std::uint64_t, VertexKeyHash> vertex_map;
  // Set: an insertion whose key is known reuses that vertex. Clear: every
  // insertion appends a vertex and the map keeps the latest index per key.
  bool dedupe = true;
};

// The index of the vertex standing for `position` on face `face`, and
// whether the map gained an entry. A position with a NaN coordinate never
// matches, so it always gets a new vertex and is not entered in the map.
std::pair<std::uint64_t, bool> insert_unique_vertex(MeshBuilder& builder,
                                                    orvex_geometry::Point position,
                                                    std::uint8_t face);

// Appends a vertex (copy on write) and returns its index.
std::uint64_t push_vertex(MeshBuilder& builder, orvex_geometry::Point position);

// Appends a triangle (copy on write).
void push_builder_triangle(MeshBuilder& builder, orvex_geometry::Triangle triangle);

// One word per whole group of four bytes, read big-endian; a trailing
// remainder of one to three bytes is ignored.
std::vector<std::uint32_t> be_words_to_u32(std::span<const std::uint8_t> bytes);

// The position that node `node` takes as corner `corner` (0 to 7, the number
// di + 2*dj + 4*dk within the cell) of the current cell: the first of the
// node's split-node records whose flag for that corner is set, else the
// node's own point. The caller guarantees that `node` has a point and that
// the split-node table names existing records (check_sgrid).
orvex_geometry::Point split_node_corner(const orvex_geometry::SGridGeometry& grid,
                                        std::uint64_t node, std::uint8_t corner);

// The node counts of a checked grid per axis.
struct SGridExtent {
  std::uint64_t ni = 0;
  std::uint64_t nj = 0;
  std::uint64_t nk = 0;
  std::uint64_t nodes = 0;  // ni * nj * nk
};

// Checks what the conversion relies on and returns the node counts: index
// bounds whose extents and node count fit in 64 bits, a point for every
// node, a flag word for every node when the grid has node flags, and split-
// node tables that name existing records. A broken grid is raised as the
// GeometryError InvalidSGrid.
SGridExtent check_sgrid(const orvex_geometry::SGridGeometry& grid);

// Faces of a cell: face f lies on axis f / 2 (0 = i, 1 = j, 2 = k), the low
// side for even f. The corner numbers in the order the emission uses.
inline constexpr std::array<std::array<std::uint8_t, 4>, 6> kFaceCorners = {{
    {0, 2, 6, 4},
    {1, 5, 7, 3},
    {0, 1, 5, 4},
    {2, 6, 7, 3},
    {0, 1, 3, 2},
    {4, 6, 7, 5},
}};

// How many times a face is emitted (0: not part of the mesh), given the face
// number and the node flag words of its four corners in kFaceCorners order.
using FaceMatcher = std::function<std::size_t(std::uint8_t face, const std::array<std::uint32_t, 4>& words)>;

// The matcher driven by node flags: a face of axis a is selected when bit
// 12 + a is set on its first corner, or when every corner has bit 15 + a or
// bit 28 set.
std::size_t node_flag_matcher(std::uint8_t face, const std::array<std::uint32_t, 4>& words);

// Bit 23 on a cell's corner 0 node excludes the cell.
inline constexpr std::uint32_t kExcludedCellBit = 0x800000;

// Walks the cells (k outermost, i innermost), skips excluded ones, and emits
// every face the matcher selects as up to two triangles along the Q0-Q2
// diagonal, collapsed triangles dropped. Checks the grid first (check_sgrid).
MeshBuilder convert_to_mesh_with_matcher(const orvex_geometry::SGridGeometry& grid,
                                         MeshBuilder builder, const FaceMatcher& matcher);

// Fills `mesh` (its lists empty) with what convert_to_mesh_with_matcher gives
// for a deduplicating builder and node_flag_matcher, the same vertices and
// triangles in the same order, without a call per face: flag words read in
// place, cells without a selecting bit passed over, the lists taken at their
// final size, and open-addressing vertex tables. Checks the grid first.
//
// The rows of cells are cut into runs of about `run_faces` selected faces
// (when there are more, as many runs as a multiple of the threads of the
// pool), converted at the same time on the TBB pool, each run numbering its own
// vertices; the runs' vertices are then entered in run order into one table,
// which gives every vertex the number of its first use in a walk over all
// the rows. The result depends neither on the cut nor on the threads.
// `grid_read`, when given, is called once the grid is no longer read (before
// the runs are merged), so that the caller can let the grid's lists go. It
// may hand back a list of points it no longer needs (the grid's own, say),
// or an empty one: the merge then works in that memory, which the process
// has in use already, instead of fresh memory, and the mesh's vertex list
// becomes that list, cut to the vertices, when the mesh had none and it is
// long enough (its memory past the vertices is given back to the system).
inline constexpr std::uint64_t kDefaultRunFaces = 32768;
void convert_with_node_flags(
    const orvex_geometry::SGridGeometry& grid, orvex_geometry::TinGeometry& mesh,
    std::uint64_t run_faces = kDefaultRunFaces,
    const std::function<std::vector<orvex_geometry::Point>()>& grid_read = {});

}  // namespace orvex_algorithms::segmentation
