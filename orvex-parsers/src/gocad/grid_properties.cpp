#include "orvex_parsers/gocad/grid_properties.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

#include "orvex_geometry/geometry_error.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "orvex_parsers/binary_blocks.hpp"
#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/gocad/grammar.hpp"
#include "orvex_parsers/typed_property.hpp"
#include "platform/error_report.hpp"
#include "platform/fatal.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/large_pages.hpp"
#include "platform/text.hpp"

namespace orvex_parsers {

namespace og = orvex_geometry;

namespace {

constexpr std::size_t kPropertyBlock = 1048576;
constexpr std::int64_t kMaxRegionFlagSize = 1048576;
constexpr double kNoDataTolerance = 2.220446049250313e-12;

bool equals_lower(const std::optional<std::string>& text, std::string_view lower) noexcept {
  if (!text || text->size() != lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    char c = (*text)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::optional<std::string> utf8_text(std::string_view v) {
  if (!platform::is_utf8(v)) return std::nullopt;
  return std::string(v);
}

// A float truncated toward zero into the signed 64-bit range, NaN giving 0.
std::int64_t saturating_i64(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

bool is_float_no_data(double value, double no_data) noexcept {
  return value - no_data + kNoDataTolerance > 0 && no_data - value + kNoDataTolerance > 0;
}

// A standard decimal floating-point number and nothing around it ("inf",
// "infinity" and "nan" in any letter case included).
std::optional<double> parse_f64(std::string_view text) noexcept {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return std::nullopt;
  }
  if (first == last) return std::nullopt;
  double v = 0;
  const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ptr != last) return std::nullopt;
  // Out-of-range values read as infinity or zero, as the standard parse does.
  if (ec == std::errc::result_out_of_range) {
    return std::strtod(std::string(text).c_str(), nullptr);
  }
  if (ec != std::errc()) return std::nullopt;
  // "nan(...)" is not a number in the standard syntax.
  if (text.find('(') != std::string_view::npos) return std::nullopt;
  return v;
}

void apply_property_entry(const GocadLine::PropertyEntry& entry,
                          std::vector<GridPropertyDescriptor>& descriptors) {
  const std::string_view key = entry.key;
  if (key == "PROPERTY") {
    GridPropertyDescriptor& added = descriptors.emplace_back();
    if (entry.values.size() >= 2) {
      if (!platform::is_utf8(entry.values[1])) {
        throw gocad_error("Could not convert property name to utf8");
      }
      added.name = std::string(entry.values[1]);
    }
    return;
  }
  if (descriptors.empty()) return;
  GridPropertyDescriptor& d = descriptors.back();
  if (key == "INTERPOLATION_METHOD") {
    if (!entry.values.empty()) d.interpolation = utf8_text(entry.values[0]);
    return;
  }
  if (entry.values.size() < 2) return;
  const std::string_view value = entry.values[1];
  if (key == "PROP_FILE") {
    d.file = utf8_text(value);
  } else if (key == "PROP_ETYPE" || key == "PROP_TYPE") {
    d.etype = utf8_text(value);
  } else if (key == "PROP_FORMAT") {
    d.format = utf8_text(value);
  } else if (key == "PROP_STORAGE_TYPE") {
    d.storage_type = utf8_text(value);
  } else if (key == "PROP_ESIZE") {
    d.esize = platform::parse_i64(value);
  } else if (key == "PROP_SIGNED") {
    d.prop_signed = platform::parse_i64(value);
  } else if (key == "PROP_NO_DATA_VALUE") {
    const Parsed<double> number = parse_number_in_text(value, 0);
    if (!number.matched() || number.pos != value.size()) {
      throw gocad_error("Failed to parse nodata value");
    }
    d.no_data = number.value;
  } else if (key == "PROP_ALIGNMENT") {
    platform::require_utf8(value);
    if (value == "CELLS") {
      d.alignment = 1;
    } else if (value == "POINTS") {
      d.alignment = 0;
    } else {
      throw gocad_error("Unexpected value for PROP_ALIGNMENT: " + std::string(value));
    }
  }
}

// ---- property data ----------------------------------------------------------

enum class DataKind { Short, Float };

// Appends the values of one block to a column: no allocation and no virtual
// call per value, each decoded straight into its place.
template <class Column, class Value, class Read>
void append_block(og::Property& column, const char* bytes, std::size_t count, std::size_t stride,
                  Read read, const GridNoData& no_data) {
  Column* values = og::make_unique_as<Column>(column);
  if (!values) {
    platform::unreachable(
        "Either non-numeric property or mismatch between property and no-data type.");
  }
  const std::uint64_t first = values->len();
  const auto out = values->append_for_filling(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto raw = read(bytes + i * stride);
    Value v;
    bool missing = false;
    if constexpr (std::is_same_v<Value, std::int64_t>) {
      if constexpr (std::is_floating_point_v<decltype(raw)>) {
        v = saturating_i64(raw);
      } else {
        v = raw;
      }
      missing = v == std::get<std::int64_t>(no_data);
    } else {
      v = static_cast<Value>(raw);
      missing = is_float_no_data(static_cast<double>(v), std::get<double>(no_data));
    }
    out[i] = v;
    if (missing) values->set(std::nullopt, first + i);
  }
}

void append_property_values(og::Property& column, const GridNoData& no_data, DataKind kind,
                            const char* bytes, std::size_t size) {
  const bool integer_no_data = std::holds_alternative<std::int64_t>(no_data);
  const bool float_no_data = std::holds_alternative<double>(no_data);
  auto dispatch = [&](auto read, std::size_t stride) {
    const std::size_t count = size / stride;
    switch (column.type) {
      case og::PropertyType::Int64:
        if (!integer_no_data) break;
        return append_block<og::Int64Column, std::int64_t>(column, bytes, count, stride, read,
                                                           no_data);
      case og::PropertyType::Float32:
        if (!float_no_data) break;
        return append_block<og::Float32Column, float>(column, bytes, count, stride, read, no_data);
      case og::PropertyType::Float64:
        if (!float_no_data) break;
        return append_block<og::Float64Column, double>(column, bytes, count, stride, read,
                                                       no_data);
      default:
        break;
    }
    platform::unreachable(
        "Either non-numeric property or mismatch between property and no-data type.");
  };
  if (kind == DataKind::Short) {
    dispatch([](const char* p) { return load_be_i16(p); }, 2);
  } else {
    dispatch([](const char* p) { return load_be_f32(p); }, 4);
  }
}

// Room for `count` values in a numeric column, its value list in large pages
// backed before it is filled (populate_pages), so that filling a column of
// many megabytes does not fault page by page; other columns reserve as they do.
void reserve_values(og::Property& column, std::uint64_t count) {
  const auto in_large_pages = [&column, count](auto* values) {
    if (values == nullptr) return og::make_unique(column).reserve(count);
    using Stored = typename std::remove_pointer_t<decltype(values)>::Stored;
    const std::uint64_t bytes = platform::large_page_block_bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(count, SIZE_MAX / sizeof(Stored))) *
        sizeof(Stored));
    values->reserve(std::max<std::uint64_t>(count, bytes / sizeof(Stored)));
    const auto& list = values->values();
    platform::advise_large_pages_around(list.data(), list.capacity() * sizeof(Stored));
    platform::populate_pages(list.data() + list.size(), (list.capacity() - list.size()) * sizeof(Stored));
  };
  switch (column.type) {
    case og::PropertyType::Int64: return in_large_pages(og::make_unique_as<og::Int64Column>(column));
    case og::PropertyType::Float32:
      return in_large_pages(og::make_unique_as<og::Float32Column>(column));
    case og::PropertyType::Float64:
      return in_large_pages(og::make_unique_as<og::Float64Column>(column));
    default: return og::make_unique(column).reserve(count);
  }
}

// A descriptor that gets a column, and its column.
struct PropertyFile {
  GridPropertyDescriptor* descriptor = nullptr;
  og::Property* column = nullptr;
};

// The bytes of one value in a descriptor's file.
std::uint64_t value_bytes(const GridPropertyDescriptor& descriptor) noexcept {
  return descriptor.is_short_integer() ? 2 : 4;
}

platform::ErrorReport unreadable_values(const GridPropertyDescriptor& descriptor) {
  return gocad_error("Failed to read property " + *descriptor.file);
}

platform::ErrorReport open_failure(const platform::ErrorReport& report) {
  return gocad_error("Failed to open file: " + report.message());
}

// The failure that reading the files block by block in passes meets first
// (each pass reads the next block of every file not yet finished, in
// descriptor order): the one of the earliest pass, of the first file within
// it. The files are visited one at a time in descriptor order, each as far
// as one of its failures could still come first.
class FirstFailure {
 public:
  // Whether a failure of the file being visited in pass `pass` would come
  // first (after the files visited before it).
  bool would_come_first(std::uint64_t pass) const noexcept { return !failure_ || pass < pass_; }
  // Records a failure of the file being visited in pass `pass`, which
  // would_come_first. A failure of the first pass comes first whatever the
  // files after it hold: it is raised at once.
  void add(std::uint64_t pass, std::exception_ptr failure) {
    if (pass == 0) std::rethrow_exception(failure);
    pass_ = pass;
    failure_ = std::move(failure);
  }
  bool found() const noexcept { return failure_ != nullptr; }
  void raise_if_found() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::uint64_t pass_ = 0;
  std::exception_ptr failure_;
};

// What reading a file through block by block finds: its length, and the
// failure of the read that ended it (the length then a whole number of
// blocks, those read before it).
struct FileCheck {
  std::uint64_t length = 0;
  std::exception_ptr failure;
};

// Reads `file` through `block` as the passes of read_grid_property_data
// would, `size` its size on record: that size when the file's last byte
// reads and nothing follows it; else (the file changed since, or the
// reads at an offset failed) the file is read through block by block.
FileCheck check_file(FileSource& file, std::uint64_t size, std::span<char> block) {
  try {
    char probe[1];
    if ((size == 0 || read_block_at(file, size - 1, std::span<char>(probe, 1)) == 1) &&
        file.read_at(size, std::span<char>(probe, 1)) == 0) {
      return {size, nullptr};
    }
  } catch (...) {
    // Reading through finds where the reads fail, if they do.
  }
  FileCheck check;
  try {
    for (;;) {
      const std::size_t got = read_block(file, block);
      check.length += got;
      if (got < block.size()) break;
    }
  } catch (...) {
    check.failure = std::current_exception();
  }
  return check;
}

// The failures of reading the files through block by block, without their
// values, from the files' lengths. Each file fails in the pass that reads
// its partial value or whose read fails, or in the first when it did not
// open. A file that several descriptors name is opened, checked and closed
// once (its name is the key: names a file chooses, hashed with the run's
// key); each file is closed before the next is opened.
void check_property_files(std::span<const PropertyFile> files, const RootFolder& root,
                          std::span<char> block) {
  struct Checked {
    std::exception_ptr open_failure;
    FileCheck check;
  };
  platform::KeyedTextMap<Checked, std::string_view> checked;
  FirstFailure first;
  for (const PropertyFile& f : files) {
    const GridPropertyDescriptor& d = *f.descriptor;
    auto [at, added] = checked.try_emplace(*d.file);
    if (added) {
      try {
        FileSource source = open_in_root(root, *d.file);
        at->second.check = check_file(source, file_size_hint(root, *d.file), block);
      } catch (const platform::ErrorReport& report) {
        at->second.open_failure = std::make_exception_ptr(open_failure(report));
      }
    }
    const Checked& c = at->second;
    if (c.open_failure) first.add(0, c.open_failure);
    if (!c.check.failure && c.check.length % value_bytes(d) == 0) continue;
    const std::uint64_t pass = c.check.length / kPropertyBlock;
    if (!first.would_come_first(pass)) continue;
    first.add(pass, c.check.failure ? c.check.failure
                                    : std::make_exception_ptr(unreadable_values(d)));
  }
  first.raise_if_found();
}

// Reads the files into their columns, one file at a time: each is opened,
// read block by block and closed before the next. Once a failure is found
// the values no longer matter (the operation fails); the files after it are
// read only as far as a failure of theirs could come first.
void read_property_files(std::span<const PropertyFile> files, const RootFolder& root,
                         std::span<char> block) {
  FirstFailure first;
  for (const PropertyFile& f : files) {
    const GridPropertyDescriptor& d = *f.descriptor;
    std::optional<FileSource> source;
    try {
      source.emplace(open_in_root(root, *d.file));
    } catch (const platform::ErrorReport& report) {
      first.add(0, std::make_exception_ptr(open_failure(report)));
    }
    const bool keep = !first.found();
    // The file's size bounds what its column can receive.
    if (keep) reserve_values(*f.column, file_size_hint(root, *d.file) / value_bytes(d));
    const DataKind kind = d.is_short_integer() ? DataKind::Short : DataKind::Float;
    for (std::uint64_t pass = 0; first.would_come_first(pass); ++pass) {
      std::size_t got = 0;
      try {
        got = read_block(*source, block);
      } catch (...) {
        first.add(pass, std::current_exception());
        break;
      }
      if (got == 0) break;
      if (got < value_bytes(d) || got % value_bytes(d) != 0) {
        first.add(pass, std::make_exception_ptr(unreadable_values(d)));
        break;
      }
      if (keep) append_property_values(*f.column, d.no_data, kind, block.data(), got);
      if (got < block.size()) break;
    }
  }
  first.raise_if_found();
}

}  // namespace

