#include "orvex_parsers/gocad/scan.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <memory>

#include "gocad/chunk_window.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/gocad/grammar.hpp"
#include "orvex_parsers/gocad/grid_header.hpp"
#include "orvex_parsers/gocad/grid_properties.hpp"
#include "orvex_parsers/gocad/header.hpp"
#include "orvex_parsers/gocad/mesh.hpp"
#include "orvex_parsers/gocad/region_colors.hpp"
#include "platform/text.hpp"

namespace orvex_parsers {

namespace og = orvex_geometry;

// ---------------------------------------------------------------------------
// Pass 1

namespace {

// Finds the objects from the line starts alone: a line is looked at in
// place, through its first bytes, and copied (its first bytes only) when it
// runs across two reads.
class ObjectSplitter {
 public:
  void feed(const char* data, std::size_t size) {
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
      if (inside_ && length_ == 0) {
        p = pass_over_body_lines(p, end);
        if (p == end) break;
      }
      const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      const char* stop = found ? static_cast<const char*>(found) : end;
      if (found && length_ == 0) {
        finish_line(p, static_cast<std::uint64_t>(stop - p));
      } else {
        take(p, stop);
        if (!found) break;
        finish_line(head_, length_);
      }
      p = stop + 1;
    }
  }

  std::vector<GocadObjectRange> finish() {
    // A last line without a line feed counts as if it had one.
    if (length_ > 0) finish_line(head_, length_);
    if (inside_) throw gocad_error("Gocad file ends with incomplete geometry.");
    return std::move(ranges_);
  }

 private:
  // The first bytes of a line, as many as the checks look at, and the
  // line's whole length.
  struct Line {
    const char* head;
    std::uint64_t length;
    std::size_t held() const noexcept {
      return static_cast<std::size_t>(std::min<std::uint64_t>(length, kHeadSize));
    }
  };

  // Inside an object only lines that start with "END" or "BEGIN_MEMBERS"
  // count, and both hold an 'N' within their first bytes: the whole lines
  // before the line of the next 'N' (or before the last line begun in the
  // block) are passed over at once, their line feeds counted.
  const char* pass_over_body_lines(const char* p, const char* end) {
    const char* n = static_cast<const char*>(std::memchr(p, 'N', static_cast<std::size_t>(end - p)));
    const char* before = n ? n : end;
    const void* feed = memrchr_portable(p, before);
    if (!feed) return p;
    const char* next = static_cast<const char*>(feed) + 1;
    line_ += detail::count_line_feeds({p, static_cast<std::size_t>(next - p)});
    offset_ += static_cast<std::uint64_t>(next - p);
    return next;
  }

  // The last line feed in [from, to), or null.
  static const void* memrchr_portable(const char* from, const char* to) noexcept {
    for (const char* q = to; q != from;) {
      if (*--q == '\n') return q;
    }
    return nullptr;
  }

  void take(const char* from, const char* to) {
    const auto n = static_cast<std::uint64_t>(to - from);
    if (length_ < kHeadSize) {
      std::memcpy(head_ + length_, from,
                  static_cast<std::size_t>(std::min<std::uint64_t>(n, kHeadSize - length_)));
    }
    length_ += n;
  }

  // The line is `word` alone or followed by a blank, a tab or a carriage
  // return.
  static bool is_word_line(Line line, std::string_view word) noexcept {
    if (line.length < word.size() || std::memcmp(line.head, word.data(), word.size()) != 0) {
      return false;
    }
    if (line.length == word.size()) return true;
    const char next = line.head[word.size()];
    return next == ' ' || next == '\t' || next == '\r';
  }

  // The line is the type line of a group: "GOCAD", blanks, a group word.
  static bool is_group_line(Line line) noexcept {
    const char* head = line.head;
    const std::size_t held = line.held();
    std::size_t p = 5;
    while (p < held && (head[p] == ' ' || head[p] == '\t')) ++p;
    if (p == 5) return false;
    // The word may be quoted, as any type word.
    const bool quoted = p < held && head[p] == '"';
    if (quoted) ++p;
    std::size_t q = p;
    while (q < held && (quoted ? head[q] != '"'
                               : head[q] != ' ' && head[q] != '\t' && head[q] != '\r')) {
      ++q;
    }
    if (q == held && line.length > held) return false;  // a longer word than the head holds
    return is_group_type_word(std::string_view(head + p, q - p));
  }

