#include "orvex_parsers/gocad/sgrid_data_share.hpp"

#include <bit>
#include <limits>
#include <utility>

#include "orvex_parsers/gocad/grammar.hpp"

namespace orvex_parsers {

namespace og = orvex_geometry;

namespace {

std::array<std::uint64_t, 2> identity_of(const platform::FileFacts& file) noexcept {
  return {file.device, file.inode};
}

// The size and time of change of a file, then the words of its decoding.
std::array<std::uint64_t, 6> decoding_of(const platform::FileFacts& file, std::uint64_t a,
                                         std::uint64_t b, std::uint64_t c) noexcept {
  return {file.size, static_cast<std::uint64_t>(file.modified_seconds),
          static_cast<std::uint64_t>(file.modified_nanoseconds), a, b, c};
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return a > most - b ? most : a + b;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::uint64_t>::max();
  return product;
}

}  // namespace

SGridDataShare::SGridDataShare(const std::vector<std::vector<std::string>>& names,
                               std::uint64_t model_size)
    : allowance_(saturating_add(saturating_multiply(model_size, kRereadFactor), kRereadSlack)) {
  // The first object of a name, then its last.
  platform::KeyedTextMap<std::size_t> first_by_name;
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (const std::string& name : names[i]) {
      first_by_name.try_emplace(name, i);
      last_by_name_[name] = i;
    }
  }
  for (const auto& [name, last] : last_by_name_) {
    if (first_by_name.find(name)->second != last) ++shared_names_;
  }
  points_.let_go_after.resize(names.size());
  flags_.let_go_after.resize(names.size());
}

template <class Value>
void SGridDataShare::let_go(Kept<Value>& kept, std::size_t after) {
  for (const Identity& identity : kept.let_go_after[after]) {
    // A file whose last object moved on since it was left goes with that
    // object.
    const std::optional<std::size_t> last = last_user(identity);
    if (last && *last > after && *last < kept.let_go_after.size()) {
      kept.let_go_after[*last].push_back(identity);
    } else {
      kept.held.erase(identity);
    }
  }
  kept.let_go_after[after] = {};
}

void SGridDataShare::begin_object(std::size_t index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  object_ = index;
  // The lists of files whose last object came before this one.
  for (; let_go_through_ < index && let_go_through_ < points_.let_go_after.size();
       ++let_go_through_) {
    let_go(points_, let_go_through_);
    let_go(flags_, let_go_through_);
  }
}

void SGridDataShare::charge_read(const platform::FileFacts& file) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A file read for the first time adds its size to what may be read.
  if (read_files_.insert(identity_of(file)).second) {
    allowance_ = saturating_add(allowance_, saturating_multiply(file.size, kRereadFactor));
  }
  charged_ = saturating_add(charged_, file.size);
  if (charged_ > allowance_) {
    throw gocad_error(
        "The grids of the file read their points and node-flags files again too often for the "
        "size of those files");
  }
}

std::optional<std::size_t> SGridDataShare::last_user(const Identity& identity) const {
  const auto at = last_by_file_.find(identity);
  if (at == last_by_file_.end()) return std::nullopt;
  return at->second;
}

std::optional<std::size_t> SGridDataShare::last_user(const Identity& identity,
                                                     std::string_view name) {
  const auto by_name = last_by_name_.find(name);
  if (by_name == last_by_name_.end()) return last_user(identity);
  const auto [at, fresh] = last_by_file_.try_emplace(identity, by_name->second);
  if (!fresh && at->second < by_name->second) at->second = by_name->second;
  return at->second;
}

template <class Value>
std::optional<Value> SGridDataShare::find(Kept<Value>& kept, std::string_view name,
                                          const Identity& identity, const Decoding& decoding) {
  const std::optional<std::size_t> last = last_user(identity, name);
  const auto at = kept.held.find(identity);
  if (at == kept.held.end() || at->second.decoding != decoding) return std::nullopt;
  if (last != object_) return at->second.value;
  // No later object names the file: the list goes to this one alone.
  Value value = std::move(at->second.value);
  kept.held.erase(at);
  return value;
}

template <class Value>
bool SGridDataShare::leave(Kept<Value>& kept, std::string_view name, const Identity& identity,
                           const Decoding& decoding, const Value& value) {
  const std::optional<std::size_t> last = last_user(identity, name);
  if (!last || *last <= object_ || *last >= kept.let_go_after.size()) return false;
  // The file is held in the decoding left first.
  if (!kept.held.try_emplace(identity, typename Kept<Value>::Entry{decoding, value}).second) {
    return false;
  }
  kept.let_go_after[*last].push_back(identity);
  return true;
}

std::optional<og::SharedBuffer<og::Point>> SGridDataShare::find_points(
    std::string_view name, const platform::FileFacts& file, bool double_precision,
    double z_factor, std::uint64_t node_count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return find(points_, name, identity_of(file),
              decoding_of(file, double_precision ? 1 : 0, std::bit_cast<std::uint64_t>(z_factor),
                          node_count));
}

void SGridDataShare::leave_points(std::string_view name, const platform::FileFacts& file,
                                  bool double_precision, double z_factor,
                                  std::uint64_t node_count,
                                  const og::SharedBuffer<og::Point>& points) {
  const std::lock_guard<std::mutex> lock(mutex_);
  leave(points_, name, identity_of(file),
        decoding_of(file, double_precision ? 1 : 0, std::bit_cast<std::uint64_t>(z_factor),
                    node_count),
        points);
}

std::optional<SGridDataShare::NodeFlags> SGridDataShare::find_node_flags(
    std::string_view name, const platform::FileFacts& file, std::uint64_t node_count,
    bool all_words) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return find(flags_, name, identity_of(file),
              decoding_of(file, node_count, all_words ? 1 : 0, 0));
}

std::shared_ptr<og::NodeFlagSummary> SGridDataShare::leave_node_flags(
    std::string_view name, const platform::FileFacts& file, std::uint64_t node_count,
    bool all_words, const og::SharedBuffer<std::uint8_t>& flags) {
  const std::lock_guard<std::mutex> lock(mutex_);
  NodeFlags kept{flags, std::make_shared<og::NodeFlagSummary>()};
  if (!leave(flags_, name, identity_of(file), decoding_of(file, node_count, all_words ? 1 : 0, 0),
             kept)) {
    return nullptr;
  }
  return kept.summary;
}

}  // namespace orvex_parsers