// ---- descriptors --------------------------------------------------------------

bool GridPropertyDescriptor::is_short_integer() const noexcept {
  return prop_signed == 1 && esize == 2 && equals_lower(storage_type, "short") &&
         equals_lower(interpolation, "block");
}

bool GridPropertyDescriptor::is_valid() const noexcept {
  if (!name || !file) return false;
  if (is_short_integer()) return true;
  return esize == 4 && equals_lower(etype, "ieee") && (!format || equals_lower(format, "raw")) &&
         (!storage_type || !equals_lower(storage_type, "short"));
}

bool is_elevation_property(const GridPropertyDescriptor& descriptor) noexcept {
  return descriptor.name && (*descriptor.name == "W" || *descriptor.name == "Z");
}

bool has_grid_column(const GridPropertyDescriptor& descriptor, GocadObjectType type) noexcept {
  if (!descriptor.is_valid()) return false;
  return !(type == GocadObjectType::GSurf && is_elevation_property(descriptor));
}

void parse_grid_property_header(const GocadLine& item,
                                std::vector<GridPropertyDescriptor>& descriptors) {
  if (const auto* entry = item.get_if<GocadLine::PropertyEntry>()) {
    apply_property_entry(*entry, descriptors);
    return;
  }
  if (item.is<GocadLine::PropertyMap>()) return;
  throw gocad_error("Voxet did not expect " + debug_form(item));
}

