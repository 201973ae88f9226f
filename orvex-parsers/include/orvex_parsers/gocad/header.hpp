#pragma once
// What the readers take from a GOCAD object's header items (in file order):
// the object's colour, its further HEADER keys as keyed properties, its
// REGION entries and the HEADER block as a text table; and GocadGeomInfo,
// the summary of the header facts that the grid readers share (filled by
// read_grid_header, grid_header.hpp).
//
// Every operation returns its value or throws a platform::ErrorReport.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex_geometry/color.hpp"
#include "orvex_geometry/geometry_header.hpp"
#include "orvex_geometry/property_list.hpp"
#include "orvex_parsers/gocad/body_lines.hpp"
#include "orvex_parsers/gocad/indexed_iterator.hpp"

namespace orvex_parsers {

// The key and value texts of HEADER entries, in order, held in one text of
// their own: each text follows its length (seven bits a byte, low bits
// first, a byte of the length below 128 its last), an entry's value follows
// its key, and an entry is where its key's length stands. A HEADER of many
// short keys is held in little more than their bytes. Copies and moves keep
// the entries whole (they hold no views). At most 4 GiB of texts.
class HeaderTexts {
 public:
  using Entry = std::pair<std::string_view, std::string_view>;

  using Iterator = IndexedIterator<HeaderTexts, Entry>;

  // The unique entries of a brace block's table, each key in its first
  // place with its last value, made straight from the entries as written:
  // their texts copied once, no list of the table's own made.
  static HeaderTexts of_table(const TextTable& table);

  // The bytes that an entry of `key` and `value` takes of the texts.
  static std::size_t bytes_of(std::string_view key, std::string_view value) noexcept {
    return length_bytes(key.size()) + key.size() + length_bytes(value.size()) + value.size();
  }
  // Room for `entries` entries of `bytes` bytes of texts in all.
  void reserve(std::size_t entries, std::size_t bytes);
  // Appends an entry, its texts copied.
  void push_back(std::string_view key, std::string_view value);

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  Entry operator[](std::size_t i) const noexcept {
    const std::string_view all(texts_);
    std::size_t at = entries_[i];
    const std::string_view key = sized_text(all, at);
    return {key, sized_text(all, at)};
  }
  Iterator begin() const noexcept { return {this, 0}; }
  Iterator end() const noexcept { return {this, entries_.size()}; }
  // The value of the first entry of `key` (the lookups are of fixed keys,
  // and a block's keys are unique).
  std::optional<std::string_view> find(std::string_view key) const noexcept;
  // The entries that `keep` takes, in order, with the texts taken over:
  // nothing is copied, and this holds nothing after.
  template <class Keep>
  HeaderTexts kept(Keep keep) && {
    HeaderTexts out;
    out.texts_ = std::move(texts_);
    std::size_t n = 0;
    for (const std::uint32_t e : entries_) {
      std::size_t at = e;
      if (keep(sized_text(out.texts_, at))) entries_[n++] = e;
    }
    entries_.resize(n);
    if (n < entries_.capacity() / 2) entries_.shrink_to_fit();
    out.entries_ = std::move(entries_);
    entries_.clear();
    texts_.clear();
    return out;
  }

 private:
  // The bytes that the length `size` takes before its text.
  static std::size_t length_bytes(std::size_t size) noexcept {
    std::size_t bytes = 1;
    for (; size >= 0x80; size >>= 7) ++bytes;
    return bytes;
  }
  // The text whose length stands at `at` in `all`; `at` moved past it.
  static std::string_view sized_text(std::string_view all, std::size_t& at) noexcept {
    std::size_t size = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(all[at++]);
      size |= std::size_t{byte & 0x7fu} << shift;
      if (byte < 0x80) break;
    }
    const std::string_view text = all.substr(at, size);
    at += size;
    return text;
  }
  // Gives entry `i` the texts of `key` and `value`, appended.
  void replace(std::size_t i, std::string_view key, std::string_view value);
  std::string texts_;
  // Where each entry stands in texts_.
  std::vector<std::uint32_t> entries_;
};

