/*
 * Keys that name a geometry's properties are compared, turned into their stored text and looked up
 * in a property list, and two lists are merged so that one inherits from the other. Equality and
 * identity_text agree, so both merge paths pair up the same keys. A lookup that finds nothing
 * returns a shared empty value instead of failing. The merge keeps entries in order: the list's
 * own entries come first, then the inherited keys it lacked.
 */
#include "orvex_geometry/property_list.hpp"

#include <charconv>
#include <utility>

#include "platform/keyed_hash.hpp"
#include "platform/overloaded.hpp"

namespace orvex_geometry {

// Keys of different alternatives are never equal. Alternatives that carry no data are equal once
// their indexes match.
bool operator==(const PropertyKey& a, const PropertyKey& b) {
  if (a.value.index() != b.value.index()) return false;
  if (const auto* left = std::get_if<SegyKey>(&a.value)) {
    const auto& right = std::get<SegyKey>(b.value);
    if (left->kind != right.kind) return false;
    // The number takes part only for kind 6, so two SegyKeys of kind 2 with different numbers are
    // equal.
    return left->kind != 6 || left->number == right.number;
  }
  if (const auto* left = std::get_if<Download>(&a.value)) {
    const auto& right = std::get<Download>(b.value);
    // The optional names must match too: both absent, or both present with the same text.
    return left->replace == right.replace && left->name == right.name;
  }
  if (const auto* left = std::get_if<PropertyKey::Custom>(&a.value)) {
    return left->text == std::get<PropertyKey::Custom>(b.value).text;
  }
  return true;
}

// Each alternative maps to a fixed text, apart from SegyKey, Download and Custom, whose texts also
// depend on what they carry.
std::string key_text(const PropertyKey& key) {
  return std::visit(
      platform::Overloaded{
          [](const PropertyKey::Color&) -> std::string { return "Color"; },
          [](const PropertyKey::Coc&) -> std::string { return "m_coc"; },
          [](const PropertyKey::Gid&) -> std::string { return "m_gid"; },
          [](const PropertyKey::ObjectName&) -> std::string { return "oname"; },
          [](const PropertyKey::CapturedVersion&) -> std::string { return "m_captured_version"; },
          [](const PropertyKey::SubfeatureKind&) -> std::string { return "m_subfeature_kind"; },
          [](const PropertyKey::SubfeatureImageMetadata&) -> std::string {
            return "m_subfeature_image_metadata";
          },
          [](const SegyKey& segy) -> std::string {
            switch (segy.kind) {
              case 0: return "m_sample_interval";
              case 1: return "m_trace_max_length";
              case 2: return "m_text_header";
              case 3: return "m_binary_header";
              case 4: return "m_volume_label";
              case 5: return "m_segy_settings";
              default: break;
            }
            // Kind 6 (and any kind beyond the table) is an extended header.
            return "m_extended_header_" + std::to_string(segy.number);
          },
          [](const PropertyKey::ShapeStyle&) -> std::string { return "shapestyle"; },
          [](const PropertyKey::ShapeType&) -> std::string { return "shapetype"; },
          [](const Download& download) -> std::string {
            // The flag picks the prefix, and a name is added after an underscore: replace with
            // name "x" gives "m_replace_download_x", and no name gives just the prefix.
            std::string text = download.replace ? "m_replace_download" : "m_additional_download";
            if (download.name) {
              text += '_';
              text += *download.name;
            }
            return text;
          },
          [](const PropertyKey::RelativeSurfaceSectionHeight&) -> std::string {
            return "m_relative_surface_section_height";
          },
          [](const PropertyKey::WebPopTilingLimit&) -> std::string {
            return "m_do_not_use_web_pop_tiling_limit_for_testing_do_not_use";
          },
          [](const PropertyKey::Custom& custom) -> std::string { return custom.text; },
      },
      key.value);
}

// A function-local static is built once, so the reference returned stays valid for the rest of the
// run.
const PropertyValue& empty_property_value() {
  static const PropertyValue empty;
  return empty;
}

// This is a linear scan where the first equal key wins. The result refers into `list` (or to the
// shared empty value), so it is only valid while the list is unchanged.
const PropertyValue& find_property(const PropertyList& list, PropertyKey key) {
  for (const auto& entry : list) {
    if (entry.key == key) return entry.value;
  }
  return empty_property_value();
}

namespace {

// Equal keys give equal texts and unequal keys unequal ones: the ordinal,
// then what the key carries beyond it.
std::string identity_text(const PropertyKey& key) {
  // The ordinal goes first, so keys of different alternatives never share a text. For example, a
  // SegyKey of kind 6 and number 3 gives the ordinal character followed by "6 3".
  std::string text(1, static_cast<char>(key.ordinal()));
  if (const auto* segy = std::get_if<SegyKey>(&key.value)) {
    text += std::to_string(segy->kind);
    if (segy->kind == 6) text += ' ' + std::to_string(segy->number);
  } else if (const auto* download = std::get_if<Download>(&key.value)) {
    text += download->replace ? 'r' : 'a';
    if (download->name) text += ':' + *download->name;
  } else if (const auto* custom = std::get_if<PropertyKey::Custom>(&key.value)) {
    text += custom->text;
  }
  return text;
}

// Lists this short are merged by comparing every pair.
constexpr std::size_t kPairsCompared = 256;

}  // namespace

// Own entries win over inherited ones, except that an own entry with an empty value takes the
// inherited value. Inherited keys that `own` lacks are appended in their order.
PropertyList inherit_properties(PropertyList own, PropertyList inherited) {
  // The cost of the pairwise path is about (own + inherited) × inherited comparisons. For example,
  // 10 and 10 gives 200, which is at most 256, so the pairwise path runs; 20 and 10 gives 300, so
  // the hash path runs.
  if ((own.size() + inherited.size()) * inherited.size() <= kPairsCompared) {
    for (auto& entry : inherited) {
      PropertyEntry* match = nullptr;
      for (auto& candidate : own) {
        // Appended inherited entries are searched too, so a second inherited entry with the same
        // key only fills the first one if that value is empty.
        if (candidate.key == entry.key) {
          match = &candidate;
          break;
        }
      }
      if (!match) {
        own.push_back(std::move(entry));  // may reallocate: `match` is not kept
      } else if (match->value.is_empty()) {
        match->value = std::move(entry.value);
      }
    }
    return own;
  }
  // Long lists (keys that a file names, such as header entries): the first
  // entry of each key is found by its text, hashed with the run's key.
  platform::KeyedTextMap<std::size_t> first_of;
  first_of.reserve(own.size() + inherited.size());
  // try_emplace keeps the first index, so with duplicate own keys only the first is matched, as in
  // the pairwise path.
  for (std::size_t i = 0; i < own.size(); ++i) first_of.try_emplace(identity_text(own[i].key), i);
  for (auto& entry : inherited) {
    // The index stored is where push_back is about to place the entry, so later inherited
    // duplicates find that appended entry.
    const auto [at, added] = first_of.try_emplace(identity_text(entry.key), own.size());
    if (added) {
      own.push_back(std::move(entry));
    } else if (own[at->second].value.is_empty()) {
      own[at->second].value = std::move(entry.value);
    }
  }
  return own;
}

}  // namespace orvex_geometry
