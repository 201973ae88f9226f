#include "input_walk.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <source_location>
#include <system_error>
#include <utility>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "driver_error.hpp"
#include "platform/error_report.hpp"
#include "platform/folder_listing.hpp"
#include "platform/machine.hpp"
#include "platform/text.hpp"

namespace model_beacon {
namespace {

// One folder met by the walk, with its whole listing and, while it is one
// of the last few met, its open descriptor.
struct Listing {
  FolderPath folder;
  // Empty for the input folder; its records' `name`, its sub-folders'
  // records' `parent`.
  platform::SharedText name_text;
  bool is_input = false;
  std::vector<platform::FolderEntry> entries;
  platform::OpenFile descriptor;
  std::error_code reopen_error;

  // The folder's open descriptor, opened again by its path (once) when it
  // was let go; nothing (and `error` set) when that fails.
  const platform::OpenFile* open(std::error_code& error) {
    if (!descriptor.valid() && !reopen_error) {
      descriptor = platform::open_folder(folder.path(), reopen_error);
    }
    error = reopen_error;
    return descriptor.valid() ? &descriptor : nullptr;
  }
};

// Listings met but not yet walked: a stack. The listings pushed last keep
// their folders open (up to kHeldFolders of them), so that their sub-folders
// are opened by name inside them; an older one is opened again by its path
// when its turn comes and it has sub-folders. A chain of nested folders is
// so walked with one short lookup per folder, whatever its depth.
class PendingListings {
 public:
  static constexpr std::size_t kHeldFolders = 64;

  bool empty() const noexcept { return stack_.empty(); }

  void push(Listing listing) {
    if (listing.descriptor.valid()) {
      held_.push_back(stack_.size());
      if (held_.size() > kHeldFolders) {
        stack_[held_.front()].descriptor.close();
        held_.pop_front();
      }
    }
    stack_.push_back(std::move(listing));
  }

  Listing pop() {
    Listing listing = std::move(stack_.back());
    stack_.pop_back();
    if (!held_.empty() && held_.back() == stack_.size()) held_.pop_back();
    return listing;
  }

