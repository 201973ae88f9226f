#pragma once
// SGridDataShare: the data files that several stratigraphic grids of one
// model file name, read and decoded once for all of them.
//
// The objects of a model file are read one after the other. Before the
// first, a plan (plan_sgrid_data_share in sgrid_reader.hpp) finds the names
// of the points and node-flags files each object names, and the last object
// that names each. A file is known by the identity of the opened file
// (device and inode): when a grid reads a file, the last object of its name
// becomes the file's last object, if later than the one it had. A grid that
// reads a file while a later object still names it leaves what it decoded
// here; a later grid that reads the same file (under any name) with the same
// decoding (node count, precision, z factor; for node flags, the node count
// and whether the words past it are kept) shares that list instead of
// reading the file again. The list is copy on write, so no grid sees
// another's change.
//
// A file is held in one decoding at most: the first one left. A grid that
// decodes it another way reads it itself and leaves nothing. What a file
// left is let go once the last object that names it has taken it or is
// done, so files that no later object names are never held, and a model
// file whose grids name files of their own holds no more memory than it
// would without the share.
//
// Every read of a data file that is not shared is charged: the grids of one
// model file may read their data files again only so often for the size of
// those files and of the model file (charge_read). Grids that all decode one
// file in different ways would otherwise cost a full read each, however few
// bytes of text each takes.
//
// One grid's points and node flags are read at the same time on two
// threads: the share takes a lock for each call; begin_object is called
// between the objects.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "orvex_geometry/geometry_header.hpp"
#include "orvex_geometry/s_grids.hpp"
#include "orvex_geometry/shared_buffer.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/open_file.hpp"

namespace orvex_parsers {

class SGridDataShare {
 public:
  // `names[i]` lists the names of the files that object i names (repeats
  // allowed); `model_size` is the size of the model file.
  SGridDataShare(const std::vector<std::vector<std::string>>& names, std::uint64_t model_size);

  // Whether some name is named by two objects or more.
  bool shares_a_file() const noexcept { return shared_names_ != 0; }

  // Starts the turn of object `index`; the turns come in order. What only
  // earlier objects named is let go.
  void begin_object(std::size_t index);

  // Charges a read of `file` (all of it) that no share spares. Throws when
  // the grids of the model file have read their data files more than
  // kRereadFactor times the bytes of the distinct data files read and of the
  // model file, past kRereadSlack.
  void charge_read(const platform::FileFacts& file);
  static constexpr std::uint64_t kRereadFactor = 8;
  static constexpr std::uint64_t kRereadSlack = std::uint64_t{512} << 20;

  // The points that an earlier object decoded from `file` in the same way,
  // or nothing. The object whose turn it is takes them out when it is the
  // last one that names the file (its grid then holds them alone).
  // `name` is the name the grid opened `file` by.
  std::optional<orvex_geometry::SharedBuffer<orvex_geometry::Point>> find_points(
      std::string_view name, const platform::FileFacts& file, bool double_precision,
      double z_factor, std::uint64_t node_count);
  // Keeps `points`, decoded from `file`, for the later objects that name
  // the file; nothing is kept when none does or the file is held already.
  void leave_points(std::string_view name, const platform::FileFacts& file,
                    bool double_precision, double z_factor, std::uint64_t node_count,
                    const orvex_geometry::SharedBuffer<orvex_geometry::Point>& points);

  // Node flags with what the grids that share them found in them.
  struct NodeFlags {
    orvex_geometry::SharedBuffer<std::uint8_t> flags;
    std::shared_ptr<orvex_geometry::NodeFlagSummary> summary;
  };
  // As find_points and leave_points, for node flags: the words of
  // `node_count` nodes, and with `all_words` the words past them too. The
  // flags are kept with a summary that the grids sharing them share (the
  // grid that leaves them takes it too); null when they are not kept.
  std::optional<NodeFlags> find_node_flags(std::string_view name,
                                           const platform::FileFacts& file,
                                           std::uint64_t node_count, bool all_words);
  std::shared_ptr<orvex_geometry::NodeFlagSummary> leave_node_flags(
      std::string_view name, const platform::FileFacts& file, std::uint64_t node_count,
      bool all_words,
      const orvex_geometry::SharedBuffer<std::uint8_t>& flags);

  // How many decoded lists the share holds (for tests).
  std::size_t held() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return points_.held.size() + flags_.held.size();
  }

 private:
  using Identity = std::array<std::uint64_t, 2>;
  struct IdentityWords {
    const Identity& operator()(const Identity& identity) const noexcept { return identity; }
  };
  using IdentityHash = platform::KeyedWordsHash<Identity, IdentityWords>;
  // The file's size and time of change, then the decoding.
  using Decoding = std::array<std::uint64_t, 6>;

  // The lists of one kind, one per file, and the files to let go after each
  // object.
  template <class Value>
  struct Kept {
    struct Entry {
      Decoding decoding;
      Value value;
    };
    std::unordered_map<Identity, Entry, IdentityHash> held;
    std::vector<std::vector<Identity>> let_go_after;
  };

  // The last object that names `identity`'s file, as far as the names it
  // was read by tell, `name` included; none for a file no object named in
  // the plan.
  std::optional<std::size_t> last_user(const Identity& identity, std::string_view name);
  std::optional<std::size_t> last_user(const Identity& identity) const;

  template <class Value>
  std::optional<Value> find(Kept<Value>& kept, std::string_view name, const Identity& identity,
                            const Decoding& decoding);
  // Whether `value` was kept.
  template <class Value>
  bool leave(Kept<Value>& kept, std::string_view name, const Identity& identity,
             const Decoding& decoding, const Value& value);
  template <class Value>
  void let_go(Kept<Value>& kept, std::size_t after);

  // Taken by every call but begin_object: the points and the node flags of
  // a grid are read at the same time.
  std::mutex mutex_;
  platform::KeyedTextMap<std::size_t> last_by_name_;
  std::unordered_map<Identity, std::size_t, IdentityHash> last_by_file_;
  std::size_t shared_names_ = 0;
  std::size_t object_ = 0;
  // Objects before this one have had their lists let go.
  std::size_t let_go_through_ = 0;
  Kept<orvex_geometry::SharedBuffer<orvex_geometry::Point>> points_;
  Kept<NodeFlags> flags_;

  std::unordered_set<Identity, IdentityHash> read_files_;
  std::uint64_t allowance_ = 0;
  std::uint64_t charged_ = 0;
};

}  // namespace orvex_parsers