std::vector<GridPropertyDescriptor> read_grid_property_headers(std::span<const GocadLine> items) {
  std::vector<GridPropertyDescriptor> descriptors;
  for (const GocadLine& item : items) parse_grid_property_header(item, descriptors);
  if (descriptors.empty()) throw gocad_error("No Property-Headers found");
  return descriptors;
}

std::vector<og::Property> collect_grid_properties(std::vector<GridPropertyDescriptor>& descriptors,
                                                  std::span<const PropertyRequest> requests,
                                                  std::uint8_t prop_alignment,
                                                  GocadObjectType type) {
  std::vector<og::Property> columns;
  for (GridPropertyDescriptor& d : descriptors) {
    if (!has_grid_column(d, type)) continue;
    const og::PropertyType native =
        d.is_short_integer() ? og::PropertyType::Int64 : og::PropertyType::Float32;
    const auto request = std::find_if(requests.begin(), requests.end(),
                                       [&](const PropertyRequest& r) { return r.name == *d.name; });
    og::Property column = request != requests.end()
                              ? create_typed_property(*request, *d.name, native)
                              : og::new_property(native, *d.name);
    column.alignment =
        prop_alignment == 0 ? og::PropertyAlignment::Cells : og::PropertyAlignment::Points;
    if (column.type == og::PropertyType::Int64) {
      if (std::holds_alternative<std::monostate>(d.no_data)) {
        d.no_data = std::int64_t{-9999};
      } else if (const double* f = std::get_if<double>(&d.no_data)) {
        d.no_data = saturating_i64(*f);
      }
    }
    columns.push_back(std::move(column));
  }
  return columns;
}

