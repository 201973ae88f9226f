#pragma once
// The parts of a packed member (see PackedParts in geometry.hpp): where
// each lies in the member, and each as a member of its own.

#include <cstdint>

#include "orvex_geometry/geometry.hpp"

namespace orvex_geometry {

// What one part spans of its packed member: vertices (or points),
// elements and column rows [begin, end). A part's rows are its vertices'
// and the rows without a point (REC lines) it holds; the last part's run
// on to the columns' end. An empty part spans nothing.
struct PartRange {
  std::uint64_t vertices_begin = 0;
  std::uint64_t vertices_end = 0;
  std::uint64_t elements_begin = 0;
  std::uint64_t elements_end = 0;
  std::uint64_t rows_begin = 0;
  std::uint64_t rows_end = 0;

  bool empty() const noexcept {
    return vertices_begin == vertices_end && elements_begin == elements_end &&
           rows_begin == rows_end;
  }
};

// The vertex (or point) and element counts of a mesh or point set member,
// and its column rows (at least its vertices).
std::uint64_t member_vertex_count(const Geometry& member);
std::uint64_t member_element_count(const Geometry& member);
std::uint64_t member_row_count(const Geometry& member);

// Calls f(range) for every part of `member`, packed as `parts`, in order,
// empty parts included.
template <class F>
void for_each_part(const Geometry& member, const PackedParts& parts, F&& f) {
  PartRange range;
  auto empty = parts.empty_after.begin();
  auto shifted = parts.row_shifts.begin();
  std::uint64_t shift = 0;
  for (std::uint64_t e = 0; e < parts.ends.size(); ++e) {
    if (shifted != parts.row_shifts.end() && shifted->end == e) {
      shift = shifted->shift;
      ++shifted;
    }
    range.vertices_end = parts.ends[e].vertices;
    range.elements_end = parts.ends[e].elements;
    range.rows_end = range.vertices_end + shift;
    f(static_cast<const PartRange&>(range));
    range.vertices_begin = range.vertices_end;
    range.elements_begin = range.elements_end;
    range.rows_begin = range.rows_end;
    if (empty != parts.empty_after.end() && empty->member == e) {
      for (std::uint64_t r = 0; r < empty->repeats; ++r) f(static_cast<const PartRange&>(range));
      ++empty;
    }
  }
  range.vertices_end = member_vertex_count(member);
  range.elements_end = member_element_count(member);
  range.rows_end = member_row_count(member);
  f(static_cast<const PartRange&>(range));
}

// How many parts `parts` holds.
std::uint64_t part_count(const PackedParts& parts);

// The part `range` of a packed member as a member of its own, as a reader
// that kept each part apart gives it: the member's header (name shared,
// keyed properties, origin, flag) with the part's rows of every column (a
// part without rows holds no columns), the part's vertices, and its
// elements counted from its first vertex.
Geometry packed_part(const Geometry& member, const PartRange& range);

// Every packed member of `collection` replaced by its parts, each a member
// of its own, with runs of empty parts kept as a reader that kept each part
// apart kept them in empty_repeats: when a part starts after two empty
// members of its object, the earlier one counts one more after it and the
// part takes the later one's place, so a run costs two members at most.
void unpack_parts(GeometryCollection& collection);

}  // namespace orvex_geometry
