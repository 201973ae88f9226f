#pragma once
// SGridDataShare: the data files that several stratigraphic grids of one
// model file name, read and decoded once for all of them.
//
// The objects of a model file are read one after the other. Before the
// first, a plan (plan_sgrid_data_share in sgrid_reader.hpp) finds the name of
// the points file and of the node-flags file that each object reads, and
// the last object that names each. A file is known by the identity of the
// opened file (device and inode): when a grid reads a file, the last object
// of its name becomes the file's last object, if later than the one it had.
// A grid that reads a file while a later object still names it leaves what
// it decoded here; a later grid that reads the same file (under any name)
// with the same decoding (node count, precision, z factor; for node flags,
// the node count and whether the words past it are kept) shares that list
// instead of reading the file again. The list is copy on write, so no grid
// sees another's change.
//
// What is held stays small: a file is held in one decoding, the last one
// left; all the points lists held together are never more than the largest
// points list one grid of the model file decoded, and so for node flags (a
// list that does not fit is not held); and
// a file's list is let go once the last object that names it has taken it,
// decoded it another way or is done. So a model file whose grids name files
// of their own holds nothing, and one whose grids name files again holds at
// most one more list than the largest grid needs.
//
// Every read that no share spares is charged by the bytes it reads: the
// grids of one model file may read their data files only so often for the
// bytes those files hold and the size of the model file (charge_read).
// Grids that decode one file in ever other ways, or name it under ever other
// names, would otherwise cost a full read each, however few bytes of text
// each takes.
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
#include <vector>

#include "orvex_geometry/s_grids.hpp"
#include "orvex_geometry/shared_buffer.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/open_file.hpp"

namespace orvex_parsers {

class SGridDataShare {
 public:
  // The names of the files that one object reads.
  struct ObjectFiles {
    std::optional<std::string> points;
    std::optional<std::string> node_flags;
  };
  // `objects[i]` names the files that object i reads; `model_size` is the
  // size of the model file.
  SGridDataShare(const std::vector<ObjectFiles>& objects, std::uint64_t model_size);

  // Whether some file name is named by two objects or more.
  bool shares_a_file() const noexcept { return shared_names_ != 0; }

  // Starts the turn of object `index`; the turns come in order. What only
  // earlier objects named is let go.
  void begin_object(std::size_t index);

  // Charges a read of `bytes` from `file`, which no share spares, before it
  // is made; `name` is the name the grid opened it by. Throws, naming it,
  // when the grids of the model file would have read more than
  // kRereadFactor times the size of the model file and the most read of
  // each data file at once, past kRereadSlack.
  void charge_read(std::string_view name, const platform::FileFacts& file, std::uint64_t bytes);
  static constexpr std::uint64_t kRereadFactor = 8;
  static constexpr std::uint64_t kRereadSlack = std::uint64_t{1} << 30;

  // The points that an earlier object decoded from `file` in the same way,
  // or nothing. The object whose turn it is takes them out when it is the
  // last one that names the file (its grid then holds them alone). `name`
  // is the name the grid opened `file` by.
  std::optional<orvex_geometry::SharedBuffer<orvex_geometry::Point>> find_points(
      std::string_view name, const platform::FileFacts& file, bool double_precision,
      double z_factor, std::uint64_t node_count);
  // Keeps `points`, decoded from `file`, for the later objects that name
  // the file, when one does and they fit.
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
      bool all_words, const orvex_geometry::SharedBuffer<std::uint8_t>& flags);

  // How many decoded lists the share holds, and their bytes (for tests).
  std::size_t held();
  std::uint64_t held_bytes();

 private:
  using Identity = std::array<std::uint64_t, 2>;
  struct IdentityWords {
    const Identity& operator()(const Identity& identity) const noexcept { return identity; }
  };
  using IdentityHash = platform::KeyedWordsHash<Identity, IdentityWords>;
  // The file's size and time of change, then the decoding.
  using Decoding = std::array<std::uint64_t, 6>;

  // The lists of one kind (points or node flags): one per file, the last
  // object of each name and of each file, and the files to let go after
  // each object.
  template <class Value>
  struct Kept {
    struct Entry {
      Decoding decoding;
      Value value;
      std::uint64_t bytes = 0;
    };
    std::unordered_map<Identity, Entry, IdentityHash> held;
    // What is held, and the most it may be: the largest list of the kind
    // left.
    std::uint64_t held_bytes = 0;
    std::uint64_t largest_list = 0;
    platform::KeyedTextMap<std::size_t> last_by_name;
    std::unordered_map<Identity, std::size_t, IdentityHash> last_by_file;
    std::vector<std::vector<Identity>> let_go_after;
  };

  // The last object that names `identity`'s file, as far as the names it
  // was read by tell, `name` included; none for a file no object named in
  // the plan.
  template <class Value>
  static std::optional<std::size_t> last_user(Kept<Value>& kept, const Identity& identity,
                                              std::string_view name);

  template <class Value>
  std::optional<Value> find(Kept<Value>& kept, std::string_view name, const Identity& identity,
                            const Decoding& decoding);
  // Whether `value` was kept.
  template <class Value>
  bool leave(Kept<Value>& kept, std::string_view name, const Identity& identity,
             const Decoding& decoding, const Value& value, std::uint64_t bytes);
  template <class Value>
  void erase(Kept<Value>& kept, const Identity& identity);
  template <class Value>
  void let_go(Kept<Value>& kept, std::size_t after);

  // Taken by every call: the points and the node flags of a grid are read
  // at the same time.
  std::mutex mutex_;
  std::size_t shared_names_ = 0;
  std::size_t object_ = 0;
  // Objects before this one have had their lists let go.
  std::size_t let_go_through_ = 0;
  Kept<orvex_geometry::SharedBuffer<orvex_geometry::Point>> points_;
  Kept<NodeFlags> flags_;

  // The most read of each file at once, and what the reads may come to.
  std::unordered_map<Identity, std::uint64_t, IdentityHash> most_read_;
  std::uint64_t allowance_ = 0;
  std::uint64_t charged_ = 0;
};

}  // namespace orvex_parsers