void read_grid_property_data(std::vector<GridPropertyDescriptor>& descriptors,
                             std::vector<og::Property>& columns, const RootFolder& root,
                             GocadObjectType type, bool keep_values) {
  std::vector<PropertyFile> files;
  std::size_t next_column = 0;
  for (GridPropertyDescriptor& d : descriptors) {
    if (!has_grid_column(d, type)) continue;
    if (next_column >= columns.size()) break;
    files.push_back({&d, &columns[next_column++]});
    if (std::holds_alternative<std::monostate>(d.no_data)) d.no_data = -9999.0;
  }

  // One block serves all files. Without the values, the files' lengths give
  // the same failures.
  auto block = std::make_unique_for_overwrite<char[]>(kPropertyBlock);
  const std::span<char> span(block.get(), kPropertyBlock);
  if (keep_values) {
    read_property_files(files, root, span);
  } else {
    check_property_files(files, root, span);
  }
}

void read_grid_property_data(std::vector<GridPropertyDescriptor>& descriptors,
                             std::vector<og::Property>& columns, const std::filesystem::path& root,
                             GocadObjectType type, bool keep_values) {
  const RootFolder folder(root);
  read_grid_property_data(descriptors, columns, folder, type, keep_values);
}

// ---- region flags ---------------------------------------------------------------

