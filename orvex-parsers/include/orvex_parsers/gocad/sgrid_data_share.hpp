#pragma once
// SGridDataShare: the data files that several stratigraphic grids of one
// model file name, read and decoded once for all of them.
//
// The objects of a model file are read one after the other. Before the
// first, a pass over their texts (plan_sgrid_data_share in sgrid_reader.hpp)
// finds the points and node-flags files each object names, by the identity of
// the opened file (device and inode, whatever name reaches it), and the last
// object that names each. A grid that reads such a file while a later object
// still names it leaves what it decoded here; a later grid that reads the
// same file with the same decoding (node count, precision, z factor; for
// node flags, the node count and whether the words past it are kept) shares
// that list instead of reading the file again. The list is copy on write, so
// no grid sees another's change. What a file left is let go once the last
// object that names it has taken it or is done: files that no later object
// names are never held, so a model file whose grids name files of their own
// holds no more memory than it did before.
//
// The points of a share and its node flags are kept in separate tables, so
// that one grid's points and node flags can be read at the same time on two
// threads; anything else is called between the objects.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "orvex_geometry/geometry_header.hpp"
#include "orvex_geometry/s_grids.hpp"
#include "orvex_geometry/shared_buffer.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/open_file.hpp"

namespace orvex_parsers {

class SGridDataShare {
 public:
  // The identity of an opened file.
  struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };

  // `named[i]` lists the files that object i names (repeats allowed).
  explicit SGridDataShare(const std::vector<std::vector<FileIdentity>>& named);

  // Whether some file is named by two objects or more: a share that holds
  // nothing else is not worth handing to the readers.
  bool shares_a_file() const noexcept { return shared_files_ != 0; }

  // Starts the turn of object `index`; the turns come in order. What only
  // earlier objects named is let go.
  void begin_object(std::size_t index);

  // The points that an earlier object decoded from `file` in the same way,
  // or nothing. The object whose turn it is takes them out when it is the
  // last one that names the file (its grid then holds them alone).
  std::optional<orvex_geometry::SharedBuffer<orvex_geometry::Point>> find_points(
      const platform::FileFacts& file, bool double_precision, double z_factor,
      std::uint64_t node_count);
  // Keeps `points`, decoded from `file`, for the later objects that name
  // the file; nothing is kept when none does.
  void leave_points(const platform::FileFacts& file, bool double_precision, double z_factor,
                    std::uint64_t node_count,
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
  std::optional<NodeFlags> find_node_flags(const platform::FileFacts& file,
                                           std::uint64_t node_count, bool all_words);
  std::shared_ptr<orvex_geometry::NodeFlagSummary> leave_node_flags(
      const platform::FileFacts& file, std::uint64_t node_count, bool all_words,
      const orvex_geometry::SharedBuffer<std::uint8_t>& flags);

  // How many decoded lists the share holds (for tests).
  std::size_t held() const noexcept { return points_.held.size() + flags_.held.size(); }

 private:
  // The file's identity, size and time, then the decoding.
  using Key = std::array<std::uint64_t, 7>;
  struct KeyWords {
    const Key& operator()(const Key& key) const noexcept { return key; }
  };
  using Identity = std::array<std::uint64_t, 2>;
  struct IdentityWords {
    const Identity& operator()(const Identity& identity) const noexcept { return identity; }
  };

  // The lists of one kind, and the keys to let go after each object.
  template <class Value>
  struct Kept {
    using Hash = platform::KeyedWordsHash<Key, KeyWords>;
    std::unordered_map<Key, Value, Hash> held;
    std::vector<std::vector<Key>> let_go_after;
  };

  // The last object that names `key`'s file; none for a file no object
  // named in the plan.
  std::optional<std::size_t> last_user(const Key& key) const;

  template <class Value>
  std::optional<Value> find(Kept<Value>& kept, const Key& key);
  // Whether `value` was kept.
  template <class Value>
  bool leave(Kept<Value>& kept, const Key& key, const Value& value);

  std::unordered_map<Identity, std::size_t, platform::KeyedWordsHash<Identity, IdentityWords>>
      last_users_;
  std::size_t shared_files_ = 0;
  std::size_t object_ = 0;
  // Objects before this one have had their lists let go.
  std::size_t let_go_through_ = 0;
  Kept<orvex_geometry::SharedBuffer<orvex_geometry::Point>> points_;
  Kept<NodeFlags> flags_;
};

}  // namespace orvex_parsers
