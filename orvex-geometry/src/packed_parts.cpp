/*
 * Splits collection members that hold several packed parts into separate geometries, and counts a
 * member's vertices, elements and rows. unpack_parts walks the collection and keeps unpacked
 * members as they are. For each packed member it asks for_each_part for the part ranges, and
 * packed_part copies each range's vertices, elements and column rows into a new geometry of the
 * member's kind. Runs of empty parts are folded into repeat counts, and the packed list is cleared
 * at the end.
 */
#include "orvex_geometry/packed_parts.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvex_geometry/property_ops.hpp"
#include "platform/fatal.hpp"

namespace orvex_geometry {

namespace {

// Rows [begin, end) of `column` (as far as it reaches) in a column of its own.
Property column_rows(const Property& column, std::uint64_t begin, std::uint64_t end) {
  // new_property sets Points alignment, so the source column's alignment is copied right after.
  Property part = new_property(column.type, column.name);
  part.alignment = column.alignment;
  // Rows past the column's end are dropped, and begin is clamped to end so the reserve never sees
  // a negative count; a 5-value column asked for [3, 8) yields rows 3 and 4.
  end = std::min(end, column.len());
  begin = std::min(begin, end);
  PropertyContainer& values = make_unique(part);
  values.reserve(end - begin);
  for (std::uint64_t i = begin; i < end; ++i) {
    const ElementValue value = property_value_at(column, i);
    // A missing value stays missing in the part rather than being copied.
    if (value.is_none()) {
      values.push_empty();
    } else {
      copy_property_values(part, value);
    }
  }
  return part;
}

GeometryHeader part_header(const GeometryHeader& header, const PartRange& range) {
  GeometryHeader part;
  part.name = header.name;
  part.properties = header.properties;
  // A range with no rows gives the part no columns at all, not columns of zero length.
  if (range.rows_end > range.rows_begin) {
    part.columns.reserve(header.columns.size());
    for (const Property& column : header.columns) {
      part.columns.push_back(column_rows(column, range.rows_begin, range.rows_end));
    }
  }
  part.origin = header.origin;
  part.flag = header.flag;
  return part;
}

void check_range(const PartRange& range, std::uint64_t vertices, std::uint64_t elements) {
  if (range.vertices_begin > range.vertices_end || range.vertices_end > vertices ||
      range.elements_begin > range.elements_end || range.elements_end > elements) {
    // Ranges come from the member's own packing, so one outside its lists is handled as an
    // impossible state, not as an input error.
    platform::unreachable("a packed part lies within its member");
  }
}

// Fills the new `part` with the part `range` of `member`; a list that stays
// empty holds no block, as a part read on its own would.
template <class Element>
void fill_primitive_part(const PrimitiveGeometry<Element>& member, const PartRange& range,
                         PrimitiveGeometry<Element>& part) {
  const auto vertices = member.vertices.view();
  const auto elements = member.elements.view();
  check_range(range, vertices.size(), elements.size());
  part.header = part_header(member.header, range);
  // Only a non-empty range reaches mutable_data, so an empty range leaves the buffer from
  // part_of_kind untouched.
  if (range.vertices_begin != range.vertices_end) {
    part.vertices.mutable_data().assign(
        vertices.begin() + static_cast<std::ptrdiff_t>(range.vertices_begin),
        vertices.begin() + static_cast<std::ptrdiff_t>(range.vertices_end));
  }
  if (range.elements_begin != range.elements_end) {
    std::vector<Element>& list = part.elements.mutable_data();
    for (std::uint64_t e = range.elements_begin; e < range.elements_end; ++e) {
      // counted_from receives each element together with the part's first vertex position in the
      // member.
      list.push_back(counted_from(elements[e], range.vertices_begin));
    }
  }
}

void fill_point_set_part(const PointSetGeometry& member, const PartRange& range,
                         PointSetGeometry& part) {
  // A point set has no elements, so check_range accepts only the element range [0, 0).
  check_range(range, member.points.size(), 0);
  part.header = part_header(member.header, range);
  part.points.assign(member.points.begin() + static_cast<std::ptrdiff_t>(range.vertices_begin),
                     member.points.begin() + static_cast<std::ptrdiff_t>(range.vertices_end));
}

template <GeometryKind Kind>
Geometry part_of_kind(const Geometry& member, const PartRange& range) {
  if constexpr (Kind == GeometryKind::PointSet) {
    PointSetGeometry part;
    fill_point_set_part(member.get<Kind>(), range, part);
    return Geometry::make<Kind>(std::move(part));
  } else {
    using Payload = Geometry::Payload<Kind>;
    // Both lists start without a block; fill_primitive_part only gives one to a list it fills.
    Payload part{{},
                 SharedBuffer<Point>::without_block(),
                 SharedBuffer<typename Payload::element_type>::without_block()};
    fill_primitive_part(member.get<Kind>(), range, part);
    return Geometry::make<Kind>(std::move(part));
  }
}

}  // namespace

std::uint64_t member_vertex_count(const Geometry& member) {
  std::uint64_t count = 0;
  member.visit([&count](const auto& payload) {
    // Payloads with neither points nor vertices leave the count at 0.
    if constexpr (requires { payload.points.size(); }) {
      count = payload.points.size();
    } else if constexpr (requires { payload.vertices.size(); }) {
      count = payload.vertices.size();
    }
  });
  return count;
}

std::uint64_t member_element_count(const Geometry& member) {
  std::uint64_t count = 0;
  member.visit([&count](const auto& payload) {
    if constexpr (requires { payload.elements.size(); }) count = payload.elements.size();
  });
  return count;
}

std::uint64_t member_row_count(const Geometry& member) {
  std::uint64_t rows = member_vertex_count(member);
  // A column may run past the vertices, so 10 vertices and a 12-value column give 12 rows.
  for (const Property& column : member.header().columns) rows = std::max(rows, column.len());
  return rows;
}

std::uint64_t part_count(const PackedParts& parts) {
  // n part ends split a member into n + 1 parts, and each empty_after entry adds its repeats: two
  // ends and one entry repeating 2 give 5.
  std::uint64_t count = parts.ends.size() + 1;
  for (const EmptyMemberRepeat& empty : parts.empty_after) count += empty.repeats;
  return count;
}

Geometry packed_part(const Geometry& member, const PartRange& range) {
  switch (member.kind()) {
    case GeometryKind::PointSet:
      return part_of_kind<GeometryKind::PointSet>(member, range);
    case GeometryKind::Tin:
      return part_of_kind<GeometryKind::Tin>(member, range);
    case GeometryKind::MultiLine:
      return part_of_kind<GeometryKind::MultiLine>(member, range);
    case GeometryKind::Segy:
      return part_of_kind<GeometryKind::Segy>(member, range);
    case GeometryKind::Tetrahedral:
      return part_of_kind<GeometryKind::Tetrahedral>(member, range);
    default:
      platform::unreachable("only meshes and point sets are packed");
  }
}

void unpack_parts(GeometryCollection& collection) {
  if (collection.packed.empty()) return;
  std::list<Geometry> members;
  std::vector<EmptyMemberRepeat> repeats;
  auto packed = collection.packed.begin();
  auto repeat = collection.empty_repeats.begin();
  std::uint64_t ordinal = 0;
  for (Geometry& member : collection.members) {
    // Both packed and empty_repeats are matched against the ordinal with forward-only iterators,
    // so their entries must ascend by member index.
    if (packed == collection.packed.end() || packed->member != ordinal) {
      if (repeat != collection.empty_repeats.end() && repeat->member == ordinal) {
        // The repeat moves with its member to that member's position in the new list.
        repeats.push_back({members.size(), repeat->repeats});
        ++repeat;
      }
      members.push_back(std::move(member));
      ++ordinal;
      continue;
    }
    if (repeat != collection.empty_repeats.end() && repeat->member == ordinal) {
      platform::unreachable("a packed member stands for no empty members");
    }
    // Of two or more empty parts in a row, the one before the last counts
    // one more after it each time a part starts after two empty ones, and
    // the later one's place is taken by the part that starts.
    const std::uint64_t first = members.size();
    bool last_empty = false;
    bool before_empty = false;
    for_each_part(member, *packed, [&](const PartRange& range) {
      const bool empty = range.empty();
      // Trace for the parts empty, empty, empty, A. The first two are pushed. The third overwrites
      // the second slot and adds 1 repeat to the first. A then overwrites that slot again and adds
      // another, leaving the first empty part with 2 repeats, followed by A.
      if (members.size() - first >= 2 && last_empty && before_empty) {
        const std::uint64_t before = members.size() - 2;
        if (repeats.empty() || repeats.back().member != before) repeats.push_back({before, 0});
        ++repeats.back().repeats;
        members.back() = packed_part(member, range);
        last_empty = empty;
        return;
      }
      members.push_back(packed_part(member, range));
      before_empty = last_empty;
      last_empty = empty;
    });
    ++packed;
    ++ordinal;
  }
  collection.members = std::move(members);
  collection.empty_repeats = std::move(repeats);
  // With packed cleared, a second call returns at once at the top.
  collection.packed.clear();
}

}  // namespace orvex_geometry
