#pragma once
// Geometry: the one value in which a geometry travels from the readers through
// the conversions to the writers. A tagged union of eleven kinds; the tag is
// the variant index and is fixed:
//   0 PointSet      PointSetGeometry
//   1 Tin           PrimitiveGeometry<Triangle>
//   2 MultiLine     PrimitiveGeometry<Segment>
//   3 Tetrahedral   PrimitiveGeometry<Tetrahedron>
//   4 Voxet         RegularGrid
//   5 SGrid         SGridGeometry
//   6 ElevationGrid RegularGrid
//   7 Segy          PrimitiveGeometry<Segment>
//   8 AltVoxet      RegularGrid
//   9 Collection    GeometryCollection (independent members)
//  10 Subdivided    GeometryCollection (one object stored as parts)
// Several kinds share a payload type, so payloads are reached by kind:
// geometry.get<GeometryKind::Tin>(), geometry.get_if<...>(), or by type with
// geometry.visit(...). Copying a geometry copies header texts and lists and
// plain lists, and shares property columns and every SharedBuffer. Grids and
// collections are held in a block of their own (Boxed), the other payloads in
// place.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "orvex_geometry/geometry_header.hpp"
#include "orvex_geometry/grids.hpp"
#include "orvex_geometry/primitives.hpp"
#include "orvex_geometry/property.hpp"
#include "orvex_geometry/property_list.hpp"
#include "orvex_geometry/s_grids.hpp"

namespace orvex_geometry {

enum class GeometryKind : std::uint64_t {
  PointSet = 0,
  Tin = 1,
  MultiLine = 2,
  Tetrahedral = 3,
  Voxet = 4,
  SGrid = 5,
  ElevationGrid = 6,
  Segy = 7,
  AltVoxet = 8,
  Collection = 9,
  Subdivided = 10,
};

// "PointSet", "Tin", ... "Subdivided".
std::string_view geometry_kind_name(GeometryKind kind);

// The payload of PointSet: a plain list of points, copied with the geometry.
struct PointSetGeometry {
  GeometryHeader header;
  std::vector<Point> points;
};

struct Geometry;

// The payload of Collection and Subdivided. Members are never collections
// themselves.
//
// `members` is a std::list so that a reference to a member (or its payload)
// stays valid while further members are appended: a reader keeps the
// reference a part builder returned while later parts are built. A reference
// is invalidated only when its member is removed or the collection itself is
// destroyed or assigned to.
//
// Members that hold nothing, one after another, may be kept as one member
// and a count (`empty_repeats`): an empty member with `repeats` more members
// equal to it after it. Only a writer that lists the members one by one (the
// OBJ writer's groups) counts them; merging passes over empty members
// anyway. A member may also hold several parts (`packed`, below): a
// collection of one member is one of a single part only when that member
// is not packed.
struct EmptyMemberRepeat {
  std::uint64_t member = 0;   // its place in `members`
  std::uint64_t repeats = 0;  // the members equal to it that follow it
};

// The parts of one object held in one member, one after another: a part
// then costs the few numbers that say where it ends, not a member of its
// own. The member's vertices (or points), elements and column rows are its
// parts' in order; an element's indices count from the member's first
// vertex and name only vertices of its own part (a part that uses a vertex
// of another holds a copy of it). A part's rows are its vertices' rows and
// the rows without a point (REC lines) it holds; past the rows without a
// point of the parts before, a part's rows stand `shift` places after its
// vertices (`row_shifts`). `ends` closes every part but the last,
// which ends with the member: an entry ends a part after `vertices`
// vertices and `elements` elements of the member; empty parts after it
// are counted in `empty_after`. A packed member is what merging its parts
// as members of their own would give, and packed_part (packed_parts.hpp)
// gives each part as such a member.
struct PartEnd {
  std::uint64_t vertices = 0;
  std::uint64_t elements = 0;
};

// From the end `end` (its place in `ends`) on, a part's rows end `shift`
// places after its vertices, until the next entry.
struct RowShift {
  std::uint64_t end = 0;
  std::uint64_t shift = 0;
};

struct PackedParts {
  std::uint64_t member = 0;  // its place in `members`
  std::vector<PartEnd> ends;
  // Empty parts after an end, in end order, at most one entry per end:
  // `member` is the place of the end in `ends`.
  std::vector<EmptyMemberRepeat> empty_after;
  // In end order; none while every row has its point.
  std::vector<RowShift> row_shifts;
};

struct GeometryCollection {
  GeometryHeader header;
  std::list<Geometry> members;
  // In member order, at most one entry per member.
  std::vector<EmptyMemberRepeat> empty_repeats;
  // In member order, at most one entry per member; a member with no entry
  // is a single part.
  std::vector<PackedParts> packed;
};

// A payload held in a block of its own and copied with its holder, so that
// the large ones (grids, collections) do not set the size of every geometry:
// the members of a collection are mostly meshes, each a list node of
// sizeof(Geometry). A moved-from box holds a default payload again when it
// is next used.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  explicit Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) *this = Boxed(other);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  T& get() {
    if (!value_) value_ = std::make_unique<T>();
    return *value_;
  }
  const T& get() const {
    if (value_) return *value_;
    static const T kDefault{};
    return kDefault;
  }

 private:
  std::unique_ptr<T> value_;
};

