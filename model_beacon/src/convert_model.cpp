#include "convert_model.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>

#include <tbb/parallel_invoke.h>

#include "orvex_parsers/file_access.hpp"
#include "orvex_parsers/gocad/sgrid_data_share.hpp"
#include "orvex_writers/writers.hpp"
#include "platform/error_report.hpp"
#include "platform/number_text.hpp"
#include "platform/text.hpp"

namespace model_beacon {
namespace {

namespace og = orvex_geometry;
namespace op = orvex_parsers;

// The format's reader is not part of this build.
[[noreturn]] void raise_reader_missing(const ModelFile& file,
                                       std::source_location loc = std::source_location::current()) {
  throw platform::ErrorReport(std::string(file.format->description) +
                                  " files are not readable yet",
                              loc);
}

}  // namespace

std::string model_file_text(const ModelFile& file) {
  return platform::utf8_lossy((file.folder.path() / file.file_name).string());
}

og::Color object_colour(const op::GeometryInfo& object) {
  return object.color.value_or(og::kDefaultColor);
}

void attach_object_colour(og::GeometryCollection& collection, const og::Color& colour) {
  if (collection.members.empty()) return;
  og::Geometry& first = collection.members.front();
  if (first.kind() != og::GeometryKind::Tin && first.kind() != og::GeometryKind::Tetrahedral) {
    return;
  }
  first.header().properties.push_back({og::PropertyKey::Color{}, og::PropertyValue(colour)});
  // The OBJ writer takes its material colour from the collection's own keyed
  // properties, the USD writer from the first member: the same entry on both
  // keeps Android and iOS showing the same colour.
  collection.header.properties.push_back({og::PropertyKey::Color{}, og::PropertyValue(colour)});
}

namespace {

// The file's folder as its reader's root: from `folders` when given, else
// opened by its path.
op::RootFolder root_folder(const ModelFile& file, OpenFolders* folders) {
  if (folders) return folders->open(file.folder);
  return op::RootFolder(file.folder.path());
}

}  // namespace

std::vector<op::GeometryInfo> scan_model_file(const ModelFile& file, OpenFolders* folders) {
  if (!file.format->scan) raise_reader_missing(file);
  const op::RootFolder root = root_folder(file, folders);
  return file.format->scan(root, file.file_name, file.format->feature_class);
}

namespace {

// Colours one object's collection and writes it into `output_folder`.
void write_object_collection(og::GeometryCollection collection, const op::GeometryInfo& object,
                             const std::filesystem::path& output_folder, TargetPlatform platform) {
  attach_object_colour(collection, object_colour(object));
  // Both writers write a stratigraphic grid as its mesh: made once here, and
  // the grid let go before the writing starts.
  orvex_writers::convert_grids_to_meshes(collection);

  og::Geometry geometry = og::Geometry::make<og::GeometryKind::Subdivided>(std::move(collection));
  const auto write_usd = [&output_folder](og::Geometry part) {
    orvex_writers::usd::write_file(og::convert_geometry_kind(std::move(part)),
                                   orvex_writers::FileWriter(output_folder),
                                   orvex_writers::usd::UsdOptions{});
  };
  const auto write_obj = [&output_folder](og::Geometry part) {
    orvex_writers::write_obj(og::convert_geometry_kind(std::move(part)),
                             orvex_writers::FileWriter(output_folder),
                             orvex_writers::ObjOptions{});
  };
  // Each writer closes its files before it returns. The USD files and the
  // OBJ and MTL files never share a name, so each writer keeps a registry
  // of its own.
  if (platform == TargetPlatform::Ios) {
    write_usd(std::move(geometry));
    return;
  }
  if (platform == TargetPlatform::Android) {
    write_obj(std::move(geometry));
    return;
  }
  // Both at once, from one geometry that neither writer changes: each only
  // reads it, the USD writer merging a multi-part one member by member where
  // it lies. When both fail, the USD writer's report is the one raised, as
  // when they ran one after the other.
  const og::Geometry shared = og::convert_geometry_kind(std::move(geometry));
  std::exception_ptr usd_failure;
  std::exception_ptr obj_failure;
  tbb::parallel_invoke(
      [&] {
        try {
          orvex_writers::usd::write_shared_file(shared, orvex_writers::FileWriter(output_folder),
                                                orvex_writers::usd::UsdOptions{});
        } catch (...) {
          usd_failure = std::current_exception();
        }
      },
      [&] {
        try {
          orvex_writers::write_obj(shared, orvex_writers::FileWriter(output_folder),
                                   orvex_writers::ObjOptions{});
        } catch (...) {
          obj_failure = std::current_exception();
        }
      });
  if (usd_failure) std::rethrow_exception(usd_failure);
  if (obj_failure) std::rethrow_exception(obj_failure);
}

// An object of a file read whole, alone in a collection with the file
// collection's header. The record's colour goes in front of the keyed
// properties of both (the reader gives them its own marker colour), so that
// the USD scene, which takes the member's first colour, and the OBJ material,
// which takes the collection's, show it.
og::GeometryCollection coloured_part(og::GeometryCollection part, const op::GeometryInfo& object) {
  const og::PropertyEntry colour{og::PropertyKey::Color{},
                                 og::PropertyValue(object_colour(object))};
  part.header.properties.insert(part.header.properties.begin(), colour);
  og::PropertyList& member = part.members.front().header().properties;
  member.insert(member.begin(), colour);
  return part;
}

// Parses one object of `file` (below `root`, its folder) from the file opened
// once for all its objects, and writes it.
void write_opened_object(const ModelFile& file, const op::RootFolder& root,
                         op::FileSource& opened, const op::GeometryInfo& object,
                         const std::filesystem::path& output_folder, TargetPlatform platform,
                         op::SGridDataShare* share = nullptr) {
  write_object_collection(file.format->parse(root, file.file_name, opened, object, share), object,
                          output_folder, platform);
}

}  // namespace

void write_model_object(const ModelFile& file, const op::GeometryInfo& object,
                        const std::filesystem::path& output_folder, TargetPlatform platform) {
  if (!file.format->parse) raise_reader_missing(file);
  const op::RootFolder root(file.folder.path());
  op::FileSource opened = root.open(file.file_name);
  write_opened_object(file, root, opened, object, output_folder, platform);
}

std::filesystem::path geometry_output_folder(const std::filesystem::path& features_folder,
                                             std::int64_t geometry_counter) {
  char digits[32];
  char* end = platform::write_integer(digits, geometry_counter);
  return features_folder / std::string(digits, end);
}

namespace {

// Runs `step`; a report it raises becomes the cause of "Cannot convert <file>".
template <class Step>
auto reported_for(const ModelFile& file, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (platform::ErrorReport& failure) {
    throw std::move(failure).wrapped_in("Cannot convert " + model_file_text(file));
  }
}

}  // namespace

std::vector<op::GeometryInfo> scan_model_objects(const ModelFile& file, OpenFolders* folders) {
  return reported_for(file, [&] { return scan_model_file(file, folders); });
}

void write_model_objects(const ModelFile& file, const std::vector<op::GeometryInfo>& objects,
                         const std::filesystem::path& features_folder, TargetPlatform platform,
                         std::int64_t first_number, OpenFolders* folders) {
  reported_for(file, [&] {
    if (objects.empty()) return;
    const op::RootFolder root = root_folder(file, folders);
    FileObjects whole;
    if (file.format->parse_file) {
      whole = file.format->parse_file(root, file.file_name);
      if (whole.count != objects.size()) {
        throw platform::ErrorReport("the file changed while it was read: the pre-scan found " +
                                    std::to_string(objects.size()) + " objects, the parse " +
                                    std::to_string(whole.count));
      }
    }
    // A file read object by object is opened once for all of them, and a
    // data file that several of them name is read once (the plan says which
    // and until when).
    std::optional<op::FileSource> opened;
    std::unique_ptr<op::SGridDataShare> share;
    if (!whole.take) {
      if (!file.format->parse) raise_reader_missing(file);
      opened.emplace(root.open(file.file_name));
      if (file.format->plan) share = file.format->plan(*opened, objects);
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const std::filesystem::path folder = geometry_output_folder(
          features_folder, first_number + static_cast<std::int64_t>(i));
      if (!whole.take) {
        if (share) share->begin_object(i);
        write_opened_object(file, root, *opened, objects[i], folder, platform, share.get());
      } else {
        // Each object is made when its turn comes, and its data go once it
        // is written.
        write_object_collection(coloured_part(whole.take(i), objects[i]), objects[i], folder,
                                platform);
      }
    }
  });
}

void append_geometry_records(const ModelFile& file, const std::vector<op::GeometryInfo>& objects,
                             std::int64_t first_number, std::vector<FeatureRecord>& records) {
  const platform::SharedText parent(file.parent_folder_name);
  for (const op::GeometryInfo& object : objects) {
    records.push_back(make_geometry_feature(object.name, object_colour(object), parent,
                                            first_number++, object.feature_class));
  }
}

void convert_model_file(const ModelFile& file, const std::filesystem::path& features_folder,
                        TargetPlatform platform, std::vector<FeatureRecord>& records,
                        std::int64_t& geometry_counter) {
  const std::vector<op::GeometryInfo> objects = scan_model_objects(file);
  write_model_objects(file, objects, features_folder, platform, geometry_counter);
  append_geometry_records(file, objects, geometry_counter, records);
  geometry_counter += static_cast<std::int64_t>(objects.size());
}

}  // namespace model_beacon
