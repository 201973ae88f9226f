#include "orvex_parsers/gocad/sgrid_data_share.hpp"

#include <bit>
#include <utility>

namespace orvex_parsers {

namespace og = orvex_geometry;

namespace {

// The identity, size and time of a file, then the words of its decoding.
std::array<std::uint64_t, 7> file_key(const platform::FileFacts& file, std::uint64_t a,
                                      std::uint64_t b, std::uint64_t c) noexcept {
  return {file.device, file.inode, file.size, static_cast<std::uint64_t>(file.modified_seconds),
          a, b, c};
}

}  // namespace

SGridDataShare::SGridDataShare(const std::vector<std::vector<FileIdentity>>& named) {
  // The first object of a file, then its last.
  std::unordered_map<Identity, std::size_t, platform::KeyedWordsHash<Identity, IdentityWords>>
      first_users;
  for (std::size_t i = 0; i < named.size(); ++i) {
    for (const FileIdentity& file : named[i]) {
      const Identity identity{file.device, file.inode};
      first_users.try_emplace(identity, i);
      last_users_[identity] = i;
    }
  }
  for (const auto& [identity, last] : last_users_) {
    if (first_users.at(identity) != last) ++shared_files_;
  }
  points_.let_go_after.resize(named.size());
  flags_.let_go_after.resize(named.size());
}

void SGridDataShare::begin_object(std::size_t index) {
  object_ = index;
  // The lists of files whose last object came before this one.
  const auto let_go = [](auto& kept, std::size_t after) {
    for (const Key& key : kept.let_go_after[after]) kept.held.erase(key);
    kept.let_go_after[after] = {};
  };
  for (; let_go_through_ < index && let_go_through_ < points_.let_go_after.size();
       ++let_go_through_) {
    let_go(points_, let_go_through_);
    let_go(flags_, let_go_through_);
  }
}

std::optional<std::size_t> SGridDataShare::last_user(const Key& key) const {
  const auto at = last_users_.find(Identity{key[0], key[1]});
  if (at == last_users_.end()) return std::nullopt;
  return at->second;
}

template <class Value>
std::optional<Value> SGridDataShare::find(Kept<Value>& kept, const Key& key) {
  const auto at = kept.held.find(key);
  if (at == kept.held.end()) return std::nullopt;
  if (last_user(key) != object_) return at->second;
  // No later object names the file: the list goes to this one alone.
  Value value = std::move(at->second);
  kept.held.erase(at);
  return value;
}

template <class Value>
bool SGridDataShare::leave(Kept<Value>& kept, const Key& key, const Value& value) {
  const std::optional<std::size_t> last = last_user(key);
  if (!last || *last <= object_ || *last >= kept.let_go_after.size()) return false;
  if (!kept.held.try_emplace(key, value).second) return false;
  kept.let_go_after[*last].push_back(key);
  return true;
}

std::optional<og::SharedBuffer<og::Point>> SGridDataShare::find_points(
    const platform::FileFacts& file, bool double_precision, double z_factor,
    std::uint64_t node_count) {
  return find(points_, file_key(file, double_precision ? 1 : 0,
                                std::bit_cast<std::uint64_t>(z_factor), node_count));
}

void SGridDataShare::leave_points(const platform::FileFacts& file, bool double_precision,
                                  double z_factor, std::uint64_t node_count,
                                  const og::SharedBuffer<og::Point>& points) {
  leave(points_,
        file_key(file, double_precision ? 1 : 0, std::bit_cast<std::uint64_t>(z_factor),
                 node_count),
        points);
}

std::optional<SGridDataShare::NodeFlags> SGridDataShare::find_node_flags(
    const platform::FileFacts& file, std::uint64_t node_count, bool all_words) {
  return find(flags_, file_key(file, node_count, all_words ? 1 : 0, 0));
}

std::shared_ptr<og::NodeFlagSummary> SGridDataShare::leave_node_flags(
    const platform::FileFacts& file, std::uint64_t node_count, bool all_words,
    const og::SharedBuffer<std::uint8_t>& flags) {
  NodeFlags kept{flags, std::make_shared<og::NodeFlagSummary>()};
  if (!leave(flags_, file_key(file, node_count, all_words ? 1 : 0, 0), kept)) return nullptr;
  return kept.summary;
}

}  // namespace orvex_parsers
