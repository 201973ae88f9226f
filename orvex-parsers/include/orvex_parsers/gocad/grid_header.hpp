#pragma once
// Reading the header facts of a GOCAD object into GocadGeomInfo, with the
// z-axis check against what the caller requires.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvex_parsers/gocad/header.hpp"

namespace orvex_parsers {

// The caller's demand on the z axis, one byte.
enum class ZAxisRequirement : std::uint8_t {
  NotTemporal = 0,  // a temporal z axis ("s", "ms") is refused
  Temporal = 1,     // a z axis that is not temporal is refused
  None = 2,         // no requirement
};

// Applies one header item to `info`: the HEADER block's name (the first
// non-empty one wins; every HEADER block with entries needs a UTF-8 "name";
// an empty block names nothing), REGION,
// the region and node flag keywords by object type, PROP_ALIGNMENT,
// AXIS_UNIT and ZPOSITIVE. Other items change nothing. Throws a report at
// the first problem, leaving `info` as far as it got.
void parse_grid_header(const GocadLine& item, ZAxisRequirement requirement,
                       GocadGeomInfo& info);

// Applies parse_grid_header to every item, starting from an empty record of
// the given type; fails with "No Header found" when no name was found.
GocadGeomInfo read_grid_header(std::span<const GocadLine> items, ZAxisRequirement requirement,
                               GocadObjectType type);

// The "name" value of a HEADER block's table, if any.
std::optional<std::string_view> find_name_entry(const TextTable& table);

// Appends (text, value) to a list.
void push_name_entry(RegionList& list, std::string text, std::int64_t value);

// An owned copy of a (bytes, value, flag) entry, the bytes decoded as UTF-8
// with each invalid sequence replaced by U+FFFD.
struct NamedEntry {
  std::string name;
  std::int64_t value = 0;
  std::uint8_t flag = 0;
  bool operator==(const NamedEntry&) const = default;
};
NamedEntry copy_named_entry(std::string_view bytes, std::int64_t value, std::uint8_t flag);

}  // namespace orvex_parsers