// A colour value of a HEADER entry: three or four numbers (red, green, blue,
// optional alpha, else 1), "#rrggbb", or one of the 147 SVG/CSS colour names
// (case, blanks and underscores ignored; opaque). Text after what was read is
// ignored. Any other text fails with a report naming parse_color, the failure
// kind and the rest of the input.
orvex_geometry::Color parse_color(std::string_view text,
                                  std::source_location loc = std::source_location::current());

// The colour of a named CSS colour keyword after normalisation, if any.
std::optional<orvex_geometry::Color> named_color(std::string_view text) noexcept;

// The first "HEADER" block among the items, or nullptr.
const GocadLine::PropertyMap* find_header_block(std::span<const GocadLine> items) noexcept;

// Whether the items hold a HEADER block and every HEADER block among them
// is empty (no entry at all): such a header names nothing.
bool has_only_empty_header_blocks(std::span<const GocadLine> items) noexcept;

// The name of an object whose HEADER blocks are empty: the stem of its
// file's name, its invalid UTF-8 replaced by U+FFFD (platform::utf8_lossy).
std::string unnamed_object_name(const std::filesystem::path& file);

// The object's colour: "color" of the first HEADER block, else the type's
// own key ("*line*color" for PLine, "*atoms*color" for VSet, none for Voxet
// and SGrid, "*solid*color" for the others). A value that the colour
// grammar rejects is an error.
std::optional<orvex_geometry::Color> header_color(std::span<const GocadLine> items,
                                                  GocadObjectType type);
// The same from the texts of the first HEADER block.
std::optional<orvex_geometry::Color> header_color(const HeaderTexts& header,
                                                  GocadObjectType type);

// Whether `key` is "name" or one of the colour keys, which no header
// property takes.
bool is_name_or_colour_key(std::string_view key) noexcept;

// The entries of the first HEADER block except "name" and the colour keys,
// as Custom keys with text values, in the block's order. Keys and values
// must be UTF-8.
orvex_geometry::PropertyList header_properties(std::span<const GocadLine> items);

// Region list entries: (name, id) in file order.
using RegionList = std::vector<std::pair<std::string, std::int64_t>>;

// A "REGION" entry: at least two values, a UTF-8 name and a signed 64-bit
// integer id; appends (name, id). Fails with "Invalid Region entry", the
// UTF-8 error or the integer error.
void push_region_entry(const GocadLine::PropertyEntry& entry, RegionList& regions);

// The first HEADER block as (key, value) texts in the block's order (empty
// without one); keys and values must be UTF-8. The texts are views of the
// block's own, valid while the block is.
using HeaderTextMap = std::vector<std::pair<std::string_view, std::string_view>>;
HeaderTextMap header_text_map(std::span<const GocadLine> items);

// The header facts of one GOCAD object.
struct GocadGeomInfo {
  std::optional<double> z_factor;  // 1 Elevation, -1 Depth, x1000 for seconds
  std::optional<std::int64_t> flags_array_length;
  std::optional<std::int64_t> flags_bit_length;
  std::optional<std::int64_t> flags_esize;
  std::optional<std::int64_t> flags_offset;
  std::optional<std::int64_t> node_flags_offset;
  std::string name;
  orvex_geometry::PropertyList properties;
  RegionList regions;
  std::optional<std::string> region_flags_file;
  std::optional<std::string> node_flags_file;
  orvex_geometry::Point origin;
  bool temporal_z = false;
  std::uint8_t prop_alignment = 2;  // 0 CELLS, 1 POINTS, 2 not given
  GocadObjectType object_type = GocadObjectType::TSurf;

  // The factor applied to z values: z_factor, or -1 (depth) when the header
  // gives no ZPOSITIVE.
  double effective_z_factor() const noexcept { return z_factor.value_or(-1.0); }

  // The region flags file, its four sizes and at least one region are known.
  bool has_regions() const noexcept;
};

}  // namespace orvex_parsers
