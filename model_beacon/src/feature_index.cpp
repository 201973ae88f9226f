/*
 * Builds the index's records, renders them as JSON and writes the index file. The two make_
 * functions fill a FeatureRecord. record_json turns one record into a JSON object, and
 * render_index streams the whole index text, piece by piece, to a callback. render_feature_index
 * gathers those pieces into a string. write_feature_index sends them to a uniquely named temporary
 * file, flushes and closes it, renames it over the index and only then prints the success line.
 */
#include "feature_index.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "driver_error.hpp"
#include "platform/error_report.hpp"
#include "platform/fatal.hpp"
#include "platform/number_text.hpp"
#include "platform/text.hpp"
#include "uuid.hpp"

namespace model_beacon {
namespace {

std::string float_text(float value) { return platform::number_text(value); }

std::string integer_text(std::int64_t value) {
  char buffer[32];
  char* end = platform::write_integer(buffer, value);
  return std::string(buffer, end);
}

}  // namespace

// Gives the "shapeType" text of each enumerator; a value outside the four cases reaches the
// unreachable call.
std::string_view shape_type_text(ShapeType shape) {
  switch (shape) {
    case ShapeType::Tin:
      return "tin";
    case ShapeType::Line:
      return "line";
    case ShapeType::SGrid:
      return "sgrid";
    case ShapeType::Any:
      return "any";
  }
  platform::unreachable("shape type out of range");
}

FeatureRecord make_folder_feature(platform::SharedText name, bool root,
                                  platform::SharedText parent) {
  FeatureRecord record;
  // Copied before `name` is moved into the record, so abbr and name hold the same text.
  record.abbr = name.str();
  record.class_type = root ? "modelElementRoot" : "modelElement";
  record.name = std::move(name);
  record.shape_type = ShapeType::Any;
  // A root record always gets "0" as its parent, whatever `parent` holds.
  record.parent = root ? platform::SharedText("0") : std::move(parent);
  return record;
}

FeatureRecord make_geometry_feature(platform::SharedText name, const orvex_geometry::Color& colour,
                                    platform::SharedText parent, std::int64_t number,
                                    orvex_parsers::FeatureClass feature_class) {
  FeatureRecord record;
  // Colour components come first, then the id; append_geometry_records numbers from the same first
  // number that write_model_objects gives the output folders.
  record.object_props = {
      {"color_red", "FLOAT", float_text(colour.red)},
      {"color_green", "FLOAT", float_text(colour.green)},
      {"color_blue", "FLOAT", float_text(colour.blue)},
      {"id", "INT", integer_text(number)},
  };
  // A fresh UUID on every call, so converting the same object twice gives two different abbr
  // values.
  record.abbr = new_uuid_v4();
  record.class_type = "feature";
  switch (feature_class) {
    case orvex_parsers::FeatureClass::Lines:
      record.shape_type = ShapeType::Line;
      break;
    case orvex_parsers::FeatureClass::Surfaces:
      record.shape_type = ShapeType::Tin;
      break;
    case orvex_parsers::FeatureClass::SGrids:
      record.shape_type = ShapeType::SGrid;
      break;
    // Any other feature class aborts through unreachable, and no record is made for it.
    default:
      platform::unreachable("records are made for line, surface and sgrid classes only");
  }
  record.name = std::move(name);
  record.parent = std::move(parent);
  return record;
}

namespace {

nlohmann::json record_json(const FeatureRecord& record) {
  nlohmann::json props = nlohmann::json::array();
  for (const ObjectProp& prop : record.object_props) {
    props.push_back({{"name", prop.name}, {"type", prop.type}, {"value", prop.value}});
  }
  return {
      {"abbr", record.abbr},
      {"classType", record.class_type},
      {"name", record.name.str()},
      {"objectProps", std::move(props)},
      {"shapeType", std::string(shape_type_text(record.shape_type))},
      {"parentName", record.parent_name},
      {"parent", record.parent.str()},
  };
}

// The index text, handed to `out` a record at a time: what the whole JSON
// tree of the index renders to, without a copy of every record's texts at
// once (the records may share their names, the index repeats them). Objects
// keep their members in a std::map, so keys come out in ascending byte
// order; -1 means no indentation and no line breaks.
template <class Out>
void render_index(const std::vector<FeatureRecord>& records, Out&& out) {
  // "data" comes before "success", the order a std::map of those two keys gives; two records
  // render as {"data":[{...},{...}],"success":true}.
  out(std::string_view(R"({"data":[)"));
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out(std::string_view(","));
    // Each record is built and dumped alone, so only one record's JSON text exists at a time.
    out(std::string_view(record_json(records[i])
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  }
  out(std::string_view(R"(],"success":true})"));
}

}  // namespace

nlohmann::json serialize_feature(const std::vector<FeatureRecord>& records) {
  nlohmann::json array = nlohmann::json::array();
  for (const FeatureRecord& record : records) array.push_back(record_json(record));
  return array;
}

std::string render_feature_index(const std::vector<FeatureRecord>& records) {
  std::string text;
  render_index(records, [&text](std::string_view piece) { text += piece; });
  return text;
}

void write_feature_index(const std::vector<FeatureRecord>& records,
                         const std::filesystem::path& index_path, std::int64_t geometry_count) {
  // A fresh name next to the index, so the rename stays on one file system.
  std::filesystem::path temp_path = index_path;
  // For an index at out/api/features the temporary is out/api/features.<uuid>.tmp.
  temp_path += "." + new_uuid_v4() + ".tmp";

  errno = 0;
  // "x" makes fopen fail when the name already exists, so an existing file is never truncated.
  std::FILE* file = std::fopen(temp_path.c_str(), "wbx");
  if (file == nullptr) platform::raise_os_error(errno);
  // errno is cleared before each call whose failure it reports, so a value
  // left over from a successful call never names the error.
  errno = 0;
  bool failed = false;
  int write_error = 0;
  try {
    // After the first short write the remaining pieces are skipped, keeping that write's errno.
    render_index(records, [&](std::string_view piece) {
      if (failed) return;
      errno = 0;
      if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
        failed = true;
        write_error = errno;
      }
    });
  } catch (...) {
    // A throw from rendering closes and removes the partial temporary before it propagates.
    std::fclose(file);
    std::error_code ignored;
    std::filesystem::remove(temp_path, ignored);
    throw;
  }
  if (!failed) {
    errno = 0;
    // Flushing makes a buffered write failure show up here rather than pass unseen.
    failed = std::fflush(file) != 0;
    if (failed) write_error = errno;
  }
  errno = 0;
  // An fclose failure counts only when nothing failed earlier, so the first error is the one
  // reported.
  if (std::fclose(file) != 0 && !failed) {
    failed = true;
    write_error = errno;
  }
  if (failed) {
    std::error_code ignored;
    std::filesystem::remove(temp_path, ignored);
    // EIO is reported when the failing call set no errno.
    platform::raise_os_error(write_error != 0 ? write_error : EIO);
  }
  std::error_code error;
  // The temporary replaces any file at index_path; on failure it is removed and the error raised.
  std::filesystem::rename(temp_path, index_path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temp_path, ignored);
    raise_fs_error(error);
  }

  // Printed only once the rename has put the new index in place.
  std::string line = "Successfully converted " + integer_text(geometry_count) +
                     " geometries and wrote JSON file.\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace model_beacon