  void finish_line(const char* head, std::uint64_t length) {
    const Line line{head, length};
    if (inside_) {
      if (head[0] == 'E' && is_word_line(line, "END")) {
        ranges_.push_back({start_, offset_ + length + 1, start_line_});
        inside_ = false;
      } else if (in_group_ && is_word_line(line, "BEGIN_MEMBERS")) {
        // A group's members are objects of their own: the group's own
        // lines make no object.
        inside_ = false;
      }
    } else if (length >= 5 && std::memcmp(head, "GOCAD", 5) == 0) {
      inside_ = true;
      in_group_ = is_group_line(line);
      start_ = offset_;
      start_line_ = line_;
    }
    offset_ += length + 1;
    length_ = 0;
    ++line_;
  }

  // The first bytes of a line that runs across two reads: enough for the
  // longest word looked for ("GOCAD", blanks, "HeterogeneousGroup" and the
  // blank after it).
  static constexpr std::uint64_t kHeadSize = 64;
  char head_[kHeadSize] = {};
  bool in_group_ = false;
  std::uint64_t length_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t start_ = 0;
  std::uint64_t line_ = 1;  // the number of the current line
  std::uint64_t start_line_ = 1;
  bool inside_ = false;
  std::vector<GocadObjectRange> ranges_;
};

}  // namespace

std::vector<GocadObjectRange> find_gocad_objects(ByteSource& source) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  auto block = std::make_unique_for_overwrite<char[]>(kBlock);
  ObjectSplitter splitter;
  for (;;) {
    const std::size_t got = source.read(std::span<char>(block.get(), kBlock));
    if (got == 0) break;
    splitter.feed(block.get(), got);
  }
  return splitter.finish();
}

// ---------------------------------------------------------------------------
// Classes

FeatureClass feature_class_of(GocadObjectType type) noexcept {
  switch (type) {
    case GocadObjectType::VSet:
      return FeatureClass::PointSets;
    case GocadObjectType::PLine:
      return FeatureClass::Lines;
    case GocadObjectType::TSurf:
      return FeatureClass::Surfaces;
    case GocadObjectType::TSolid:
      return FeatureClass::Solids;
    case GocadObjectType::Voxet:
      return FeatureClass::Voxets;
    case GocadObjectType::SGrid:
      return FeatureClass::SGrids;
    case GocadObjectType::GSurf:
      return FeatureClass::GridSurfaces;
  }
  return FeatureClass::Surfaces;
}