 private:
  std::vector<Listing> stack_;
  std::deque<std::size_t> held_;  // places in the stack of the open folders, oldest first
};

// A failure to read the folder `folder` below the input folder.
[[noreturn]] void raise_folder_error(const FolderPath& folder, const std::error_code& error,
                                     std::source_location loc = std::source_location::current()) {
  throw platform::ErrorReport("Cannot read the folder `" +
                                  platform::utf8_lossy(folder.path().string()) + "`",
                              {platform::os_error_message(error)}, loc);
}

// The entries of the open folder `descriptor`, read whole, so that no
// listing stays open while the walk goes deeper.
std::vector<platform::FolderEntry> read_listing(const platform::OpenFile& descriptor,
                                                const FolderPath* folder) {
  std::vector<platform::FolderEntry> entries;
  std::error_code error;
  if (!platform::read_folder_entries(descriptor, entries, error)) {
    if (!folder) raise_fs_error(error);
    raise_folder_error(*folder, error);
  }
  return entries;
}

// The device and inode of the output folder, when it exists.
std::optional<std::pair<std::uint64_t, std::uint64_t>> output_identity(
    const std::filesystem::path& output_path) {
  std::error_code error;
  const platform::OpenFile output = platform::open_folder(output_path, error);
  platform::FileFacts facts;
  if (!output.valid() || !platform::read_file_facts(output, facts)) return std::nullopt;
  return std::pair{facts.device, facts.inode};
}

// The longest path the system takes, with its terminating NUL.
constexpr std::size_t kPathLimit = PATH_MAX;

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Carries out the steps of `plan` in order: prints its lines, moves its
// folder records into the result and hands each model file to
// model(file, result); then raises the walk's failure, if any. The record
// list is made at once for the plan's folder records and
// `geometry_records` more, so a tree of many folders is not copied through
// the list's doublings.
template <class Model>
ConversionResult carry_out(WalkPlan& plan, std::size_t geometry_records, Model&& model) {
  ConversionResult result;
  std::size_t records = geometry_records;
  for (const WalkStep& step : plan.steps) records += std::holds_alternative<FeatureRecord>(step);
  result.records.reserve(records);
  // The text of the folder of the last file named, for the files after it
  // in the same folder.
  std::optional<FolderPath> named_folder;
  std::string folder_text;
  std::string line;
  // Each step goes once carried out, so that the records moved out of the
  // plan are not held twice.
  for (; !plan.steps.empty(); plan.steps.pop_front()) {
    WalkStep& step = plan.steps.front();
    if (const auto* file = std::get_if<UnidentifiedFile>(&step)) {
      if (!named_folder || !named_folder->same_folder(file->folder)) {
        named_folder = file->folder;
        folder_text = file->folder.text();
        // Joined as the path library joins a name.
        if (!folder_text.empty() && folder_text.back() != '/') folder_text += '/';
      }
      line = "Can't identify file without extension: ";
      line += platform::utf8_lossy(folder_text + file->name);
      line += '\n';
      print(line);
    } else if (auto* record = std::get_if<FeatureRecord>(&step)) {
      result.records.push_back(std::move(*record));
    } else {
      std::fflush(stdout);
      model(std::get<ModelFile>(step), result);
    }
  }
  std::fflush(stdout);
  if (plan.failure) std::rethrow_exception(plan.failure);
  return result;
}

}  // namespace

std::optional<std::string_view> file_extension(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

WalkPlan plan_input_walk(const std::filesystem::path& input_path,
                         const std::filesystem::path& output_path) {
  PendingListings pending;
  {
    std::error_code error;
    platform::OpenFile input = platform::open_folder(input_path, error);
    if (error) raise_fs_error(error);
    std::vector<platform::FolderEntry> entries = read_listing(input, nullptr);
    pending.push(
        Listing{FolderPath(input_path), {}, true, std::move(entries), std::move(input), {}});
  }
  const auto output = output_identity(output_path);
  WalkPlan plan;

  print("Starting conversion process ...\n");
  std::fflush(stdout);

  try {
    while (!pending.empty()) {
      Listing listing = pending.pop();
      for (platform::FolderEntry& entry : listing.entries) {
        switch (entry.type) {
          case platform::EntryType::Link:
            // Links are not followed.
            break;
          case platform::EntryType::Folder: {
            std::error_code error;
            const platform::OpenFile* parent = listing.open(error);
            if (!parent) raise_folder_error(listing.folder, error);
            FolderPath folder = listing.folder.child(entry.name);
            platform::FileFacts facts;
            if (output && platform::read_entry_facts(*parent, entry.name, facts, error) &&
                facts.device == output->first && facts.inode == output->second) {
              break;
            }
            // A folder whose path the system cannot take is refused here, by
            // name, whatever could still be read through descriptors.
            if (folder.length() >= kPathLimit) {
              raise_folder_error(folder, std::make_error_code(std::errc::filename_too_long));
            }
            platform::OpenFile descriptor = platform::open_sub_folder(*parent, entry.name, error);
            if (error) raise_folder_error(folder, error);
            std::vector<platform::FolderEntry> entries = read_listing(descriptor, &folder);
            platform::SharedText name_text(platform::utf8_lossy(entry.name));
            plan.steps.emplace_back(
                make_folder_feature(name_text, listing.is_input, listing.name_text));
            // An empty folder has nothing left to walk: it is let go at
            // once, so a tree of many empty folders holds their records only.
            if (!entries.empty()) {
              pending.push(Listing{std::move(folder), std::move(name_text), false,
                                   std::move(entries), std::move(descriptor), {}});
            }
            break;
          }
          case platform::EntryType::RegularFile:
          case platform::EntryType::Other: {
            // Only files inside sub-folders are converted.
            if (listing.is_input) break;
            std::optional<std::string_view> extension = file_extension(entry.name);
            if (!extension) {
              plan.steps.emplace_back(UnidentifiedFile{listing.folder, std::move(entry.name)});
              break;
            }
            // FIFOs, sockets and devices are not model files and are never opened.
            if (entry.type != platform::EntryType::RegularFile) break;
            const ModelFormat* format = find_model_format(*extension);
            if (!format) break;
            // Its size, for the estimate of what converting it takes, is
            // looked up inside the open folder.
            std::optional<std::uint64_t> size;
            std::error_code error;
            platform::FileFacts facts;
            if (const platform::OpenFile* folder = listing.open(error);
                folder && platform::read_entry_facts(*folder, entry.name, facts, error)) {
              size = facts.size;
            }
            plan.steps.emplace_back(ModelFile{listing.folder, std::filesystem::path(entry.name),
                                              format, listing.name_text.str(), size});
            break;
          }
        }
      }
    }
  } catch (...) {
    // The walk ends here; what it met before stays, and is carried out
    // before this failure is raised.
    plan.failure = std::current_exception();
  }
  return plan;
}

ConversionResult walk_input_tree(const std::filesystem::path& input_path,
                                 const std::filesystem::path& output_path,
                                 const ModelFileConverter& convert) {
  WalkPlan plan = plan_input_walk(input_path, output_path);
  return carry_out(plan, 0, [&](const ModelFile& file, ConversionResult& result) {
    convert(file, result.records, result.geometry_count);
  });
}

namespace {

// What converting a file may take at most, from its size: the geometry it
// reads and the text of the chunks in flight.
std::uint64_t conversion_memory(const ModelFile& file) {
  constexpr std::uint64_t kFixed = std::uint64_t{16} << 20;
  std::uint64_t size = 0;
  if (file.size) {
    size = *file.size;
  } else {
    std::error_code error;
    const std::uintmax_t found =
        std::filesystem::file_size(file.folder.path() / file.file_name, error);
    if (error) return kFixed;
    size = static_cast<std::uint64_t>(found);
  }
  return 2 * size + kFixed;
}

// The memory the files being converted at once may take together: an
// eighth of the machine's, at least 256 MiB. A file that needs more than
// that on its own is converted alone.
std::uint64_t conversion_memory_budget() {
  return std::max<std::uint64_t>(platform::physical_memory() / 8, std::uint64_t{256} << 20);
}

// Admits conversions while their memory fits the budget; one at a time
// always fits.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
  void acquire(std::uint64_t amount) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return in_use_ == 0 || in_use_ + amount <= limit_; });
    in_use_ += amount;
  }
  void release(std::uint64_t amount) {
    {
      const std::lock_guard lock(mutex_);
      in_use_ -= amount;
    }
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t limit_;
  std::uint64_t in_use_ = 0;
};

