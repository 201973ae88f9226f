#pragma once
// Small geometries and golden-file checks shared by the writer tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orvex_geometry/geometry.hpp"
#include "temp_folder.hpp"

namespace orvex_writers_test {

namespace og = orvex_geometry;

inline og::TinGeometry make_tin(std::string name, std::vector<og::Point> vertices,
                                std::vector<og::Triangle> triangles) {
  og::TinGeometry tin;
  tin.header.name = std::move(name);
  tin.vertices = og::SharedBuffer<og::Point>(std::move(vertices));
  tin.elements = og::SharedBuffer<og::Triangle>(std::move(triangles));
  return tin;
}

inline og::MultiLineGeometry make_lines(std::string name, std::vector<og::Point> vertices,
                                        std::vector<og::Segment> segments) {
  og::MultiLineGeometry lines;
  lines.header.name = std::move(name);
  lines.vertices = og::SharedBuffer<og::Point>(std::move(vertices));
  lines.elements = og::SharedBuffer<og::Segment>(std::move(segments));
  return lines;
}

// Two triangles over the unit square, no colour.
inline og::Geometry quad() {
  return og::Geometry::make<og::GeometryKind::Tin>(
      make_tin("Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{{0, 1, 2}}, {{0, 2, 3}}}));
}

// Two polylines stored one after the other (0-1-2 and 3-4), coloured through
// the feature colour.
inline og::Geometry polyline() {
  auto lines = make_lines("Fault F1",
                          {{0, 0, 0}, {1, 0, 0.5}, {1, 2, 1}, {5, 5, -1}, {6.25, 5, -1}},
                          {{0, 1}, {1, 2}, {3, 4}});
  lines.header.properties.push_back({og::PropertyKey::Color{}, og::Color{1.0f, 1.0f, 0.5f, 0.25f}});
  return og::Geometry::make<og::GeometryKind::MultiLine>(std::move(lines));
}

// The unit tetrahedron.
inline og::Geometry tetrahedron() {
  og::TetrahedralGeometry solid;
  solid.header.name = "Solid";
  solid.vertices = og::SharedBuffer<og::Point>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  solid.elements = og::SharedBuffer<og::Tetrahedron>({og::Tetrahedron{{0, 1, 2, 3}}});
  return og::Geometry::make<og::GeometryKind::Tetrahedral>(std::move(solid));
}

// Two cells along i (3 x 2 x 2 nodes) whose nodes all mark faces of axis k,
// the last node also marking faces of axis i; node 1 is split: cell 0 uses a
// copy 0.5 lower as its corner 1.
inline og::Geometry small_sgrid() {
  og::SGridGeometry grid;
  grid.header.name = "Horizons";
  grid.header.properties.push_back({og::PropertyKey::Coc{}, og::Color{0.5f, 0.1f, 0.2f, 0.3f}});
  grid.bounds = {{0, 0, 0}, {3, 2, 2}};
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i)
        grid.points.push(og::Point{10.0 * i, 5.0 * j, -2.0 * k + 0.25 * i});
  grid.node_flags.emplace();
  for (int node = 0; node < 12; ++node) {
    const std::uint32_t word = node == 11 ? 0x28000 : 0x20000;
    for (int shift = 24; shift >= 0; shift -= 8) {
      grid.node_flags->push(static_cast<std::uint8_t>(word >> shift));
    }
  }
  og::SplitNode copy;
  copy.cell_flags[1] = 1;
  copy.node = 1;
  copy.position = {10, 0, -0.25};
  grid.split_nodes.push(copy);
  (*grid.split_node_index)[1].push(0);
  return og::Geometry::make<og::GeometryKind::SGrid>(std::move(grid));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compares a written file with tests/golden/<golden>. With
// ORVEX_UPDATE_GOLDEN set in the environment, rewrites the golden file.
inline void expect_golden(const std::filesystem::path& written, const std::string& golden) {
  const std::filesystem::path golden_path = std::filesystem::path(ORVEX_WRITERS_GOLDEN_DIR) / golden;
  const std::string text = read_file(written);
  if (std::getenv("ORVEX_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden_path, std::ios::binary) << text;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(written)) << written;
  ASSERT_TRUE(std::filesystem::exists(golden_path)) << golden_path;
  EXPECT_EQ(text, read_file(golden_path)) << "golden file " << golden;
}

// The names of the files in a folder, sorted.
inline std::vector<std::string> file_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace orvex_writers_test

#if defined(__unix__)
#include <csignal>
#include <sys/resource.h>

namespace orvex_writers_test {

// While alive, no file of this process can grow past `bytes`: a write
// beyond that fails with EFBIG, as a full disk would fail it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previous_signal_)(int) = nullptr;
};

}  // namespace orvex_writers_test
#endif