bool scan_keeps(FeatureClass wanted, GocadObjectType type) noexcept {
  switch (wanted) {
    case FeatureClass::Lines:
      return type == GocadObjectType::PLine;
    case FeatureClass::Surfaces:
      return type == GocadObjectType::TSurf;
    case FeatureClass::Solids:
      return type == GocadObjectType::TSolid;
    case FeatureClass::Voxets:
      return type == GocadObjectType::Voxet;
    case FeatureClass::SGrids:
      return type == GocadObjectType::SGrid;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Pass 2

namespace {

bool is_grid(GocadObjectType type) noexcept {
  return type == GocadObjectType::Voxet || type == GocadObjectType::SGrid ||
         type == GocadObjectType::GSurf;
}

// The record of one object from its header lines, taken one at a time in
// file order (as detail::stream_header hands them over). Each line goes
// through every step before the next line, so that the first broken line is
// the one reported; its failure, with its line, is kept and raised once the
// whole header has been read, so that a line further down that breaks the
// grammar is reported first, as when the header was read whole before any
// step. Of the HEADER blocks only the first is kept (its texts copied): the
// record's colour, header properties and region colours come from it.
class ObjectDescription {
 public:
  ObjectDescription(GocadObjectType type, std::string_view unnamed_name)
      : type_(type), unnamed_name_(unnamed_name) {
    info_.object_type = type;
  }

  void take(const GocadLine& item, const detail::ChunkWindow& window) {
    if (failure_) return;
    try {
      if (is_grid(type_)) {
        // Comments, unknown lines and passed-over split lines are not header
        // items of a grid.
        if (!item.is<GocadLine::Comment>() && !item.is<GocadLine::Unknown>() &&
            !item.is<GocadLine::IgnoredSplitNodes>() &&
            !item.is<GocadLine::IgnoredSplitFaces>()) {
          parse_grid_property_header(item, descriptors_);
        }
      } else {
        read_mesh_property_line(item, header_);
      }
      // A REGION entry gives the header facts nothing but their own list
      // of regions, which the record does not take: the regions are kept
      // once, in the list that the region colour set is made of.
      if (const auto* entry = item.get_if<GocadLine::PropertyEntry>();
          entry && entry->key == "REGION") {
        push_region_entry(*entry, regions_);
      } else {
        parse_grid_header(item, ZAxisRequirement::None, info_);
      }
    } catch (platform::ErrorReport& report) {
      detail::add_line_cause(report, window, item.offset);
      failure_ = std::make_exception_ptr(std::move(report));
      return;
    }
    if (const auto* map = item.get_if<GocadLine::PropertyMap>(); map && map->name == "HEADER") {
      if (!map->entries.empty()) only_empty_header_blocks_ = false;
      if (!first_header_) keep_first_header(*map);
    }
  }

  GeometryInfo finish(const GocadObjectRange& range) {
    if (failure_) std::rethrow_exception(failure_);
    GeometryInfo record;
    if (!is_grid(type_)) {
      check_mesh_property_counts(header_);
      for (std::size_t i = 0; i < header_.names.size(); ++i) {
        record.properties.push_back(
            {header_.names[i], og::PropertyAlignment::Points,
             header_.storage_kinds[i] == kStorageInteger ? og::PropertyType::Int64
                                                         : og::PropertyType::Float64});
      }
    } else {
      if (type_ == GocadObjectType::SGrid && info_.prop_alignment == 2) {
        throw gocad_error(
            "SGrid header file should contain PROP_ALIGNMENT but it was not found.");
      }
      // The columns a grid reader makes: one per readable descriptor whose
      // own alignment, if given, is the grid's.
      const og::PropertyAlignment wanted = type_ == GocadObjectType::SGrid &&
                                                   info_.prop_alignment == 0
                                               ? og::PropertyAlignment::Cells
                                               : og::PropertyAlignment::Points;
      for (const GridPropertyDescriptor& d : descriptors_) {
        if (!has_grid_column(d, type_)) continue;
        if (d.alignment != 2 && d.alignment != static_cast<std::uint8_t>(wanted)) continue;
        record.properties.push_back({*d.name, wanted,
                                     d.is_short_integer() ? og::PropertyType::Int64
                                                          : og::PropertyType::Float32});
      }
    }

    // Empty HEADER blocks name nothing: the object takes the file's stem
    // and has no region colour set.
    const bool unnamed = first_header_ && only_empty_header_blocks_;
    if (unnamed) {
      info_.name = std::string(unnamed_name_);
    } else if (first_header_) {
      regions_.shrink_to_fit();  // the set takes it over
      for (const auto& [key, value] : *first_header_) {
        platform::require_utf8(key);
        platform::require_utf8(value);
      }
      record.region_colors.push_back(region_color_set(*first_header_, std::move(regions_)));
    }
    record.name = info_.name;
    record.temporal_z = info_.temporal_z;
    if (first_header_) {
      record.color = header_color(*first_header_, type_);
      // The header properties take the block's texts over (those of the name
      // and colour keys among them, a few bytes, stay unread).
      record.header_properties = std::move(*first_header_).kept(
          [](std::string_view key) { return !is_name_or_colour_key(key); });
    }
    record.feature_class = feature_class_of(type_);
    record.byte_start = range.start;
    record.byte_end = range.end;
    return record;
  }

 private:
  // The block's unique entries, their texts copied once: the block's
  // texts are views into the window, which moves on.
  void keep_first_header(const GocadLine::PropertyMap& map) {
    first_header_.emplace(HeaderTexts::of_table(map.entries));
  }

  GocadObjectType type_;
  std::string_view unnamed_name_;
  GocadGeomInfo info_;
  RegionList regions_;
  MeshPropertyHeader header_;
  std::vector<GridPropertyDescriptor> descriptors_;
  std::exception_ptr failure_;
  bool only_empty_header_blocks_ = true;
  std::optional<HeaderTexts> first_header_;
};

// The record of the object whose type line stands at the front of the
// window, read from its header lines.
GeometryInfo describe_object(GocadObjectType type, detail::ChunkWindow& window,
                             const GocadObjectRange& range, std::string_view unnamed_name) {
  ObjectDescription description(type, unnamed_name);
  detail::stream_header(window, [&](const GocadLine& item) { description.take(item, window); });
  // The record is made from what the description copied: the window, as
  // large as the header's longest block, is given back first.
  window.release();
  return description.finish(range);
}

// Most objects begin with a short type line: the first 64 KiB of the object
// are read, and when the type line stands parsed within them the object is
// described from there on, its header read as far as it goes; the rest of
// its bytes stay unread. Anything else (a longer type line, one that fails,
// one of another kind) gives no answer here, and the object is read as
// before, from its start with the full window. Returns false when there is
// no answer; `record` is empty for an object of a kind not asked for.
bool describe_from_first_bytes(FileSource& source, const GocadObjectRange& range,
                               FeatureClass feature_class, std::string_view unnamed_name,
                               std::optional<GeometryInfo>& record) {
  constexpr std::size_t kFirstBytes = 65536;
  source.seek(range.start);
  LimitedSource limited(source, range.end - range.start);
  detail::ChunkWindow window(limited);
  window.set_first_line([&range] { return range.first_line; });
  window.limit_to_bytes(kFirstBytes);
  window.fill();
  const Parsed<GocadTypeLine> type_line = parse_gocad_type_line(window.view(), 0);
  if (!type_line.matched()) return false;
  const GocadObjectType type = type_line.value.type;
  if (!scan_keeps(feature_class, type)) {
    record.reset();
    return true;
  }
  window.consume(type_line.pos);
  record = describe_object(type, window, range, unnamed_name);
  return true;
}

}  // namespace

std::vector<GeometryInfo> scan_gocad_file(std::filesystem::path root,
                                          const std::filesystem::path& file,
                                          FeatureClass feature_class) {
  const RootFolder folder(std::move(root));
  return scan_gocad_file(folder, file, feature_class);
}

std::vector<GeometryInfo> scan_gocad_file(const RootFolder& root,
                                          const std::filesystem::path& file,
                                          FeatureClass feature_class) {
  // The file is opened once: the split reads it through, and each object is
  // then read from its own start.
  FileSource source = open_in_root(root, file);
  const std::vector<GocadObjectRange> ranges = find_gocad_objects(source);
  std::vector<GeometryInfo> records;
  const std::string unnamed_name = unnamed_object_name(file);
  for (const GocadObjectRange& range : ranges) {
    std::optional<GeometryInfo> described;
    if (describe_from_first_bytes(source, range, feature_class, unnamed_name, described)) {
      if (described) records.push_back(std::move(*described));
      continue;
    }
    source.seek(range.start);
    LimitedSource limited(source, range.end - range.start);
    detail::ChunkWindow window(limited);
    window.set_first_line([&range] { return range.first_line; });
    // Objects of other kinds (Model3d, ...) are passed over like those of
    // a kind that was not asked for.
    const std::optional<GocadObjectType> type = detail::read_object_type(window);
    if (!type || !scan_keeps(feature_class, *type)) continue;
    records.push_back(describe_object(*type, window, range, unnamed_name));
  }
  return records;
}

}  // namespace orvex_parsers
