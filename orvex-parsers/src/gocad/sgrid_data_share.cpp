/*
 * Shares decoded points and node-flag lists between the grid objects of one model file, so that a
 * data file several objects name is decoded once, and it bounds how much all the objects may read.
 * The constructor plans, for each kind, the last object that names each file. begin_object must
 * then be called with each object's index, in rising order, before that object's find and leave
 * calls, and it drops held lists whose last user has passed. A find hands back a copy, moves the
 * list out to its last user, or misses; after a miss the caller charges its read, reads the file
 * and leaves the list. Every public call takes the one mutex.
 */
#include "orvex_parsers/gocad/sgrid_data_share.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "orvex_parsers/gocad/grammar.hpp"

namespace orvex_parsers {

namespace og = orvex_geometry;

namespace {

// Files are told apart by device and inode, so two names for the same file reach one entry.
std::array<std::uint64_t, 2> identity_of(const platform::FileFacts& file) noexcept {
  return {file.device, file.inode};
}

// The size and time of change of a file, then the words of its decoding.
std::array<std::uint64_t, 6> decoding_of(const platform::FileFacts& file, std::uint64_t a,
                                         std::uint64_t b, std::uint64_t c) noexcept {
  return {file.size, static_cast<std::uint64_t>(file.modified_seconds),
          static_cast<std::uint64_t>(file.modified_nanoseconds), a, b, c};
}

// Clamps at the largest value instead of wrapping: the largest value less one, plus five, gives
// the largest value.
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

// The read allowance starts at the model file's size times kRereadFactor plus kRereadSlack,
// clamped on overflow.
SGridDataShare::SGridDataShare(const std::vector<ObjectFiles>& objects, std::uint64_t model_size)
    : allowance_(saturating_add(saturating_multiply(model_size, kRereadFactor), kRereadSlack)) {
  // The first object of a name, then its last.
  const auto plan = [&objects, this](auto& kept, auto name_of) {
    // Objects without a name for the kind are skipped. try_emplace succeeds only for a name's
    // first object, and each later object overwrites the last index: a name used by objects 0, 2
    // and 5 ends with first 0 and last 5.
    platform::KeyedTextMap<std::size_t> first_by_name;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const std::optional<std::string>& name = name_of(objects[i]);
      if (!name) continue;
      if (first_by_name.try_emplace(*name, i).second) {
        kept.last_by_name.try_emplace(*name, i);
      } else {
        kept.last_by_name.find(*name)->second = i;
      }
    }
    for (const auto& [name, last] : kept.last_by_name) {
      // A name counts as shared when its first and last objects differ.
      if (first_by_name.find(name)->second != last) ++shared_names_;
    }
    // One let-go list per object index; a last user outside this range is never queued.
    kept.let_go_after.resize(objects.size());
  };
  plan(points_, [](const ObjectFiles& o) -> const std::optional<std::string>& { return o.points; });
  plan(flags_,
       [](const ObjectFiles& o) -> const std::optional<std::string>& { return o.node_flags; });
}

template <class Value>
std::optional<std::size_t> SGridDataShare::last_user(Kept<Value>& kept, const Identity& identity,
                                                     std::string_view name) {
  // A name with no planned object falls back to what an earlier name of the same file recorded, if
  // any.
  const auto by_name = kept.last_by_name.find(name);
  if (by_name == kept.last_by_name.end()) {
    const auto at = kept.last_by_file.find(identity);
    if (at == kept.last_by_file.end()) return std::nullopt;
    return at->second;
  }
  // Several names can reach one file, and the file keeps the latest last object among them: names
  // planned to last at 3 and 7 leave 7.
  const auto [at, fresh] = kept.last_by_file.try_emplace(identity, by_name->second);
  if (!fresh) at->second = std::max(at->second, by_name->second);
  return at->second;
}

template <class Value>
void SGridDataShare::erase(Kept<Value>& kept, const Identity& identity) {
  const auto at = kept.held.find(identity);
  if (at == kept.held.end()) return;
  kept.held_bytes -= at->second.bytes;
  kept.held.erase(at);
}

template <class Value>
void SGridDataShare::let_go(Kept<Value>& kept, std::size_t after) {
  // Each identity queued at `after` is either queued again under a later last user or dropped.
  for (const Identity& identity : kept.let_go_after[after]) {
    // A file whose last object moved on since it was left goes with that
    // object.
    const auto last = kept.last_by_file.find(identity);
    if (last != kept.last_by_file.end() && last->second > after &&
        last->second < kept.let_go_after.size()) {
      kept.let_go_after[last->second].push_back(identity);
    } else {
      erase(kept, identity);
    }
  }
  // Emptying the list frees its memory, so that nothing is walked twice.
  kept.let_go_after[after] = {};
}

void SGridDataShare::begin_object(std::size_t index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // let_go_through_ only moves forward, so the lists before `index` are let go once; a smaller
  // index given later lets nothing go.
  object_ = index;
  // The lists of files whose last object came before this one.
  for (; let_go_through_ < index && let_go_through_ < points_.let_go_after.size();
       ++let_go_through_) {
    let_go(points_, let_go_through_);
    let_go(flags_, let_go_through_);
  }
}

void SGridDataShare::charge_read(std::string_view name, const platform::FileFacts& file,
                                 std::uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The most read of a file at once adds to what may be read.
  std::uint64_t& most = most_read_[identity_of(file)];
  // A first read of 100 bytes and then one of 150 raise the allowance by 100 and then 50 times
  // kRereadFactor. Rereads no larger than the most add only to charged_.
  if (bytes > most) {
    allowance_ = saturating_add(allowance_, saturating_multiply(bytes - most, kRereadFactor));
    most = bytes;
  }
  charged_ = saturating_add(charged_, bytes);
  // The check comes after charging, so the read that passes the allowance throws, and charged_
  // keeps it.
  if (charged_ > allowance_) {
    throw gocad_error("The grids of the file read their data files again too often for what "
                      "those files hold: \"" +
                      std::string(name) + "\" is read once more");
  }
}

template <class Value>
std::optional<Value> SGridDataShare::find(Kept<Value>& kept, std::string_view name,
                                          const Identity& identity, const Decoding& decoding) {
  // last_user runs before the lookup, so the file's last object is merged even on a miss.
  const std::optional<std::size_t> last = last_user(kept, identity, name);
  const auto at = kept.held.find(identity);
  if (at == kept.held.end()) return std::nullopt;
  if (at->second.decoding != decoding) {
    // The last object that names the file decodes it another way: what is
    // held goes now, before this one reads the file.
    if (last == object_) erase(kept, identity);
    return std::nullopt;
  }
  // A later object still names the file, so the value is copied out and the entry stays.
  if (last != object_) return at->second.value;
  // No later object names the file: the list goes to this one alone.
  Value value = std::move(at->second.value);
  erase(kept, identity);
  return value;
}

template <class Value>
bool SGridDataShare::leave(Kept<Value>& kept, std::string_view name, const Identity& identity,
                           const Decoding& decoding, const Value& value, std::uint64_t bytes) {
  // largest_list is raised before the checks, so even a list that is not kept raises the cap on
  // what the kind may hold.
  kept.largest_list = std::max(kept.largest_list, bytes);
  const std::optional<std::size_t> last = last_user(kept, identity, name);
  // Not kept when no later object in the plan uses the file.
  if (!last || *last <= object_ || *last >= kept.let_go_after.size()) return false;
  // The file is held in the decoding left last, and only as far as what is
  // held of the kind stays within its largest list.
  const auto at = kept.held.find(identity);
  // An entry in the same decoding is left as it is; one in another decoding is replaced below.
  if (at != kept.held.end() && at->second.decoding == decoding) return false;
  erase(kept, identity);
  // held_bytes never passes largest_list, so the subtraction cannot wrap: with a cap of 100 and 60
  // held, 50 bytes are turned away.
  if (bytes > kept.largest_list - kept.held_bytes) return false;
  kept.held.emplace(identity, typename Kept<Value>::Entry{decoding, value, bytes});
  kept.held_bytes += bytes;
  // Queued under its last user's index, so the first begin_object with a larger index lets it go.
  kept.let_go_after[*last].push_back(identity);
  return true;
}

std::size_t SGridDataShare::held() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return points_.held.size() + flags_.held.size();
}

std::uint64_t SGridDataShare::held_bytes() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return points_.held_bytes + flags_.held_bytes;
}

std::optional<og::SharedBuffer<og::Point>> SGridDataShare::find_points(
    std::string_view name, const platform::FileFacts& file, bool double_precision,
    double z_factor, std::uint64_t node_count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // z_factor is compared by its bits through bit_cast, so two factors count as one decoding only
  // when their bits match.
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
        points, points.size() * sizeof(og::Point));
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
  // The summary starts empty here and is handed back only when the flags are kept. The grid that
  // fills it and later objects that find the flags then share one summary; nullptr is returned
  // when the flags are not kept.
  NodeFlags kept{flags, std::make_shared<og::NodeFlagSummary>()};
  if (!leave(flags_, name, identity_of(file), decoding_of(file, node_count, all_words ? 1 : 0, 0),
             kept, flags.size())) {
    return nullptr;
  }
  return kept.summary;
}

}  // namespace orvex_parsers