// One model file of the walk and what became of it.
struct ModelJob {
  const ModelFile* file = nullptr;
  std::vector<orvex_parsers::GeometryInfo> objects;
  std::int64_t first_number = 0;
  std::exception_ptr failure;
};

}  // namespace

ConversionResult convert_input_tree(const std::filesystem::path& input_path,
                                    const std::filesystem::path& output_path,
                                    const std::filesystem::path& features_folder,
                                    TargetPlatform target_platform) {
  WalkPlan plan = plan_input_walk(input_path, output_path);
  std::vector<ModelJob> jobs;
  for (const WalkStep& step : plan.steps) {
    if (const auto* file = std::get_if<ModelFile>(&step)) {
      jobs.emplace_back();
      jobs.back().file = file;
    }
  }

  // The files' folders, held open a few at a time for the pre-scan and the
  // conversion, which meet them in walk order.
  OpenFolders folders;

  // Every file is pre-scanned, all at once.
  tbb::parallel_for(std::size_t{0}, jobs.size(), [&](std::size_t i) {
    try {
      jobs[i].objects = scan_model_objects(*jobs[i].file, &folders);
    } catch (...) {
      jobs[i].failure = std::current_exception();
    }
  });

  // Numbers in walk order, up to the first file whose pre-scan failed.
  std::size_t convertible = jobs.size();
  std::int64_t counter = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].failure) {
      convertible = i;
      break;
    }
    jobs[i].first_number = counter;
    counter += static_cast<std::int64_t>(jobs[i].objects.size());
  }

  // Files are converted a few at a time, each thread taking the next file in
  // walk order as long as the memory budget admits it. Past a failed file
  // nothing new is started: its report is the run's.
  MemoryBudget budget(conversion_memory_budget());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failure{convertible};
  const auto lanes = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  tbb::parallel_for(std::size_t{0}, std::min(lanes, convertible), [&](std::size_t) {
    for (std::size_t i = next++; i < convertible; i = next++) {
      if (i > first_failure.load()) break;
      ModelJob& job = jobs[i];
      if (job.objects.empty()) continue;
      const std::uint64_t memory = conversion_memory(*job.file);
      budget.acquire(memory);
      try {
        // The file's own parallel work runs on this thread and the idle
        // ones, never another file's conversion in the middle of it.
        tbb::this_task_arena::isolate([&] {
          write_model_objects(*job.file, job.objects, features_folder, target_platform,
                              job.first_number, &folders);
        });
      } catch (...) {
        job.failure = std::current_exception();
        std::size_t seen = first_failure.load();
        while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
        }
      }
      budget.release(memory);
    }
  });

  // The run's records and messages, in walk order, up to the first failure.
  std::size_t job = 0;
  return carry_out(plan, static_cast<std::size_t>(counter),
                   [&](const ModelFile&, ConversionResult& result) {
                     const ModelJob& done = jobs[job++];
                     if (done.failure) std::rethrow_exception(done.failure);
                     append_geometry_records(*done.file, done.objects, done.first_number,
                                             result.records);
                     result.geometry_count += static_cast<std::int64_t>(done.objects.size());
                   });
}

}  // namespace model_beacon
