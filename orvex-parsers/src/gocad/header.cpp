#include "orvex_parsers/gocad/header.hpp"

#include <algorithm>

#include "gocad/color_names.hpp"
#include "gocad/entry_index.hpp"
#include "orvex_parsers/gocad/grammar.hpp"
#include "platform/text.hpp"

namespace orvex_parsers {

using orvex_geometry::Color;

namespace {

[[noreturn]] void color_failure(FailureKind kind, std::string_view input,
                                const std::source_location& loc) {
  throw gocad_error("parse_color failed with " + std::string(failure_kind_name(kind)) +
                        " (input: " + platform::utf8_lossy(input) + ")",
                    loc);
}

[[noreturn]] void color_stop(const Outcome& o, const std::source_location& loc) {
  std::string what;
  if (o.status == Status::NeedMore) {
    what = o.needed ? "NeedMore(" + std::to_string(o.needed) + ")" : "NeedMore(unknown)";
  } else {
    what = "Fatal(" + std::string(failure_kind_name(o.kind)) + ")";
  }
  throw gocad_error("parse_color failed: " + what, loc);
}

}  // namespace

void HeaderTexts::reserve(std::size_t entries, std::size_t bytes) {
  entries_.reserve(entries);
  texts_.reserve(bytes);
}

namespace {

// Appends `text` after its length.
void append_sized(std::string& texts, std::string_view text) {
  std::size_t size = text.size();
  for (; size >= 0x80; size >>= 7) texts += static_cast<char>(0x80 | (size & 0x7f));
  texts += static_cast<char>(size);
  texts += text;
}

}  // namespace

void HeaderTexts::push_back(std::string_view key, std::string_view value) {
  constexpr std::size_t kMost = UINT32_MAX;
  if (texts_.size() > kMost || bytes_of(key, value) > kMost - texts_.size()) {
    throw gocad_error("Ran out of memory");
  }
  entries_.push_back(static_cast<std::uint32_t>(texts_.size()));
  append_sized(texts_, key);
  append_sized(texts_, value);
}

void HeaderTexts::replace(std::size_t i, std::string_view key, std::string_view value) {
  // A value of the old one's length takes its place, so a key written again
  // and again with values of one length holds its texts once.
  std::size_t at = entries_[i];
  sized_text(texts_, at);  // the key
  if (sized_text(texts_, at).size() == value.size()) {
    texts_.replace(at - value.size(), value.size(), value);
    return;
  }
  const std::size_t n = entries_.size();
  push_back(key, value);
  entries_[i] = entries_.back();
  entries_.resize(n);
}

HeaderTexts HeaderTexts::of_table(const TextTable& table) {
  std::size_t bytes = 0;
  table.each_written([&bytes](std::string_view key, std::string_view value) {
    bytes += bytes_of(key, value);
  });
  const std::size_t written = table.written();
  HeaderTexts texts;
  // Room for the texts, and for the entries as written up to one for every
  // eight bytes of texts: distinct keys of six bytes or more are placed
  // without the list growing, and a block of many repeated short keys
  // reserves at most half its texts' room for entries it will not make
  // (where a system charges memory when it is reserved, not when it is
  // used). The index grows with the distinct keys, which repeats can make
  // far fewer than the entries.
  texts.reserve(std::min(written, bytes / 8), bytes);
  // A repeated key's later value takes the earlier one's place when it is
  // as long; else its texts are appended (the room is there) and the
  // earlier ones dropped at the end.
  bool replaced = false;
  const auto keys = [&texts](std::size_t i) { return texts[i].first; };
  detail::EntryIndex<decltype(keys)> index(keys, written);
  detail::keep_last_values(
      index, [&table](auto&& f) { table.each_written(f); },
      [&texts](std::string_view key, std::string_view value) { texts.push_back(key, value); },
      [&](std::size_t i, std::string_view key, std::string_view value) {
        texts.replace(i, key, value);
        replaced = true;
      });
  if (!replaced) return texts;
  HeaderTexts held;
  std::size_t live = 0;
  for (const auto& [key, value] : texts) live += bytes_of(key, value);
  held.reserve(texts.size(), live);
  for (const auto& [key, value] : texts) held.push_back(key, value);
  return held;
}

std::optional<std::string_view> HeaderTexts::find(std::string_view key) const noexcept {
  for (const auto& [k, v] : *this) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::optional<Color> named_color(std::string_view text) noexcept {
  auto rgb = lookup_color_name(text);
  if (!rgb) return std::nullopt;
  return Color{1.0f, byte_channel((*rgb)[0]), byte_channel((*rgb)[1]), byte_channel((*rgb)[2])};
}

Color parse_color(std::string_view text, std::source_location loc) {
  // Three or four numbers.
  Parsed<double> first = parse_number(text, 0);
  if (first.stops_choice()) color_stop(first, loc);
  if (first.matched()) {
    double rest[2];
    Parsed<std::size_t> tuple = parse_value_tuple(text, first.pos, 2, 2, rest);
    if (tuple.stops_choice()) color_stop(tuple, loc);
    if (tuple.matched()) {
      double alpha = 1.0;
      Outcome b = blanks(text, tuple.pos);
      if (b.matched()) {
        Parsed<double> a = parse_number_in_text(text, b.pos);
        if (a.matched()) alpha = a.value;
      }
      return Color{static_cast<float>(alpha), static_cast<float>(first.value),
                   static_cast<float>(rest[0]), static_cast<float>(rest[1])};
    }
  }
  // "#rrggbb"; a field whose second character is no hex digit holds one digit.
  if (text.empty() || text[0] != '#') {
    if (auto named = named_color(text)) return *named;
    color_failure(FailureKind::CharacterRequired, text, loc);
  }
  double rgb[3];
  for (std::size_t field = 0; field < 3; ++field) {
    const std::size_t at = 1 + 2 * field;
    if (text.size() < at + 2) color_failure(FailureKind::ShortHexColor, text.substr(at), loc);
    const int hi = platform::hex_digit_value(text[at]);
    if (hi < 0) color_failure(FailureKind::BadHexField, text.substr(at, 2), loc);
    const int lo = platform::hex_digit_value(text[at + 1]);
    const int value = lo < 0 ? hi : hi * 16 + lo;
    rgb[field] = static_cast<double>(value) / 255.0;
  }
  return Color{1.0f, static_cast<float>(rgb[0]), static_cast<float>(rgb[1]),
               static_cast<float>(rgb[2])};
}

const GocadLine::PropertyMap* find_header_block(std::span<const GocadLine> items) noexcept {
  for (const auto& item : items) {
    const auto* map = item.get_if<GocadLine::PropertyMap>();
    if (map && map->name == "HEADER") return map;
  }
  return nullptr;
}

bool has_only_empty_header_blocks(std::span<const GocadLine> items) noexcept {
  bool found = false;
  for (const auto& item : items) {
    const auto* map = item.get_if<GocadLine::PropertyMap>();
    if (!map || map->name != "HEADER") continue;
    if (!map->entries.empty()) return false;
    found = true;
  }
  return found;
}

std::string unnamed_object_name(const std::filesystem::path& file) {
  return platform::utf8_lossy(file.stem().string());
}

namespace {

// The colour of a HEADER block whose value of a key `find` gives.
template <class Find>
std::optional<Color> color_of_header(Find find, GocadObjectType type) {
  std::optional<std::string_view> value = find("color");
  if (!value) {
    std::string_view key;
    switch (type) {
      case GocadObjectType::PLine: key = "*line*color"; break;
      case GocadObjectType::VSet: key = "*atoms*color"; break;
      case GocadObjectType::Voxet:
      case GocadObjectType::SGrid: return std::nullopt;
      default: key = "*solid*color"; break;
    }
    value = find(key);
    if (!value) return std::nullopt;
  }
  return parse_color(*value);
}

}  // namespace

std::optional<Color> header_color(std::span<const GocadLine> items, GocadObjectType type) {
  const auto* header = find_header_block(items);
  if (!header) return std::nullopt;
  return color_of_header([header](std::string_view key) { return header->entries.find(key); },
                         type);
}

std::optional<Color> header_color(const HeaderTexts& header, GocadObjectType type) {
  return color_of_header([&header](std::string_view key) { return header.find(key); }, type);
}

bool is_name_or_colour_key(std::string_view key) noexcept {
  return key == "name" || key == "color" || key == "*line*color" || key == "*solid*color" ||
         key == "*atoms*color";
}

namespace {

// Calls f(key, value) for the entries of the first HEADER block that are
// neither its name nor a colour key, in the block's order.
template <class F>
void each_header_property(std::span<const GocadLine> items, F&& f) {
  const auto* header = find_header_block(items);
  if (!header) return;
  for (const auto& [key, value] : header->entries) {
    if (is_name_or_colour_key(key)) continue;
    platform::require_utf8(key);
    platform::require_utf8(value);
    f(key, value);
  }
}

// Room for every further key of the block: a HEADER of many keys is read
// into a list made once at its size, not grown through doublings.
std::size_t header_entry_count(std::span<const GocadLine> items) {
  const auto* header = find_header_block(items);
  return header ? header->entries.size() : 0;
}

}  // namespace

orvex_geometry::PropertyList header_properties(std::span<const GocadLine> items) {
  orvex_geometry::PropertyList list;
  list.reserve(header_entry_count(items));
  each_header_property(items, [&list](std::string_view key, std::string_view value) {
    list.push_back({orvex_geometry::PropertyKey::custom(std::string(key)),
                    orvex_geometry::PropertyValue(std::string(value))});
  });
  return list;
}

void push_region_entry(const GocadLine::PropertyEntry& entry, RegionList& regions) {
  if (entry.values.empty()) throw gocad_error("Invalid Region entry");
  platform::require_utf8(entry.values[0]);
  if (entry.values.size() < 2) throw gocad_error("Invalid Region entry");
  platform::require_utf8(entry.values[1]);
  const std::int64_t id = platform::parse_i64_or_raise(entry.values[1]);
  regions.emplace_back(std::string(entry.values[0]), id);
}

HeaderTextMap header_text_map(std::span<const GocadLine> items) {
  HeaderTextMap map;
  const auto* header = find_header_block(items);
  if (!header) return map;
  map.reserve(header->entries.size());
  for (const auto& [key, value] : header->entries) {
    platform::require_utf8(key);
    platform::require_utf8(value);
    map.emplace_back(key, value);
  }
  return map;
}

bool GocadGeomInfo::has_regions() const noexcept {
  return region_flags_file && flags_array_length && flags_bit_length && flags_esize &&
         flags_offset && !regions.empty();
}

}  // namespace orvex_parsers
