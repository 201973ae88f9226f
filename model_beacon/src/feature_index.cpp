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

FeatureRecord make_folder_feature(std::string name, bool root, std::string parent) {
  FeatureRecord record;
  record.abbr = name;
  record.class_type = root ? "modelElementRoot" : "modelElement";
  record.name = std::move(name);
  record.shape_type = ShapeType::Any;
  record.parent = root ? std::string("0") : std::move(parent);
  return record;
}

FeatureRecord make_geometry_feature(std::string name, const orvex_geometry::Color& colour,
                                    std::string parent, std::int64_t number,
                                    orvex_parsers::FeatureClass feature_class) {
  FeatureRecord record;
  record.object_props = {
      {"color_red", "FLOAT", float_text(colour.red)},
      {"color_green", "FLOAT", float_text(colour.green)},
      {"color_blue", "FLOAT", float_text(colour.blue)},
      {"id", "INT", integer_text(number)},
  };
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
    default:
      platform::unreachable("records are made for line, surface and sgrid classes only");
  }
  record.name = std::move(name);
  record.parent = std::move(parent);
  return record;
}

nlohmann::json serialize_feature(const std::vector<FeatureRecord>& records) {
  nlohmann::json array = nlohmann::json::array();
  for (const FeatureRecord& record : records) {
    nlohmann::json props = nlohmann::json::array();
    for (const ObjectProp& prop : record.object_props) {
      props.push_back({{"name", prop.name}, {"type", prop.type}, {"value", prop.value}});
    }
    array.push_back({
        {"abbr", record.abbr},
        {"classType", record.class_type},
        {"name", record.name},
        {"objectProps", std::move(props)},
        {"shapeType", std::string(shape_type_text(record.shape_type))},
        {"parentName", record.parent_name},
        {"parent", record.parent},
    });
  }
  return array;
}

namespace {

// `text` as a JSON string, as the JSON library writes it: a text of printable
// ASCII without quotation mark or backslash as it is, any other through the
// library itself (its escapes, invalid UTF-8 replaced by U+FFFD).
void append_json_string(std::string& out, std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
  });
  if (plain) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  out += nlohmann::json(std::string(text))
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string render_feature_index(const std::vector<FeatureRecord>& records) {
  // The text the JSON tree {"data": serialize_feature(records), "success":
  // true} dumps compactly (its objects keep their members in ascending byte
  // order of their keys), written record by record, so that no tree of the
  // whole index is held.
  std::string out = R"({"data":[)";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const FeatureRecord& record = records[i];
    if (i > 0) out += ',';
    out += R"({"abbr":)";
    append_json_string(out, record.abbr);
    out += R"(,"classType":)";
    append_json_string(out, record.class_type);
    out += R"(,"name":)";
    append_json_string(out, record.name);
    out += R"(,"objectProps":[)";
    for (std::size_t p = 0; p < record.object_props.size(); ++p) {
      const ObjectProp& prop = record.object_props[p];
      if (p > 0) out += ',';
      out += R"({"name":)";
      append_json_string(out, prop.name);
      out += R"(,"type":)";
      append_json_string(out, prop.type);
      out += R"(,"value":)";
      append_json_string(out, prop.value);
      out += '}';
    }
    out += R"(],"parent":)";
    append_json_string(out, record.parent);
    out += R"(,"parentName":)";
    append_json_string(out, record.parent_name);
    out += R"(,"shapeType":)";
    append_json_string(out, shape_type_text(record.shape_type));
    out += '}';
  }
  out += R"(],"success":true})";
  return out;
}

void write_feature_index(const std::vector<FeatureRecord>& records,
                         const std::filesystem::path& index_path, std::int64_t geometry_count) {
  std::string text = render_feature_index(records);

  // A fresh name next to the index, so the rename stays on one file system.
  std::filesystem::path temp_path = index_path;
  temp_path += "." + new_uuid_v4() + ".tmp";

  errno = 0;
  std::FILE* file = std::fopen(temp_path.c_str(), "wbx");
  if (file == nullptr) platform::raise_os_error(errno);
  // errno is cleared before each call whose failure it reports, so a value
  // left over from a successful call never names the error.
  errno = 0;
  bool failed = std::fwrite(text.data(), 1, text.size(), file) != text.size();
  if (!failed) {
    errno = 0;
    failed = std::fflush(file) != 0;
  }
  int write_error = failed ? errno : 0;
  errno = 0;
  if (std::fclose(file) != 0 && !failed) {
    failed = true;
    write_error = errno;
  }
  if (failed) {
    std::error_code ignored;
    std::filesystem::remove(temp_path, ignored);
    platform::raise_os_error(write_error != 0 ? write_error : EIO);
  }
  std::error_code error;
  std::filesystem::rename(temp_path, index_path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temp_path, ignored);
    raise_fs_error(error);
  }

  std::string line = "Successfully converted " + integer_text(geometry_count) +
                     " geometries and wrote JSON file.\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace model_beacon
