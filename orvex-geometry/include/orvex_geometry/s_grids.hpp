#pragma once
// Stratigraphic grids: node positions, split nodes (extra copies of a node
// used by some of the eight cells around it), split cell faces and the raw
// node flag bytes.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvex_geometry/geometry_header.hpp"
#include "orvex_geometry/grids.hpp"
#include "orvex_geometry/shared_buffer.hpp"
#include "platform/keyed_hash.hpp"

namespace orvex_geometry {

// A named set of split cell faces; `cells` and `faces` grow together, one
// entry per split face. Face codes 0 to 5 stand for "0+", "0-", "1+", "1-",
// "2+", "2-".
struct SplitFaceSet {
  std::string name;
  SharedBuffer<std::uint64_t> cells;
  SharedBuffer<std::uint8_t> faces;
  std::uint8_t sided = 0;  // 1 for a set from a SIDED_FACE_SET block
};

// One copy of a split node: a non-zero cell flag means that this cell (one of
// the eight around the node) uses this copy.
struct SplitNode {
  std::array<std::uint8_t, 8> cell_flags{};
  std::uint64_t node = 0;
  Point position;
  bool operator==(const SplitNode&) const = default;
};

// Positions in `split_nodes` of one node's copies, in insertion order: up to
// four inline, then all of them in an owned list.
class SplitNodePositions {
 public:
  void push(std::uint64_t position) {
    if (spilled_.empty() && count_ < inline_.size()) {
      inline_[count_++] = position;
      return;
    }
    if (spilled_.empty()) spilled_.assign(inline_.begin(), inline_.begin() + count_);
    spilled_.push_back(position);
  }
  std::size_t size() const { return spilled_.empty() ? count_ : spilled_.size(); }
  const std::uint64_t* begin() const { return spilled_.empty() ? inline_.data() : spilled_.data(); }
  const std::uint64_t* end() const { return begin() + size(); }
  std::uint64_t operator[](std::size_t i) const { return begin()[i]; }
  bool is_spilled() const { return !spilled_.empty(); }

 private:
  std::array<std::uint64_t, 4> inline_{};
  std::size_t count_ = 0;
  std::vector<std::uint64_t> spilled_;
};

// Node numbers come from the file: they are hashed with the run's key.
using SplitNodeIndex =
    std::unordered_map<std::uint64_t, SplitNodePositions, platform::KeyedHash<std::uint64_t>>;

// What a conversion to a mesh finds in a node-flags list alone, kept for the
// grids that share the list (grids of one model file that name one flags
// file): one bit per word of the list, set where the word holds a bit that
// selects faces, whatever the grid's extent. The first conversion that asks
// makes it; it answers for the list it was made from only (a grid whose
// list was copied on a change gets nothing and looks through its own). The
// summary holds that list, so no holder of it changes it in place: a change
// copies it first. Conversions may ask from several threads; `make` must
// not wait for work that could ask again (run it isolated).
class NodeFlagSummary {
 public:
  using Bits = std::vector<std::uint64_t>;

  // The bits of `flags`: made by `make` when none were made yet, the ones
  // made before when they were made from this very list, else null.
  template <class Make>
  std::shared_ptr<const Bits> bits_for(const SharedBuffer<std::uint8_t>& flags, Make&& make) {
    std::shared_ptr<const std::vector<std::uint8_t>> block = flags.block();
    if (!block) return nullptr;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!bits_) {
      bits_ = std::make_shared<const Bits>(make());
      block_ = std::move(block);
      return bits_;
    }
    if (block_ == block) return bits_;
    return nullptr;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const std::vector<std::uint8_t>> block_;
  std::shared_ptr<const Bits> bits_;
};

// The payload of SGrid. Node (i, j, k) has the number
// (i - lower.x) + ni * ((j - lower.y) + nj * (k - lower.z)).
struct SGridGeometry {
  GeometryHeader header;
  std::vector<SplitFaceSet> split_faces;
  std::optional<RegionFlags> region_flags;
  SharedBuffer<Point> points;
  SharedBuffer<SplitNode> split_nodes;
  // Shared between copies; a holder copies the map before changing a shared one.
  std::shared_ptr<SplitNodeIndex> split_node_index = std::make_shared<SplitNodeIndex>();
  GridBound bounds;
  // Every node's flag bytes, node after node, as the flags file gives them.
  std::optional<SharedBuffer<std::uint8_t>> node_flags;
  std::uint64_t node_flag_stride = 4;
  // Every column holds one value per node (else one per cell).
  bool point_aligned = false;
  // Shared by the grids that share `node_flags`; null for a grid whose
  // flags no other grid shares.
  std::shared_ptr<NodeFlagSummary> node_flag_summary;
};

}  // namespace orvex_geometry
