/*
 * Reads the header lines of a GOCAD grid object into a GocadGeomInfo: read_grid_header tags it
 * with the object type and hands each line in order to parse_grid_header. The HEADER block gives
 * the name, while single entries give regions, flag-file settings, property alignment and the z
 * convention. AXIS_UNIT and ZPOSITIVE share z_factor and temporal_z, so which checks run depends
 * on their order, and conflicts throw gocad_error.
 */
#include "orvex_parsers/gocad/grid_header.hpp"

#include "orvex_parsers/gocad/grammar.hpp"
#include "platform/text.hpp"

namespace orvex_parsers {

namespace {

using Type = GocadObjectType;

constexpr const char* kElevationWithTemporal =
    "Feature ZPositive is \"Elevation\". This is incompatible with feature classes with "
    "temporal z-axis";

// Returns nothing for invalid UTF-8, so a bad value clears the field instead of failing.
std::optional<std::string> utf8_text(std::string_view v) {
  if (!platform::is_utf8(v)) return std::nullopt;
  return std::string(v);
}

// The z unit is the third value. "s" multiplies a factor already set by ZPOSITIVE by 1000 (Depth:
// -1 becomes -1000), or sets -1000 when none is set; "ms" only marks the axis temporal. A positive
// factor, which only Elevation sets, conflicts with either unit.
void apply_axis_unit(const GocadLine::PropertyEntry& entry, ZAxisRequirement requirement,
                     GocadGeomInfo& info) {
  if (entry.values.size() < 3) {
    throw gocad_error("The geometry contains fewer than 3 axis units.");
  }
  const std::string_view unit = entry.values[2];
  platform::require_utf8(unit);
  if (unit == "s" || unit == "ms") {
    if (info.z_factor && *info.z_factor > 0) throw gocad_error(kElevationWithTemporal);
    info.temporal_z = true;
    if (unit == "s") info.z_factor = info.z_factor ? *info.z_factor * 1000.0 : -1000.0;
  }
  // The requirement is checked for every unit, so a metre unit fails a Temporal requirement unless
  // the axis is already marked temporal.
  if ((requirement == ZAxisRequirement::NotTemporal && info.temporal_z) ||
      (requirement == ZAxisRequirement::Temporal && !info.temporal_z)) {
    throw gocad_error("Feature z-axis unit (" + std::string(unit) +
                      ") is incompatible with feature class.");
  }
}

void apply_z_positive(std::string_view value, ZAxisRequirement requirement,
                      GocadGeomInfo& info) {
  // Only the first letter counts: E or e is elevation, and anything else, empty included, is
  // depth.
  const bool elevation = !value.empty() && (value[0] == 'E' || value[0] == 'e');
  if (elevation) {
    if (info.z_factor) throw gocad_error(kElevationWithTemporal);
    info.z_factor = 1.0;
  } else {
    // Depth sets -1 when the factor is unset and keeps a negative factor silently; after an
    // earlier Elevation the factor stays positive and the checks below run.
    if (!info.z_factor) {
      info.z_factor = -1.0;
      return;
    }
    if (*info.z_factor < 0) return;
  }
  if (info.temporal_z) {
    throw gocad_error(
        "Feature z-axis unit is \"ms\" or \"s\" therefore ZPOSITIVE should be \"Depth\", but "
        "is not.");
  }
  if (requirement == ZAxisRequirement::Temporal) {
    throw gocad_error(
        "Temporal z-axis is required for this feature class, therefore ZPOSITIVE should be "
        "\"Depth\", but is not.");
  }
}

void apply_entry(const GocadLine::PropertyEntry& entry, ZAxisRequirement requirement,
                 GocadGeomInfo& info) {
  const std::string_view key = entry.key;
  // AXIS_UNIT comes before the empty test because it counts its own values and throws.
  if (key == "AXIS_UNIT") return apply_axis_unit(entry, requirement, info);
  if (entry.values.empty()) return;
  const std::string_view first = entry.values[0];
  const Type type = info.object_type;
  const bool voxet = type == Type::Voxet;
  const bool sgrid = type == Type::SGrid;

  if (key == "REGION") {
    if (entry.values.size() < 2) return;
    auto id = platform::parse_i64(entry.values[1]);
    // Entries without a UTF-8 name and an integer id are skipped silently.
    if (platform::is_utf8(first) && id) info.regions.emplace_back(std::string(first), *id);
  } else if (key == "ZPOSITIVE") {
    apply_z_positive(first, requirement, info);
  } else if (key == "FLAGS_FILE") {
    // FLAGS_FILE names the region flags of a Voxet but the node flags of an SGrid, which uses
    // REGION_FLAGS_FILE for its regions.
    if (voxet) info.region_flags_file = utf8_text(first);
    if (sgrid) info.node_flags_file = utf8_text(first);
  } else if (key == "REGION_FLAGS_FILE") {
    if (sgrid) info.region_flags_file = utf8_text(first);
  } else if ((voxet && key == "FLAGS_ARRAY_LENGTH") ||
             (sgrid && key == "REGION_FLAGS_ARRAY_LENGTH")) {
    info.flags_array_length = platform::parse_i64(first);
  } else if ((voxet && key == "FLAGS_BIT_LENGTH") ||
             (sgrid && key == "REGION_FLAGS_BIT_LENGTH")) {
    info.flags_bit_length = platform::parse_i64(first);
  } else if ((voxet && key == "FLAGS_ESIZE") || (sgrid && key == "REGION_FLAGS_ESIZE")) {
    info.flags_esize = platform::parse_i64(first);
  } else if (key == "FLAGS_OFFSET") {
    if (voxet) info.flags_offset = platform::parse_i64(first);
    if (sgrid) info.node_flags_offset = platform::parse_i64(first);
  } else if (sgrid && key == "REGION_FLAGS_OFFSET") {
    info.flags_offset = platform::parse_i64(first);
  } else if (sgrid && key == "PROP_ALIGNMENT") {
    if (first == "POINTS") info.prop_alignment = 1;
    if (first == "CELLS") info.prop_alignment = 0;
  }
}

}  // namespace

void parse_grid_header(const GocadLine& item, ZAxisRequirement requirement,
                       GocadGeomInfo& info) {
  // Only a HEADER block with entries is read; the first name is kept, later ones are still checked
  // for UTF-8, and other maps are ignored.
  if (const auto* map = item.get_if<GocadLine::PropertyMap>()) {
    // An empty block ("HEADER {", blank lines, "}") names nothing.
    if (map->name != "HEADER" || map->entries.empty()) return;
    auto name = find_name_entry(map->entries);
    if (!name) throw gocad_error("no name in header found");
    if (!platform::is_utf8(*name)) {
      throw gocad_error("name is no valid UTF-8 sequence: " + platform::byte_list(*name));
    }
    if (info.name.empty()) info.name = std::string(*name);
    return;
  }
  if (const auto* entry = item.get_if<GocadLine::PropertyEntry>()) {
    apply_entry(*entry, requirement, info);
  }
}

GocadGeomInfo read_grid_header(std::span<const GocadLine> items, ZAxisRequirement requirement,
                               GocadObjectType type) {
  GocadGeomInfo info;
  info.object_type = type;
  for (const auto& item : items) parse_grid_header(item, requirement, info);
  // Also thrown when no HEADER block with entries was seen or its name was empty.
  if (info.name.empty()) throw gocad_error("No Header found");
  return info;
}

std::optional<std::string_view> find_name_entry(const TextTable& table) {
  return table.find("name");
}

void push_name_entry(RegionList& list, std::string text, std::int64_t value) {
  list.emplace_back(std::move(text), value);
}

NamedEntry copy_named_entry(std::string_view bytes, std::int64_t value, std::uint8_t flag) {
  return NamedEntry{platform::utf8_lossy(bytes), value, flag};
}

}  // namespace orvex_parsers