namespace {

// Where the region flags lie in their file: the bytes wanted from the offset
// on, and the chunk they are read in (the largest whole number of elements
// in 1 MiB). Sizes that are missing or make no whole element are refused
// (InvalidRegionFlags), a negative offset as an invalid argument.
struct RegionFlagBytes {
  std::uint64_t esize = 0;
  std::uint64_t offset = 0;
  std::uint64_t wanted = 0;
  std::size_t chunk = 0;
};

RegionFlagBytes region_flag_bytes(const GocadGeomInfo& info) {
  if (!info.flags_esize || !info.flags_array_length || !info.flags_offset ||
      !info.flags_bit_length || *info.flags_esize <= 0 || *info.flags_esize > kMaxRegionFlagSize ||
      *info.flags_array_length < 0) {
    og::raise(og::GeometryError::InvalidRegionFlags{});
  }
  if (*info.flags_offset < 0) platform::raise_os_error(EINVAL);
  RegionFlagBytes at;
  at.esize = static_cast<std::uint64_t>(*info.flags_esize);
  at.offset = static_cast<std::uint64_t>(*info.flags_offset);
  if (__builtin_mul_overflow(at.esize, static_cast<std::uint64_t>(*info.flags_array_length),
                             &at.wanted)) {
    at.wanted = std::numeric_limits<std::uint64_t>::max();
  }
  at.chunk = kPropertyBlock - kPropertyBlock % at.esize;
  return at;
}

}  // namespace

