#pragma once
// The records of the JSON index `<output>/api/features` and its writing.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvex_geometry/color.hpp"
#include "orvex_parsers/geometry_info.hpp"
#include "platform/shared_text.hpp"

namespace model_beacon {

enum class ShapeType : std::uint8_t { Tin = 0, Line = 1, SGrid = 2, Any = 3 };

std::string_view shape_type_text(ShapeType shape);

struct ObjectProp {
  std::string name;
  std::string type;
  std::string value;
};

// One entry of the index: a folder of the input tree or a converted geometry.
// The geometry records of one file share its folder's name as their parent,
// and those of the models that one OBJ "o" or "g" line names share its text.
struct FeatureRecord {
  std::string abbr;
  std::string class_type;
  platform::SharedText name;
  std::vector<ObjectProp> object_props;
  ShapeType shape_type = ShapeType::Any;
  std::string parent_name;
  platform::SharedText parent;
};

// A folder record: "modelElementRoot" with parent "0" directly below the
// input folder, otherwise "modelElement" with the parent folder's name.
FeatureRecord make_folder_feature(platform::SharedText name, bool root,
                                  platform::SharedText parent);

// A geometry record with a new random UUID, the colour as three "FLOAT"
// texts (red, green, blue) and `number` as the "INT" id. `feature_class`
// must be Lines, Surfaces or SGrids.
FeatureRecord make_geometry_feature(platform::SharedText name, const orvex_geometry::Color& colour,
                                    platform::SharedText parent, std::int64_t number,
                                    orvex_parsers::FeatureClass feature_class);

// The record list as a JSON array, records in list order.
nlohmann::json serialize_feature(const std::vector<FeatureRecord>& records);

// The whole index as compact JSON text with keys in ascending byte order:
// the text that the tree of serialize_feature dumps, written without the
// tree. Invalid UTF-8 in a text is replaced by U+FFFD.
std::string render_feature_index(const std::vector<FeatureRecord>& records);

// Writes the index to `index_path` through a temporary file in the same folder
// that is then renamed over it (a link there is replaced, not followed), and
// prints the success line with `geometry_count`. Throws an ErrorReport on
// failure; an earlier index then stays as it was.
void write_feature_index(const std::vector<FeatureRecord>& records,
                         const std::filesystem::path& index_path, std::int64_t geometry_count);

}  // namespace model_beacon