namespace detail {

template <class T>
struct Unboxed {
  using type = T;
  static T& get(T& value) { return value; }
  static const T& get(const T& value) { return value; }
};
template <class T>
struct Unboxed<Boxed<T>> {
  using type = T;
  static T& get(Boxed<T>& box) { return box.get(); }
  static const T& get(const Boxed<T>& box) { return box.get(); }
};

}  // namespace detail

struct Geometry {
  using Variant = std::variant<PointSetGeometry,             // 0
                               TinGeometry,                  // 1
                               MultiLineGeometry,            // 2
                               TetrahedralGeometry,          // 3
                               Boxed<RegularGrid>,           // 4
                               Boxed<SGridGeometry>,         // 5
                               Boxed<RegularGrid>,           // 6
                               SegyGeometry,                 // 7
                               Boxed<RegularGrid>,           // 8
                               Boxed<GeometryCollection>,    // 9
                               Boxed<GeometryCollection>>;   // 10
  template <GeometryKind K>
  using Stored = std::variant_alternative_t<static_cast<std::size_t>(K), Variant>;
  // The payload type of kind K (a boxed payload is reached unboxed).
  template <GeometryKind K>
  using Payload = typename detail::Unboxed<Stored<K>>::type;

  Variant value;

  template <GeometryKind K>
  static Geometry make(Payload<K> payload) {
    return Geometry{Variant(std::in_place_index<static_cast<std::size_t>(K)>,
                            Stored<K>(std::move(payload)))};
  }

  GeometryKind kind() const { return static_cast<GeometryKind>(value.index()); }
  std::uint64_t tag() const { return static_cast<std::uint64_t>(value.index()); }

  // The payload of kind K, or nullptr for another kind.
  template <GeometryKind K>
  Payload<K>* get_if() {
    auto* stored = std::get_if<static_cast<std::size_t>(K)>(&value);
    return stored ? &detail::Unboxed<Stored<K>>::get(*stored) : nullptr;
  }
  template <GeometryKind K>
  const Payload<K>* get_if() const {
    const auto* stored = std::get_if<static_cast<std::size_t>(K)>(&value);
    return stored ? &detail::Unboxed<Stored<K>>::get(*stored) : nullptr;
  }
  // The payload of kind K; another kind is a broken invariant of the caller
  // and stops the program.
  template <GeometryKind K>
  Payload<K>& get() {
    if (auto* payload = get_if<K>()) return *payload;
    kind_mismatch(K);
  }
  template <GeometryKind K>
  const Payload<K>& get() const {
    if (auto* payload = get_if<K>()) return *payload;
    kind_mismatch(K);
  }

  // Calls f with the payload (by type, unboxed).
  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit(
        [&f](auto& stored) -> decltype(auto) {
          return f(detail::Unboxed<std::remove_cvref_t<decltype(stored)>>::get(stored));
        },
        value);
  }
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(
        [&f](const auto& stored) -> decltype(auto) {
          return f(detail::Unboxed<std::remove_cvref_t<decltype(stored)>>::get(stored));
        },
        value);
  }

  GeometryHeader& header();
  const GeometryHeader& header() const;

  // Changes the tag between kinds of the same payload type (Voxet,
  // ElevationGrid, AltVoxet; MultiLine, Segy; Collection, Subdivided); the
  // payload moves unchanged. Any other change stops the program.
  void set_kind(GeometryKind kind);

 private:
  [[noreturn]] void kind_mismatch(GeometryKind wanted) const;
};

// The header's name, for every kind (for collections the object's name).
std::string_view geometry_name(const Geometry& geometry);

// find_property on the header's keyed properties; the shared empty value when
// nothing matches. Never fails.
const PropertyValue& get_property(const Geometry& geometry, PropertyKey key);

// Moves a geometry into the form the writers take. Readers and writers share
// one type, so this returns the geometry unchanged (members included).
Geometry convert_geometry_kind(Geometry geometry);

}  // namespace orvex_geometry