og::RegionFlags read_region_flags(const GocadGeomInfo& info, FileSource& file) {
  const RegionFlagBytes at = region_flag_bytes(info);
  og::RegionFlags flags;
  flags.regions = info.regions;
  std::stable_sort(flags.regions.begin(), flags.regions.end(), [](const auto& a, const auto& b) {
    return static_cast<std::uint64_t>(a.second) < static_cast<std::uint64_t>(b.second);
  });
  flags.flags_esize = *info.flags_esize;
  flags.flags_offset = *info.flags_offset;
  flags.flags_bit_length = *info.flags_bit_length;
  file.seek(at.offset);

  const std::uint64_t esize = at.esize;
  const std::uint64_t wanted = at.wanted;
  const std::size_t chunk = at.chunk;
  std::vector<std::uint8_t>& bytes = flags.flag_bytes.mutable_data();
  auto block = std::make_unique<char[]>(chunk);
  std::uint64_t read_so_far = 0;
  for (;;) {
    const std::size_t got = read_block(file, std::span<char>(block.get(), chunk));
    read_so_far += got;
    if (got == chunk && read_so_far < wanted) {
      append_bytes(bytes, block.get(), got);
      continue;
    }
    const std::uint64_t before = read_so_far - got;
    const std::uint64_t keep = std::min<std::uint64_t>(got, wanted - before);
    append_bytes(bytes, block.get(), static_cast<std::size_t>(keep));
    if (const std::uint64_t partial = keep % esize; partial != 0) {
      bytes.insert(bytes.end(), esize - partial, std::uint8_t{0});
    }
    break;
  }
  return flags;
}

void check_region_flags(const GocadGeomInfo& info, FileSource& file, std::uint64_t size_hint) {
  const RegionFlagBytes at = region_flag_bytes(info);
  file.seek(at.offset);
  // Reading them asks for whole chunks, at least one, up to the first that
  // reaches the bytes wanted.
  const std::uint64_t chunks = std::max<std::uint64_t>(at.wanted / at.chunk +
                                                           (at.wanted % at.chunk != 0 ? 1 : 0),
                                                       1);
  const std::uint64_t limit = chunks > UINT64_MAX / at.chunk ? UINT64_MAX : chunks * at.chunk;
  const ReadThrough through = check_read_through(file, at.offset, limit, size_hint, at.chunk);
  if (through.failure) std::rethrow_exception(through.failure);
}

// ---- header vectors and words -------------------------------------------------

std::optional<std::array<double, 3>> find_header_vector(std::string_view keyword,
                                                        std::span<const GocadLine> items,
                                                        std::size_t n) {
  if (n < 2) return std::nullopt;
  for (const GocadLine& item : items) {
    const auto* entry = item.get_if<GocadLine::PropertyEntry>();
    if (!entry || entry->key != keyword || entry->values.size() != n) continue;
    std::array<double, 3> v{0, 0, 1.0};
    bool numbers = true;
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 3) && numbers; ++i) {
      const std::optional<double> number = parse_f64(entry->values[i]);
      numbers = number.has_value();
      if (numbers) v[i] = *number;
    }
    if (numbers) return v;
  }
  return std::nullopt;
}

std::array<double, 3> read_header_vector(std::string_view keyword,
                                         std::span<const GocadLine> items, std::size_t n) {
  if (auto v = find_header_vector(keyword, items, n)) return *v;
  throw gocad_error("No valid " + std::string(keyword) + " entry found");
}

std::optional<std::vector<std::uint32_t>> read_be_words(std::string_view bytes) {
  if (bytes.size() < 4 || bytes.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint32_t> words(bytes.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = load_be32(bytes.data() + 4 * i);
  return words;
}

}  // namespace orvex_parsers
